// Icon libraries as folders: telling them from other files by their headers and resource directory,
// their groups as a folder's files, and an entry's classic icon file made on reading.
#include "dos_libraries.h"

#include "icon_library.h"

#include "ascii_case.h"
#include "file_replacement.h"
#include "host_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

using exe::FileSource;
using exe::IconGroup;
using exe::LibrarySource;
using exe::hasLibraryExtension;

namespace {

using exe::FileSource;

struct OpenLibrary {
    int fd = -1;
    struct stat st {};
    ~OpenLibrary() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Non-blocking, so that a FIFO with a library's name cannot hang a listing.
bool openLibrary(int dirFd, const char* name, OpenLibrary& library) {
    library.fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    return library.fd >= 0 && ::fstat(library.fd, &library.st) == 0 && S_ISREG(library.st.st_mode);
}

std::string_view lastName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
}

// The last library read, for the entries opened one after another as a user arrows through them,
// and for the converter's workers, which inherit the reading their parent made when it listed the
// library: it is known by the file, whatever path named it.
struct ReadLibrary {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::vector<IconGroup> groups;

    bool holds(const struct stat& st) const {
        return !groups.empty() && device == st.st_dev && inode == st.st_ino && size == st.st_size &&
               modified.tv_sec == st.st_mtim.tv_sec && modified.tv_nsec == st.st_mtim.tv_nsec;
    }
};
ReadLibrary lastRead;

const std::vector<IconGroup>* groupsOf(const std::string& hostPath, OpenLibrary& library) {
    if (!hasLibraryExtension(lastName(hostPath)) || !openLibrary(AT_FDCWD, hostPath.c_str(), library))
        return nullptr;
    if (!lastRead.holds(library.st)) {
        FileSource source(library.fd, std::uint64_t(library.st.st_size));
        lastRead = ReadLibrary{library.st.st_dev, library.st.st_ino, library.st.st_size,
                               library.st.st_mtim, readIconGroups(source)};
    }
    return lastRead.groups.empty() ? nullptr : &lastRead.groups;
}

IconRendition rendition = nullptr;

// What the files of a folder were found to be, so that listing it again costs a stat a file: a
// file that changed has another size, modification or change time.
class ProbedFiles {
public:
    std::optional<bool> find(const struct stat& st) const {
        auto at = files_.find(Key{st.st_dev, st.st_ino});
        if (at == files_.end() || !at->second.same(st))
            return std::nullopt;
        return at->second.isLibrary;
    }
    // By inode alone, for a file of a settled folder that was looked at in that folder as it is.
    std::optional<bool> find(const SettledFolder& folder, ino_t inode) const {
        auto at = files_.find(Key{folder.device, inode});
        if (at == files_.end() || !at->second.seenIn || !sameFolder(*at->second.seenIn, folder))
            return std::nullopt;
        return at->second.isLibrary;
    }
    void add(const struct stat& st, bool isLibrary, const SettledFolder* in) {
        if (files_.size() >= kMostKept)
            files_.clear();
        Probe& p = files_[Key{st.st_dev, st.st_ino}];
        p = Probe{st.st_size, st.st_mtim, st.st_ctim, isLibrary, {}};
        if (in)
            p.seenIn = *in;
    }

private:
    static constexpr std::size_t kMostKept = 1 << 16;
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return std::hash<ino_t>()(k.inode) ^ (std::size_t(k.device) << 1); }
    };
    static bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
    static bool sameFolder(const SettledFolder& a, const SettledFolder& b) {
        return a.device == b.device && a.inode == b.inode && same(a.modified, b.modified) && same(a.changed, b.changed);
    }
    struct Probe {
        off_t size;
        timespec modified, changed;
        bool isLibrary;
        std::optional<SettledFolder> seenIn; // the settled folder it was looked at in
        bool same(const struct stat& st) const {
            return size == st.st_size && ProbedFiles::same(modified, st.st_mtim) && ProbedFiles::same(changed, st.st_ctim);
        }
    };
    std::unordered_map<Key, Probe, KeyHash> files_;
};
ProbedFiles probed;

