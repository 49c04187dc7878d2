// Readings of folders: a folder that has not changed for a while is kept as read, both kinds, to
// serve the listings of one refresh; the working directory is read while the program starts; a
// large hashed ext4 folder is read in stretches at once.
#include "folder_readings.h"

#include "dos_drives.h"
#include "dos_libraries.h"
#include "dos_listing.h"
#include "icon_library.h"

#include "ascii_case.h"
#include "host_files.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <time.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

using dos::isDosName;

// What identifies a folder's contents: a change to its entries moves its modification and change
// times, to the clock's time of the change, on the file systems that are known to do so.
struct FolderState {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{}, changed{};
    timespec seen{}; // when it was looked at
    bool timesTrackEntries = false;

    bool operator==(const FolderState& o) const {
        return device == o.device && inode == o.inode && same(modified, o.modified) && same(changed, o.changed);
    }
    // Unchanged for longer than a file system's clock step (FAT's is two seconds): a change after
    // now gets times of its own, so one that stays the same says the entries are as read.
    bool settled() const {
        constexpr long kStepSeconds = 3;
        return timesTrackEntries && modified.tv_sec + kStepSeconds < seen.tv_sec && changed.tv_sec + kStepSeconds < seen.tv_sec;
    }
    static bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
};

// Local file systems whose folder times move with every entry made, removed or renamed. FUSE,
// network and other file systems may keep them (or a server's clock) while the entries change.
bool timesTrackEntries(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0)
        return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool stateOf(const std::string& folder, FolderState& state) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &state.seen) != 0)
        return false;
    state.timesTrackEntries = timesTrackEntries(folder);
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    return true;
}

// A folder's entries as one read found them, for the listings that follow at once: the file and
// the folder lists of one refresh then read the folder once. Held compactly, for `servings`
// listings at most.
struct Snapshot {
    std::string folder;
    FolderState state;
    std::chrono::steady_clock::time_point taken;
    int servings = 0;
    std::string names; // each name followed by a zero byte
    std::vector<bool> directories;

    void add(std::string_view name, bool isDirectory) {
        names.append(name);
        names.push_back('\0');
        directories.push_back(isDirectory);
    }
    bool serves(const std::string& now, const FolderState& nowState) const {
        constexpr auto kFreshFor = std::chrono::seconds(1);
        return servings > 0 && folder == now && state == nowState && std::chrono::steady_clock::now() - taken < kFreshFor;
    }
    std::size_t count(unsigned kinds) const {
        const auto folders = std::size_t(std::count(directories.begin(), directories.end(), true));
        return (kinds & dos::kDirectories ? folders : 0) + (kinds & dos::kFiles ? directories.size() - folders : 0);
    }
    void visit(unsigned kinds, const std::function<void(std::string_view, bool)>& to) const {
        std::size_t at = 0;
        for (bool isDirectory : directories) {
            std::string_view name(names.data() + at);
            at += name.size() + 1;
            if (kinds & (isDirectory ? dos::kDirectories : dos::kFiles))
                to(name, isDirectory);
        }
    }
};

Snapshot snapshot;
std::future<Snapshot> readAhead; // the working directory, read while the program starts

// A kept reading was made by growing buffers, on the read-ahead's thread too.
void release(Snapshot& kept) {
    const std::size_t entries = kept.directories.size();
    kept = Snapshot{};
    host::returnFreedMemoryAfter(entries);
}

bool wanted(unsigned kinds, bool isDirectory) { return (kinds & (isDirectory ? dos::kDirectories : dos::kFiles)) != 0; }

// What a listing makes of an entry: nothing, a file, a directory, or a file with a library's name,
// which may be a folder of icons (its headers tell). `every` takes both kinds.
enum class Kind { Skipped, File, Directory, LibraryName };

