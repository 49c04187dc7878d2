// Drives, current directories, raw file I/O and delete over the host's file system: C: is "/",
// further letters come from the profile's [Drives] section.
#include "windows.h"

#include "dos_namespace.h"
#include "host_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Drive {
    std::string root;             // host folder; no trailing "/" except for "/" itself
    std::vector<std::string> cwd; // the drive's current directory, names as on disk
};

struct DriveTable {
    bool loaded = false;
    std::array<std::optional<Drive>, 26> drives;
    int current = 2; // C:
};

DriveTable table;

DriveTable& drives() {
    if (!table.loaded)
        dos::loadDosDrives();
    return table;
}

using host::lowerAscii;
using host::sameIgnoringCase;

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string hostJoin(const std::string& root, const std::vector<std::string>& parts) {
    std::string path = root;
    for (const std::string& part : parts) {
        if (path.back() != '/')
            path += '/';
        path += part;
    }
    return path;
}

std::string hostDirectoryOf(const Drive& drive) { return hostJoin(drive.root, drive.cwd); }

// An exact name wins; otherwise the first (in byte order, so the choice does not depend on the
// directory's order) that differs only in case; otherwise the name as typed, for a new file.
std::string onDiskName(const std::string& folder, const std::string& typed) {
    std::string exact = folder + (folder.back() == '/' ? "" : "/") + typed;
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0)
        return typed;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return typed;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (sameIgnoringCase(name, typed) && (!best || name < *best))
            best = std::string(name);
    }
    ::closedir(dir);
    return best.value_or(typed);
}

struct ResolvedPath {
    int drive;
    std::vector<std::string> parts;
};

std::optional<ResolvedPath> resolve(const char* path, bool namesAsTyped = false) {
    if (!path || !*path)
        return std::nullopt;
    DriveTable& t = drives();
    std::string_view rest(path);
    int drive = t.current;
    if (rest.size() >= 2 && rest[1] == ':' && isLetter(rest[0])) {
        drive = upperAscii(rest[0]) - 'A';
        rest.remove_prefix(2);
    }
    if (!t.drives[std::size_t(drive)])
        return std::nullopt;
    const Drive& d = *t.drives[std::size_t(drive)];
    ResolvedPath resolved{drive, {}};
    if (rest.empty() || (rest.front() != '\\' && rest.front() != '/'))
        resolved.parts = d.cwd;
    while (!rest.empty()) {
        std::size_t cut = rest.find_first_of("\\/");
        std::string part(rest.substr(0, cut));
        rest = (cut == std::string_view::npos) ? std::string_view() : rest.substr(cut + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == "..") { // never above the drive's root, as DOS has it
            if (!resolved.parts.empty())
                resolved.parts.pop_back();
            continue;
        }
        resolved.parts.push_back(namesAsTyped ? part : onDiskName(hostJoin(d.root, resolved.parts), part));
    }
    return resolved;
}

std::vector<std::string> splitHostPath(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        std::size_t cut = path.find('/');
        if (cut != 0)
            parts.emplace_back(path.substr(0, cut));
        path = (cut == std::string_view::npos) ? std::string_view() : path.substr(cut + 1);
    }
    return parts;
}

