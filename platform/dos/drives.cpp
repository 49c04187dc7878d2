// The drive table and path resolution: C: is "/", further letters come from the profile's
// [Drives] section; each drive keeps its own current directory, and the host's working directory
// follows the current drive's.
#include "windows.h"

#include "dos_drives.h"
#include "dos_libraries.h"

#include "ascii_case.h"
#include "ini_text.h"
#include "profile_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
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

using host::asciiUpper;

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
        if (host::sameIgnoringCase(name, typed) && (!best || name < *best))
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
        drive = asciiUpper(rest[0]) - 'A';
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

std::string hostPathOf(const std::optional<ResolvedPath>& resolved) {
    if (!resolved)
        return {};
    return hostJoin(drives().drives[std::size_t(resolved->drive)]->root, resolved->parts);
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
    while (::chdir(dos::hostFolderFor(hostDirectoryOf(drive)).c_str()) != 0) {
        if (drive.cwd.empty())
            return false;
        drive.cwd.pop_back();
    }
    return true;
}

} // namespace

namespace dos {

void loadDosDrives() {
    table = DriveTable{}; // open handles are not drive state and stay open
    table.loaded = true;
    table.drives[2] = Drive{"/", {}};

    const std::string profile = host::profileText();
    for (const std::string& key : ini::keyNames(profile, "Drives")) {
        if (key.size() != 1 || !isLetter(key[0]) || asciiUpper(key[0]) == 'C')
            continue; // C: is always the host's root
        std::optional<std::string> value = ini::findValue(profile, "Drives", key);
        if (!value || value->empty() || value->front() != '/')
            continue;
        std::error_code ec;
        std::filesystem::path root = std::filesystem::canonical(*value, ec);
        if (ec || !std::filesystem::is_directory(root, ec))
            continue;
        table.drives[std::size_t(asciiUpper(key[0]) - 'A')] = Drive{root.string(), {}};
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

std::string hostPathAsTyped(const char* dosPath) { return hostPathOf(resolve(dosPath, true)); }

std::string hostPathOf(const char* dosPath) { return hostPathOf(resolve(dosPath)); }

std::vector<char> existingDrives() {
    DriveTable& t = drives();
    std::vector<char> letters;
    for (int letter = 0; letter < 26; ++letter)
        if (t.drives[std::size_t(letter)])
            letters.push_back(char('A' + letter));
    return letters;
}

std::string currentHostDirectory() {
    DriveTable& t = drives();
    return hostDirectoryOf(*t.drives[std::size_t(t.current)]);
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
    // An icon library is a folder too; the host's working directory is then the library's own.
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0)
        return -1;
    const bool library = S_ISREG(st.st_mode) && isLibraryFile(host);
    if (!library && (!S_ISDIR(st.st_mode) || ::access(host.c_str(), X_OK) != 0))
        return -1;
    if (resolved->drive == t.current && ::chdir(hostFolderFor(host).c_str()) != 0)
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

char* hostpath(const char* path, char* buffer, int size) {
    const std::string host = path ? hostPathOf(path) : std::string();
    const std::size_t slash = host.rfind('/');
    if (host.empty() || (slash != std::string::npos && slash > 0 && isLibraryFile(host.substr(0, slash))) ||
        !buffer || size <= 0 || host.size() + 1 > std::size_t(size))
        return nullptr;
    std::memcpy(buffer, host.c_str(), host.size() + 1);
    return buffer;
}

} // namespace dos
