// Listing the current DOS directory, and DOS masks matched against its names.
#include "dos_listing.h"

#include "dos_drives.h"
#include "dos_libraries.h"
#include "icon_library.h"

#include "ascii_case.h"
#include "host_files.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <time.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace {

// What a DOS path cannot spell, or a DOS program would take for something else.
bool isDosName(std::string_view name) {
    if (name.empty() || name[0] == '.')
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::strchr("\\:*?\"<>|", c))
            return false;
    return true;
}

bool matchPart(std::string_view name, std::string_view mask) {
    std::size_t i = 0;
    for (char m : mask) {
        if (m == '*')
            return true; // DOS fills the rest of the part with "?"
        if (m == '?') {
            if (i < name.size())
                ++i;
            continue;
        }
        if (i >= name.size() || host::asciiLower(name[i]) != host::asciiLower(m))
            return false;
        ++i;
    }
    return i == name.size();
}

void splitExtension(std::string_view text, std::string_view& base, std::string_view& extension) {
    std::size_t dot = text.rfind('.');
    base = text.substr(0, dot);
    extension = (dot == std::string_view::npos) ? std::string_view() : text.substr(dot + 1);
}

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

// Reads `folder`, handing the entries of `kinds` to `visit`; a folder that has not changed for a
// while (`state`, looked at just before, if `known`) is kept as read, both kinds, to serve
// `servings` more listings.
Snapshot readFolder(const std::string& folder, bool known, const FolderState& state, unsigned kinds,
                    const std::function<void(std::string_view, bool)>& visit, int servings) {
    Snapshot read;
    const bool keep = known && state.settled();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return read;
    const dos::SettledFolder settled{state.device, state.inode, state.modified, state.changed};
    auto wanted = [kinds](bool isDirectory) { return (kinds & (isDirectory ? dos::kDirectories : dos::kFiles)) != 0; };
    while (const dirent* entry = ::readdir(dir)) {
        // The entry's type from the directory itself where the file system gives it; links and
        // unknown types are looked at (a dangling link names nothing that could be opened).
        const bool typed = entry->d_type == DT_REG || entry->d_type == DT_DIR;
        bool isDirectory = entry->d_type == DT_DIR;
        std::string_view name = entry->d_name;
        // A file with a library's name may be a folder of icons: its headers tell.
        const bool maybeLibrary = !isDirectory && dos::hasLibraryExtension(name);
        if ((typed && !keep && !maybeLibrary && !wanted(isDirectory)) || !isDosName(name))
            continue;
        if (!typed) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
                continue;
            isDirectory = S_ISDIR(st.st_mode);
        }
        if (maybeLibrary && !isDirectory)
            isDirectory = dos::isLibraryAt(::dirfd(dir), entry->d_name, entry->d_ino, keep ? &settled : nullptr);
        if (keep)
            read.add(name, isDirectory);
        if (wanted(isDirectory))
            visit(name, isDirectory);
    }
    ::closedir(dir);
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

void visitCurrentDirectory(unsigned kinds, const std::function<void(std::string_view, bool)>& visit) {
    if (readAhead.valid())
        snapshot = readAhead.get();
    const std::string folder = currentHostDirectory();
    if (hasLibraryExtension(folder) && (kinds & kFiles ? visitLibrary(folder, visit) : isLibraryFile(folder)))
        return;
    FolderState state;
    const bool known = stateOf(folder, state);
    if (known && snapshot.serves(folder, state)) {
        --snapshot.servings;
        snapshot.visit(kinds, visit);
        if (snapshot.servings == 0)
            release(snapshot);
        return;
    }
    snapshot = readFolder(folder, known, state, kinds, visit, 1);
}

std::vector<DosDirEntry> listCurrentDirectory() {
    std::vector<DosDirEntry> entries;
    visitCurrentDirectory(kFiles | kDirectories, [&](std::string_view name, bool isDirectory) {
        entries.push_back({std::string(name), isDirectory});
    });
    std::sort(entries.begin(), entries.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.name < b.name; });
    return entries;
}

bool matchesDosMask(std::string_view name, std::string_view mask) {
    std::string_view nameBase, nameExtension, maskBase, maskExtension;
    splitExtension(name, nameBase, nameExtension);
    splitExtension(mask, maskBase, maskExtension);
    return matchPart(nameBase, maskBase) && matchPart(nameExtension, maskExtension);
}

} // namespace dos
