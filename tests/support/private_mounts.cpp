// The tests' own mounts: a private namespace, a tmpfs, a read-only view and a loop-mounted ext4.
#include "private_mounts.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mounts {
namespace {

std::string freshFolder(const char* what) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("glyphwell-") + what + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The top of the mount that holds `path`: the highest folder above it on the same mount.
std::filesystem::path mountTopOf(const std::filesystem::path& path) {
    const auto mountOf = [](const std::filesystem::path& folder) -> std::uint64_t {
        struct statx st {};
        return ::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &st) == 0 && (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id
                                                                                                         : 0;
    };
    std::error_code ignored;
    std::filesystem::path top = std::filesystem::weakly_canonical(path, ignored);
    const std::uint64_t mount = mountOf(top);
    while (top.has_relative_path() && mountOf(top.parent_path()) == mount)
        top = top.parent_path();
    return top;
}

// Runs `arguments`, a program looked for on PATH and then in /usr/sbin (where root's tools are,
// off a user's PATH): empty when it succeeded, else the program's name with what it printed.
std::string refusalOf(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string inSbin = "/usr/sbin/" + arguments[0];
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0)
        return failure(argv[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(said[1], STDOUT_FILENO);
        ::dup2(said[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::execv(inSbin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(said[1]);
    std::string printed;
    char chunk[512];
    for (ssize_t got; (got = ::read(said[0], chunk, sizeof chunk)) != 0;)
        if (got > 0)
            printed.append(chunk, std::size_t(got));
        else if (errno != EINTR)
            break;
    ::close(said[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return arguments[0] + ": not started";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && printed.empty())
        return arguments[0] + " is not installed";
    while (!printed.empty() && printed.back() == '\n')
        printed.pop_back();
    return arguments[0] + " failed: " + printed;
}

} // namespace

std::string refused() {
    static const std::string why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return failure("no mount namespace of our own (unshare)");
        // Every mount is made in the temporary folder: with its mount private, nothing mounted
        // there reaches the rest of the machine, and it all goes with the process. That mount and
        // not "/", which in a chroot is often no mount at all, while its /tmp may be one.
        const std::string top = mountTopOf(std::filesystem::temp_directory_path()).string();
        if (::mount(nullptr, top.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return failure("the mount of " + top + " cannot be made private (a chroot's top that is no mount?)");
        return std::string();
    }();
    return why;
}

OwnMount::OwnMount(const char* what) : why(refused()) {
    if (!why.empty())
        return;
    where = freshFolder(what);
    if (where.empty())
        why = failure("no folder to mount on");
}

// `why` is empty only while something is mounted on `where`.
OwnMount::~OwnMount() {
    if (why.empty())
        ::umount2(where.c_str(), MNT_DETACH);
    if (!where.empty())
        ::rmdir(where.c_str());
}

SmallTmpfs::SmallTmpfs(std::size_t bytes) : OwnMount("tmpfs") {
    if (!why.empty())
        return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
        why = failure("no tmpfs");
}

bool SmallTmpfs::fill() {
    int fd = ::open((where + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) { // the last part of a page
    }
    bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallTmpfs::unfill() { ::unlink((where + "/.filler").c_str()); }

ReadOnlyView::ReadOnlyView(const std::string& folder) : OwnMount("readonly") {
    if (!why.empty())
        return;
    if (::mount(folder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = failure("no bind mount");
    } else if (::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = failure("the bind mount cannot be made read-only");
        ::umount2(where.c_str(), MNT_DETACH);
    }
}

Ext4Disk::Ext4Disk(std::size_t bytes, unsigned files) : OwnMount("ext4") {
    if (!why.empty())
        return;
    const std::string image = where + ".img";
    const int fd = ::open(image.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) { // sparse: it holds only what is written
        why = failure("no image file");
    } else {
        why = refusalOf({"mkfs.ext4", "-q", "-F", "-b", "4096", "-N", std::to_string(files), "-O", "dir_index", image});
        // mount sets the loop device up to free itself when the file system is unmounted, and with
        // -n writes nothing of it in /run/mount.
        if (why.empty())
            why = refusalOf({"mount", "-n", "-t", "ext4", "-o", "loop,nodev,nosuid", image, where});
    }
    if (fd >= 0)
        ::close(fd);
    ::unlink(image.c_str());
}

} // namespace mounts