// Calls `make` with the group `hostPath` names and a source of its library; empty when it names none.
template <class Make>
std::vector<std::uint8_t> fromEntry(const std::string& hostPath, Make make) {
    OpenLibrary library;
    const std::vector<IconGroup>* groups = groupsOf(parentOf(hostPath), library);
    if (!groups)
        return {};
    std::string_view name = lastName(hostPath);
    for (const IconGroup& group : *groups)
        if (host::sameIgnoringCase(group.name, name)) {
            FileSource source(library.fd, std::uint64_t(library.st.st_size));
            return make(source, group);
        }
    return {};
}

// The entry's classic icon file; empty when the path names none, or its group cannot be made one.
std::vector<std::uint8_t> entryBytes(const std::string& hostPath) {
    return fromEntry(hostPath, [](FileSource& source, const IconGroup& group) {
        std::vector<std::uint8_t> file = vgaIconFile(source, group);
        // The nearest image that can be read: one that is damaged gives way to the next.
        if (rendition)
            for (std::size_t index : exe::imagesByNearness(group)) {
                if (!file.empty())
                    break;
                if (std::vector<std::uint8_t> image = exe::imageFile(source, group, index); !image.empty())
                    file = rendition(image);
            }
        return file;
    });
}

} // namespace

bool isLibraryAt(int dirFd, const char* name) { return isLibraryAt(dirFd, name, 0, nullptr); }

bool isLibraryAt(int dirFd, const char* name, ino_t inode, const SettledFolder* settled) {
    if (!hasLibraryExtension(name))
        return false;
    if (settled) {
        if (std::optional<bool> known = probed.find(*settled, inode))
            return *known;
    }
    struct stat st {};
    if (::fstatat(dirFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::optional<bool> known = probed.find(st);
    if (!known) {
        OpenLibrary library;
        if (!openLibrary(dirFd, name, library))
            return false;
        FileSource source(library.fd, std::uint64_t(library.st.st_size));
        known = !readIconGroups(source, true).empty();
        st = library.st;
    }
    probed.add(st, *known, settled);
    return *known;
}

bool isLibraryFile(const std::string& hostPath) { return isLibraryAt(AT_FDCWD, hostPath.c_str()); }

bool visitLibrary(const std::string& hostPath, const std::function<void(std::string_view, bool)>& visit) {
    OpenLibrary library;
    const std::vector<IconGroup>* groups = groupsOf(hostPath, library);
    if (!groups)
        return false;
    for (const IconGroup& group : *groups)
        visit(group.name, false);
    return true;
}

int openLibraryEntry(const std::string& hostPath) {
    std::vector<std::uint8_t> bytes = entryBytes(hostPath);
    if (bytes.empty())
        return -1;
    int fd = ::memfd_create("glyphwell-library-entry", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (host::writeFully(fd, bytes.data(), bytes.size()) != bytes.size() || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string hostFolderFor(const std::string& hostPath) {
    struct stat st {};
    if (::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return parentOf(hostPath);
    return hostPath;
}

std::string cachedCopyOfLibraryEntry(const std::string& hostPath) {
    std::vector<std::uint8_t> bytes = entryBytes(hostPath);
    if (bytes.empty())
        return {};
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string folder = xdg && *xdg == '/' ? std::string(xdg) : std::string(home ? home : "") + "/.cache";
    folder += "/glyphwell";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string copy = folder + "/" + std::string(lastName(hostPath));
    host::FileReplacement replacement;
    if (!replacement.begin(copy) || host::writeFully(replacement.fd(), bytes.data(), bytes.size()) != bytes.size() ||
        !replacement.commit())
        return {};
    return copy;
}

std::vector<std::uint8_t> nearestImageOfLibraryEntry(const std::string& hostPath, std::size_t rank) {
    return fromEntry(hostPath, [rank](FileSource& source, const IconGroup& group) {
        std::vector<std::size_t> order = exe::imagesByNearness(group);
        return rank < order.size() ? exe::imageFile(source, group, order[rank]) : std::vector<std::uint8_t>{};
    });
}

void setIconRendition(IconRendition r) { rendition = r; }

} // namespace dos