std::string hostWorkingDirectory() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Under "/", "/a" holds "/a/b" but not "/ab".
bool holds(const std::string& root, const std::string& path) {
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Programs the stand-in starts inherit the host's working directory, so it follows the current
// drive's directory; a directory that has gone away gives way to its nearest existing parent.
bool enterDrive(Drive& drive) {
    while (::chdir(hostDirectoryOf(drive).c_str()) != 0) {
        if (drive.cwd.empty())
            return false;
        drive.cwd.pop_back();
    }
    return true;
}

// ---- File handles ----

struct OpenFile {
    int fd = -1;
    // A file opened for reading is read through a buffer of its first bytes, as the runtime's
    // streams do: an icon's header, entry and image then take one read.
    std::vector<char> buffer;
    off_t bufferStart = 0;
    off_t position = 0;
    off_t size = 0;
    bool replacing = false; // written into temp, renamed over target by close()
    bool failed = false;    // a write failed or was short: close() must not replace the target
    std::string temp;
    std::string target;
};

constexpr int kFirstHandle = 5; // 0 to 4 are DOS's standard handles
std::vector<OpenFile> openFiles; // a slot whose fd is -1 is free

OpenFile* fileOf(int handle) {
    std::size_t index = std::size_t(handle - kFirstHandle);
    if (handle < kFirstHandle || index >= openFiles.size() || openFiles[index].fd < 0)
        return nullptr;
    return &openFiles[index];
}

constexpr std::size_t kReadBuffer = 4096;

// One read of up to `count` bytes; for a regular file a short read is its end.
ssize_t preadOnce(int fd, char* out, std::size_t count, off_t at) {
    while (true) {
        ssize_t got = ::pread(fd, out, count, at);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Reads until `count` bytes or the end: `readAt(done)` reads the part after `done` bytes.
template <class ReadMore>
ssize_t readUntilDone(std::size_t count, ReadMore readAt) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = readAt(done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done ? ssize_t(done) : -1;
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

ssize_t preadAll(int fd, char* out, std::size_t count, off_t at) {
    return readUntilDone(count, [&](std::size_t done) { return ::pread(fd, out + done, count - done, at + off_t(done)); });
}

int readBuffered(OpenFile& file, char* out, unsigned count) {
    std::size_t done = 0;
    while (done < count) {
        off_t inBuffer = file.position - file.bufferStart;
        if (inBuffer >= 0 && inBuffer < off_t(file.buffer.size())) {
            std::size_t n = std::min<std::size_t>(count - done, file.buffer.size() - std::size_t(inBuffer));
            std::memcpy(out + done, file.buffer.data() + inBuffer, n);
            done += n;
            file.position += off_t(n);
            continue;
        }
        if (count - done >= kReadBuffer) { // large reads go straight to the caller
            ssize_t got = preadAll(file.fd, out + done, count - done, file.position);
            if (got < 0)
                return done ? int(done) : -1;
            done += std::size_t(got);
            file.position += got;
            break;
        }
        if (file.bufferStart == 0 && file.buffer.size() < kReadBuffer && file.position >= off_t(file.buffer.size()))
            break; // the whole file is in the buffer already: this is its end
        file.buffer.resize(kReadBuffer);
        ssize_t got = preadOnce(file.fd, file.buffer.data(), kReadBuffer, file.position);
        file.buffer.resize(got > 0 ? std::size_t(got) : 0);
        file.bufferStart = file.position;
        if (got <= 0)
            return got < 0 && !done ? -1 : int(done);
    }
    return int(done);
}

int addHandle(OpenFile file) {
    auto free = std::find_if(openFiles.begin(), openFiles.end(),
                             [](const OpenFile& slot) { return slot.fd < 0; });
    if (free == openFiles.end())
        free = openFiles.insert(openFiles.end(), OpenFile{});
    *free = std::move(file);
    return kFirstHandle + int(free - openFiles.begin());
}

bool isReadOnly(const struct stat& st) {
    // The owner-write bit is DOS's read-only attribute; root may write anyway, DOS would not.
    return !(st.st_mode & S_IWUSR);
}

bool openReplacement(const std::string& host, OpenFile& file) {
    // Past RLIMIT_FSIZE a write must fail with EFBIG, not kill the program mid-save.
    std::signal(SIGXFSZ, SIG_IGN);
    file.target = host::followLinks(host);
    struct stat st {};
    bool exists = ::stat(file.target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && (!S_ISREG(st.st_mode) || isReadOnly(st) || ::access(file.target.c_str(), W_OK) != 0))
        return false;
    std::filesystem::path target(file.target);
    file.temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    file.fd = ::mkostemp(file.temp.data(), O_CLOEXEC);
    if (file.fd < 0)
        return false;
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        (void)!::fchown(file.fd, st.st_uid, st.st_gid); // best effort: only root may give files away
    if (::fchmod(file.fd, exists ? (st.st_mode & 07777) : host::newFileMode()) != 0) {
        ::close(file.fd);
        ::unlink(file.temp.c_str());
        return false;
    }
    file.replacing = true;
    return true;
}

void syncFolderOf(const std::string& path) {
    int dir = ::open(std::filesystem::path(path).parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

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
        if (i >= name.size() || lowerAscii(name[i]) != lowerAscii(m))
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

} // namespace

namespace dos {

void loadDosDrives() {
    table = DriveTable{}; // open handles are not drive state and stay open
    table.loaded = true;
    table.drives[2] = Drive{"/", {}};

    std::vector<char> keys(1024);
    while (GetProfileString("Drives", nullptr, "", keys.data(), int(keys.size())) >=
               int(keys.size()) - 2 &&
           keys.size() < (1u << 20))
        keys.resize(keys.size() * 2);
    for (const char* key = keys.data(); *key; key += std::strlen(key) + 1) {
        if (std::strlen(key) != 1 || !isLetter(key[0]) || upperAscii(key[0]) == 'C')
            continue; // C: is always the host's root
        std::vector<char> value(4096);
        GetProfileString("Drives", key, "", value.data(), int(value.size()));
        if (value[0] != '/')
            continue;
        std::error_code ec;
        std::filesystem::path root = std::filesystem::canonical(value.data(), ec);
        if (ec || !std::filesystem::is_directory(root, ec))
            continue;
        table.drives[std::size_t(upperAscii(key[0]) - 'A')] = Drive{root.string(), {}};
    }

    // The drive whose folder most closely holds the host's working directory is current there.
    std::string cwd = hostWorkingDirectory();
    std::size_t longest = 0;
    for (int letter = 0; letter < 26; ++letter) {
        const std::optional<Drive>& drive = table.drives[std::size_t(letter)];
        if (drive && holds(drive->root, cwd) && drive->root.size() > longest) {
            longest = drive->root.size();
            table.current = letter;
        }
    }
    if (longest > 0) {
        Drive& drive = *table.drives[std::size_t(table.current)];
        drive.cwd = splitHostPath(std::string_view(cwd).substr(drive.root.size()));
    }
}

std::string hostPathAsTyped(const char* dosPath) {
    std::optional<ResolvedPath> resolved = resolve(dosPath, true);
    if (!resolved)
        return {};
    return hostJoin(drives().drives[std::size_t(resolved->drive)]->root, resolved->parts);
}

std::string hostPathOf(const char* dosPath) {
    std::optional<ResolvedPath> resolved = resolve(dosPath);
    if (!resolved)
        return {};
    return hostJoin(drives().drives[std::size_t(resolved->drive)]->root, resolved->parts);
}

std::vector<DosDirEntry> listCurrentDirectory() {
    DriveTable& t = drives();
    std::string folder = hostDirectoryOf(*t.drives[std::size_t(t.current)]);
    std::vector<DosDirEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!isDosName(name))
            continue;
        // The entry's type from the directory itself where the file system gives it; links and
        // unknown types are looked at (a dangling link names nothing that could be opened).
        if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
            entries.push_back({name, entry->d_type == DT_DIR});
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0)
            continue;
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            entries.push_back({name, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.name < b.name; });
    return entries;
}

std::vector<char> existingDrives() {
    DriveTable& t = drives();
    std::vector<char> letters;
    for (int letter = 0; letter < 26; ++letter)
        if (t.drives[std::size_t(letter)])
            letters.push_back(char('A' + letter));
    return letters;
}

bool matchesDosMask(const std::string& name, const std::string& mask) {
    std::string_view nameBase, nameExtension, maskBase, maskExtension;
    splitExtension(name, nameBase, nameExtension);
    splitExtension(mask, maskBase, maskExtension);
    return matchPart(nameBase, maskBase) && matchPart(nameExtension, maskExtension);
}

int open(const char* path, int mode) {
    OpenFile file;
    if (mode == OPEN_READ) {
        // The name as typed is tried first: it is what an exact match would resolve to, and it
        // spares a look at every folder on the way. Non-blocking, so that a FIFO cannot hang the
        // open before fstat turns it away.
        constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        std::string typed = hostPathAsTyped(path);
        file.fd = typed.empty() ? -1 : ::open(typed.c_str(), flags);
        if (file.fd < 0) {
            std::string host = hostPathOf(path);
            if (host.empty() || host == typed)
                return -1;
            file.fd = ::open(host.c_str(), flags);
        }
        if (file.fd < 0)
            return -1;
        // The first read fills the buffer at once; it also turns away what is no file: a folder
        // (EISDIR) or a FIFO (ESPIPE).
        file.buffer.resize(kReadBuffer);
        ssize_t got = preadOnce(file.fd, file.buffer.data(), kReadBuffer, 0);
        if (got < 0) {
            ::close(file.fd);
            return -1;
        }
        file.buffer.resize(std::size_t(got));
        file.size = -1; // known only when a seek from the end asks for it
    } else if (mode == OPEN_CREATE) {
        std::string host = hostPathOf(path);
        if (host.empty() || !openReplacement(host, file))
            return -1;
    } else {
        return -1;
    }
    return addHandle(std::move(file));
}

int read(int handle, void* buffer, unsigned count) {
    OpenFile* file = fileOf(handle);
    if (!file || (!buffer && count) || count > unsigned(INT_MAX))
        return -1;
    if (!file->replacing)
        return readBuffered(*file, static_cast<char*>(buffer), count);
    char* out = static_cast<char*>(buffer);
    return int(readUntilDone(count, [&](std::size_t done) { return ::read(file->fd, out + done, count - done); }));
}

int write(int handle, const void* buffer, unsigned count) {
    OpenFile* file = fileOf(handle);
    if (!file || !file->replacing || (!buffer && count))
        return -1;
    if (count > unsigned(INT_MAX)) {
        file->failed = true;
        return -1;
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(file->fd, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += std::size_t(put);
    }
    if (done < count)
        file->failed = true;
    return (done == 0 && count > 0) ? -1 : int(done);
}

long seek(int handle, long offset, int origin) {
    OpenFile* file = fileOf(handle);
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END}; // DOS's origins 0, 1, 2
    if (!file || origin < SEEK_START || origin > 2)
        return -1;
    if (!file->replacing) {
        if (origin == 2 && file->size < 0) {
            struct stat st {};
            if (::fstat(file->fd, &st) != 0)
                return -1;
            file->size = st.st_size;
        }
        off_t base = origin == 0 ? 0 : origin == 1 ? file->position : file->size;
        if (offset < 0 && off_t(-offset) > base)
            return -1;
        file->position = base + off_t(offset);
        return long(file->position);
    }
    off_t position = ::lseek(file->fd, off_t(offset), whence[origin]);
    return position < 0 ? -1 : long(position);
}

int close(int handle) {
    OpenFile* slot = fileOf(handle);
    if (!slot)
        return -1;
    OpenFile file = std::move(*slot);
    *slot = OpenFile{};
    if (!file.replacing)
        return ::close(file.fd) == 0 ? 0 : -1;
    bool complete = !file.failed && ::fsync(file.fd) == 0;
    complete = (::close(file.fd) == 0) && complete;
    if (!complete || ::rename(file.temp.c_str(), file.target.c_str()) != 0) {
        ::unlink(file.temp.c_str()); // the old file, or no file, stays
        return -1;
    }
    syncFolderOf(file.target);
    return 0;
}

int remove(const char* path) {
    std::string host = hostPathOf(path);
    struct stat st {};
    if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || isReadOnly(st))
        return -1;
    return ::unlink(host.c_str()) == 0 ? 0 : -1;
}

int setDrive(int drive) {
    DriveTable& t = drives();
    if (drive < 1 || drive > 26 || !t.drives[std::size_t(drive - 1)])
        return -1;
    if (!enterDrive(*t.drives[std::size_t(drive - 1)]))
        return -1;
    t.current = drive - 1;
    return 0;
}

int getDrive() { return drives().current + 1; }

int chdir(const char* path) {
    std::optional<ResolvedPath> resolved = resolve(path);
    if (!resolved)
        return -1;
    DriveTable& t = drives();
    std::string host = hostJoin(t.drives[std::size_t(resolved->drive)]->root, resolved->parts);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(host.c_str(), X_OK) != 0)
        return -1;
    if (resolved->drive == t.current && ::chdir(host.c_str()) != 0)
        return -1;
    t.drives[std::size_t(resolved->drive)]->cwd = std::move(resolved->parts);
    return 0;
}

char* getcwd(char* buffer, int size) {
    DriveTable& t = drives();
    std::string text = std::string(1, char('A' + t.current)) + ":\\";
    const std::vector<std::string>& parts = t.drives[std::size_t(t.current)]->cwd;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? "\\" : "") + parts[i];
    if (!buffer || size <= 0 || text.size() + 1 > std::size_t(size))
        return nullptr;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace dos