Kind kindOf(int dirFd, const dirent& entry, bool every, unsigned kinds) {
    // The entry's type from the directory itself where the file system gives it; links and
    // unknown types are looked at (a dangling link names nothing that could be opened).
    const bool typed = entry.d_type == DT_REG || entry.d_type == DT_DIR;
    bool isDirectory = entry.d_type == DT_DIR;
    std::string_view name = entry.d_name;
    const bool maybeLibrary = !isDirectory && exe::hasLibraryExtension(name);
    if ((typed && !every && !maybeLibrary && !wanted(kinds, isDirectory)) || !isDosName(name))
        return Kind::Skipped;
    if (!typed) {
        struct stat st {};
        if (::fstatat(dirFd, entry.d_name, &st, 0) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            return Kind::Skipped;
        isDirectory = S_ISDIR(st.st_mode);
    }
    return isDirectory ? Kind::Directory : maybeLibrary ? Kind::LibraryName : Kind::File;
}

// An entry read, its name in a buffer of the reading.
struct Named {
    std::string_view name; // followed by a zero byte
    Kind kind;
    ino_t inode;
};

bool inListOrder(const Named& a, const Named& b) { return host::lessInListOrder(a.name, b.name); }

// The entries in the order of a sorted list (whose sort then has nothing to do), each a library's
// name looked into first: a listing kept, every name with its kind.
Snapshot keptInListOrder(std::vector<Named>& entries, int dirFd, const dos::SettledFolder& settled) {
    Snapshot kept;
    std::size_t bytes = 0;
    for (const Named& e : entries)
        bytes += e.name.size() + 1;
    kept.names.reserve(bytes);
    kept.directories.reserve(entries.size());
    for (const Named& e : entries)
        kept.add(e.name, e.kind == Kind::Directory ||
                             (e.kind == Kind::LibraryName && dos::isLibraryAt(dirFd, e.name.data(), e.inode, &settled)));
    return kept;
}

// A stretch of a hashed ext4 folder, read by a thread of its own: the entries from position
// `start` on, until one at `end` or beyond, sorted. Its first entry may lie beyond `end` (the
// stretch is then empty): the next stretch starts with the same one.
struct Stretch {
    std::uint64_t start = 0, end = 0;
    std::string names;           // each followed by a zero byte
    std::vector<Named> entries;  // a library's name not looked into yet
    std::string first;           // the first entry read, whatever its kind
    bool failed = false;

    // `room`: about the bytes of its part of the folder, which its names do not exceed.
    void read(const std::string& folder, std::size_t room) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd < 0 || ::lseek(fd, off_t(start), SEEK_SET) != off_t(start) ? nullptr : ::fdopendir(fd);
        if (!dir) {
            failed = true;
            if (fd >= 0)
                ::close(fd);
            return;
        }
        // Made room for at once: buffers that grew would map and unmap memory, which holds up the
        // page faults of the other threads, the loading of Qt's libraries among them.
        constexpr std::size_t kSmallestEntry = 12; // ext4's for a name of up to four bytes
        names.reserve(room);
        entries.reserve(room / kSmallestEntry);
        std::vector<std::size_t> at; // where each name is, once `names` has stopped growing
        at.reserve(room / kSmallestEntry);
        std::uint64_t position = start; // where the entry read stands: the one before ended there
        bool isFirst = true;
        while (const dirent* entry = ::readdir(dir)) {
            if (isFirst)
                first = entry->d_name;
            else if (position >= end)
                break;
            isFirst = false;
            position = std::uint64_t(entry->d_off);
            const Kind kind = kindOf(::dirfd(dir), *entry, true, 0);
            if (kind == Kind::Skipped)
                continue;
            at.push_back(names.size());
            names.append(entry->d_name).push_back('\0');
            entries.push_back({{}, kind, entry->d_ino});
        }
        ::closedir(dir);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i].name = std::string_view(names.data() + at[i]);
        std::sort(entries.begin(), entries.end(), inListOrder);
    }
};

// ext4 gives a hashed folder's entries in the order of their names' hashes, and a position in it
// is a hash: readers that start at evenly spaced hashes read it in stretches at once. Reading takes
// the kernel about 0.3 us an entry. How many stretches `folder` is best read in; 1 reads it whole.
std::size_t stretchesFor(const std::string& folder) {
    constexpr off_t kLarge = 1 << 20; // about 35,000 entries: a smaller one is read in time by one
    constexpr off_t kEach = 256 << 10;
    constexpr unsigned kMost = 8;
    struct statfs fs {};
    struct stat st {};
    if (::statfs(folder.c_str(), &fs) != 0 || fs.f_type != EXT4_SUPER_MAGIC || ::stat(folder.c_str(), &st) != 0 ||
        st.st_size < kLarge)
        return 1;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool hashed = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL);
    if (fd >= 0)
        ::close(fd);
    if (!hashed)
        return 1;
    return std::min<std::size_t>({kMost, std::max(1u, std::thread::hardware_concurrency()), std::size_t(st.st_size / kEach)});
}

