// The atomic replace of the profile and of the DOS layer's OPEN_CREATE files.
#include "file_replacement.h"

#include "host_files.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

std::string folderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A file that cannot be replaced, or a folder whose names cannot be taken away (so neither a
// rename over a file nor the removal of a temp file would work there).
bool isPinned(const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE, &st) != 0)
        return false;
    constexpr auto pinned = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return (st.stx_attributes & st.stx_attributes_mask & pinned) != 0;
}

// ".name.XXXXXX" beside the target: hidden, and plainly belonging to it.
std::string tempPattern(const std::string& target) {
    std::filesystem::path where(target);
    return (where.parent_path() / ("." + where.filename().string() + ".XXXXXX")).string();
}

std::string randomTempName(const std::string& target) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = tempPattern(target);
    unsigned char noise[6] = {};
    (void)!::getrandom(noise, sizeof noise, 0);
    for (std::size_t i = 0; i < sizeof noise; ++i)
        name[name.size() - sizeof noise + i] = letters[noise[i] % (sizeof letters - 1)];
    return name;
}

// Gives the open unnamed file a name: by its descriptor, which kernels since 6.10 allow the
// file's opener (older ones only with privilege), else through /proc, whose look-ups are slower
// and leave an entry for each descriptor that the process's end must clear.
bool linkAs(int fd, const std::string& name) {
    static std::atomic<bool> byDescriptor = true;
    const bool tried = byDescriptor;
    if (tried) {
        if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM) // ENOENT: refused for want of privilege, or no such folder
            return false;
    }
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    byDescriptor = false; // this kernel wants privilege for the first way
    return true;
}

} // namespace

void syncFolder(const std::string& folder) {
    // The rename itself survives a crash only once the folder is synced.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file(std::exchange(other.file, -1)), unnamed(other.unnamed), targetExisted(other.targetExisted),
      target(std::move(other.target)), temp(std::exchange(other.temp, {})) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        abandon();
        file = std::exchange(other.file, -1);
        unnamed = other.unnamed;
        targetExisted = other.targetExisted;
        target = std::move(other.target);
        temp = std::exchange(other.temp, {});
    }
    return *this;
}

FileReplacement::~FileReplacement() { abandon(); }

std::string FileReplacement::folder() const { return folderOf(target); }

bool FileReplacement::begin(const std::string& path) {
    abandon();
    std::optional<std::string> found = followLinks(path);
    if (!found)
        return false;
    target = std::move(*found);
    struct stat st {};
    targetExisted = ::stat(target.c_str(), &st) == 0;
    if (!targetExisted && errno != ENOENT)
        return false;
    if (targetExisted && (!S_ISREG(st.st_mode) || isReadOnly(st) || ::access(target.c_str(), W_OK) != 0 ||
                          isPinned(target)))
        return false;
    return start(targetExisted ? &st : nullptr);
}

bool FileReplacement::beginNew(const std::string& path) {
    abandon();
    target = path;
    targetExisted = false;
    return start(nullptr);
}

bool FileReplacement::start(const struct stat* old) {
    const std::string folder = folderOf(target);
    // A new unnamed file is made with the mode a new file gets (umask, or the folder's default
    // ACL); any other is made private and given its mode below.
    file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, old ? 0600 : 0666);
    unnamed = file >= 0;
    // An unnamed file that is new takes its name by a link, which even an append-only folder
    // allows; every other way ends in a rename, or a removal when it fails.
    if ((old || !unnamed) && isPinned(folder)) {
        abandon();
        return false;
    }
    if (!unnamed) {
        temp = tempPattern(target);
        file = ::mkostemp(temp.data(), O_CLOEXEC);
        if (file < 0) {
            temp.clear();
            return false;
        }
    }
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
        (void)!::fchown(file, old->st_uid, old->st_gid); // best effort: only root may give files away
    if ((old || !unnamed) && ::fchmod(file, old ? (old->st_mode & 07777) : newFileMode()) != 0) {
        abandon();
        return false;
    }
    return true;
}

bool FileReplacement::nameUnnamedFile() {
    if (!targetExisted) {
        if (linkAs(file, target))
            return true; // in place already: no rename is needed
        if (errno != EEXIST)
            return false;
        // The target was made meanwhile: it is replaced like any other.
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = randomTempName(target);
        if (linkAs(file, name)) {
            temp = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool FileReplacement::sync() { return file >= 0 && ::fsync(file) == 0; }

bool FileReplacement::commit() { return commit(true); }

bool FileReplacement::commit(bool syncNow) {
    if (file < 0)
        return false;
    bool ok = !syncNow || ::fsync(file) == 0;
    if (ok && unnamed)
        ok = nameUnnamedFile();
    const bool placed = ok && temp.empty(); // a new file linked in under the target's own name
    ok = (::close(file) == 0) && ok;
    file = -1;
    if (ok && !temp.empty())
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        if (placed)
            ::unlink(target.c_str()); // ours, made a moment ago: there was no file before
        abandon();
        return false;
    }
    temp.clear();
    if (syncNow)
        syncFolder(folderOf(target));
    return true;
}

void FileReplacement::abandon() {
    if (file >= 0)
        ::close(file); // an unnamed file goes with its last descriptor
    file = -1;
    if (!temp.empty())
        ::unlink(temp.c_str());
    temp.clear();
}

bool replaceFile(const std::string& path, std::string_view contents) {
    FileReplacement replacement;
    return replacement.begin(path) &&
           writeFully(replacement.fd(), contents.data(), contents.size()) == contents.size() &&
           replacement.commit();
}

} // namespace host