// `folder` read in `count` stretches at once: every DOS name with its kind, in the order of a
// sorted list; empty if a stretch could not be read.
std::optional<Snapshot> readInStretches(const std::string& folder, std::size_t count, const dos::SettledFolder& settled) {
    // Positions of a 64-bit reader run to 2^63 - 1, the end.
    const std::uint64_t step = (std::uint64_t(1) << 63) / count;
    std::vector<Stretch> stretches(count);
    struct stat st {};
    const std::size_t room = ::stat(folder.c_str(), &st) == 0 ? std::size_t(st.st_size) / count * 5 / 4 : 0;
    {
        std::vector<std::jthread> readers;
        for (std::size_t i = 0; i < count; ++i) {
            stretches[i].start = i * step;
            stretches[i].end = i + 1 == count ? ~std::uint64_t(0) : (i + 1) * step;
            try {
                readers.emplace_back([&folder, room, &stretch = stretches[i]] { stretch.read(folder, room); });
            } catch (const std::system_error&) {
                stretches[i].read(folder, room); // no thread to be had: here, then
            }
        }
    }
    // The sorted stretches merged, in pairs, then pairs of pairs.
    std::vector<Named> all;
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 0; i < count; ++i) {
        if (stretches[i].failed)
            return std::nullopt;
        // An empty stretch read the next one's first entry.
        if (i + 1 < count && !stretches[i].first.empty() && stretches[i].first == stretches[i + 1].first)
            continue;
        all.insert(all.end(), stretches[i].entries.begin(), stretches[i].entries.end());
        runs.push_back(all.size());
    }
    const std::size_t sorted = runs.size() - 1;
    for (std::size_t width = 1; width < sorted; width *= 2)
        for (std::size_t r = 0; r + width < sorted; r += 2 * width)
            std::inplace_merge(all.begin() + std::ptrdiff_t(runs[r]), all.begin() + std::ptrdiff_t(runs[r + width]),
                               all.begin() + std::ptrdiff_t(runs[std::min(r + 2 * width, sorted)]), inListOrder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Snapshot whole = keptInListOrder(all, fd, settled);
    ::close(fd);
    return whole;
}

// Reads `folder`, handing the entries of `kinds` to `visit`; a folder that has not changed for a
// while (`state`, looked at just before, if `known`) is kept as read, both kinds, to serve
// `servings` more listings.
Snapshot readFolder(const std::string& folder, bool known, const FolderState& state, unsigned kinds,
                    const std::function<void(std::string_view, bool)>& visit, int servings) {
    Snapshot read;
    const bool keep = known && state.settled();
    const dos::SettledFolder settled{state.device, state.inode, state.modified, state.changed};
    std::optional<Snapshot> inStretches;
    if (const std::size_t count = keep ? stretchesFor(folder) : 1; count > 1)
        inStretches = readInStretches(folder, count, settled);
    if (inStretches) {
        read = std::move(*inStretches);
        read.visit(kinds, visit);
    } else {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return read;
        while (const dirent* entry = ::readdir(dir)) {
            const Kind kind = kindOf(::dirfd(dir), *entry, keep, kinds);
            if (kind == Kind::Skipped)
                continue;
            const bool isDirectory = kind == Kind::Directory ||
                                     (kind == Kind::LibraryName && dos::isLibraryAt(::dirfd(dir), entry->d_name, entry->d_ino,
                                                                                    keep ? &settled : nullptr));
            if (keep)
                read.add(entry->d_name, isDirectory);
            if (wanted(kinds, isDirectory))
                visit(entry->d_name, isDirectory);
        }
        ::closedir(dir);
        if (keep) {
            std::vector<Named> entries;
            entries.reserve(read.directories.size());
            read.visit(dos::kFiles | dos::kDirectories, [&](std::string_view name, bool isDirectory) {
                entries.push_back({name, isDirectory ? Kind::Directory : Kind::File, 0});
            });
            std::sort(entries.begin(), entries.end(), inListOrder);
            read = keptInListOrder(entries, -1, settled);
        }
    }
    if (keep) {
        read.folder = folder;
        read.state = state;
        read.taken = std::chrono::steady_clock::now();
        read.servings = servings;
    }
    return read;
}

} // namespace

namespace dos {

void readWorkingDirectoryAhead() {
    char cwd[PATH_MAX];
    if (readAhead.valid() || !::getcwd(cwd, sizeof cwd))
        return;
    // The refresh at start-up lists it twice, files and folders.
    readAhead = std::async(std::launch::async, [folder = std::string(cwd)] {
        FolderState state;
        const bool known = stateOf(folder, state);
        return readFolder(folder, known, state, 0, [](std::string_view, bool) {}, 2);
    });
}

void visitFolder(const std::string& folder, unsigned kinds, const std::function<void(std::string_view, bool)>& visit,
                 const std::function<void(std::size_t)>& expect) {
    if (readAhead.valid())
        snapshot = readAhead.get();
    FolderState state;
    const bool known = stateOf(folder, state);
    if (known && snapshot.serves(folder, state)) {
        --snapshot.servings;
        if (expect)
            expect(snapshot.count(kinds));
        snapshot.visit(kinds, visit);
        if (snapshot.servings == 0)
            release(snapshot);
        return;
    }
    snapshot = readFolder(folder, known, state, kinds, visit, 1);
}

} // namespace dos
