// The desktop's trash in the freedesktop.org layout, so that file managers,
// gio and trash-cli list and restore what Delete put there: the info file is made first (its
// O_EXCL creation reserves the name in both folders), then the file is moved beside it.
#include "host_trash.h"

#include "host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string dataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string folder = home && home[0] == '/' ? home : "";
    if (folder.empty())
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            folder = user->pw_dir;
    return folder.empty() ? "" : folder + "/.local/share";
}

// The real path of `path`, or of the nearest folder above it that exists.
std::string realPathOfNearest(std::string path) {
    while (true) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (real)
            return real.get();
        if (path == "/" || path.empty())
            return "";
        path = parentOf(path);
    }
}

// mountinfo writes blanks, tabs, newlines and backslashes of a mount point as \ooo.
std::string unescapedMountPoint(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        bool octal = field[i] == '\\' && i + 3 < field.size() &&
                     field.find_first_not_of("01234567", i + 1) >= i + 4;
        out += octal ? char(std::stoi(field.substr(i + 1, 3), nullptr, 8)) : field[i];
        i += octal ? 3 : 0;
    }
    return out;
}

bool isUnder(const std::string& path, const std::string& top) {
    return top == "/" || path == top || (path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

// The mount point that holds the real path `path`: the longest one above it. A bind mount counts
// as a disk of its own, since a rename cannot leave it.
std::string mountPointOf(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line, best = "/";
    while (std::getline(table, line)) {
        std::istringstream fields(line); // id, parent id, major:minor, root, mount point, ...
        std::string skipped, point;
        fields >> skipped >> skipped >> skipped >> skipped >> point;
        point = unescapedMountPoint(point);
        if (!point.empty() && isUnder(path, point) && point.size() > best.size())
            best = point;
    }
    return best;
}

// A folder of the trash, made (0700) when missing.
bool folderReady(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The data home and its Trash, made as needed.
bool homeTrashReady(const std::string& trash) {
    struct stat st {};
    for (std::size_t slash = trash.find('/', 1); slash != std::string::npos; slash = trash.find('/', slash + 1)) {
        std::string part = trash.substr(0, slash);
        if (::stat(part.c_str(), &st) != 0 && !folderReady(part))
            return false;
    }
    return folderReady(trash);
}

// A per-user trash of a mount: a folder of the user's, never a link that leads elsewhere.
bool isOwnFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) // file systems without the flag: the check before stands
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

enum class Move { Done, Refused, OtherDisk };

// Moves the file into `trash` under its own name, or "stem.N.ext" where that is taken.
Move moveInto(const std::string& trash, const std::string& path, const std::string& originalPath) {
    const std::string files = trash + "/files", info = trash + "/info";
    if (!folderReady(files) || !folderReady(info))
        return Move::Refused;
    const std::string text = "[Trash Info]\nPath=" + host::trashInfoPath(originalPath) + "\nDeletionDate=" +
                             deletionDate() + "\n";
    const std::string name = path.substr(path.rfind('/') + 1);
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos)
        dot = name.size();
    for (int n = 1; n < 10000; ++n) {
        std::string unique = n == 1 ? name : name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
        std::string infoFile = info + "/" + unique + ".trashinfo";
        int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Move::Refused;
        bool written = host::writeFully(fd, text.data(), text.size()) == text.size();
        written = ::close(fd) == 0 && written;
        std::string target = files + "/" + unique;
        struct stat taken {};
        bool free = ::lstat(target.c_str(), &taken) != 0;
        if (written && free && moveWithoutReplacing(path, target))
            return Move::Done;
        int why = free ? errno : EEXIST;
        ::unlink(infoFile.c_str());
        if (!written || why != EEXIST)
            return why == EXDEV ? Move::OtherDisk : Move::Refused;
    }
    return Move::Refused;
}

host::TrashResult resultOf(Move move) { return move == Move::Done ? host::TrashResult::Moved : host::TrashResult::Refused; }

} // namespace

namespace host {

std::string trashInfoPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

TrashResult moveToDesktopTrash(const char* hostPath) {
    const std::string path = hostPath;
    if (path.empty() || path[0] != '/')
        return TrashResult::Refused;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(parentOf(path).c_str(), nullptr), &std::free);
    if (!real)
        return TrashResult::Refused;
    const std::string folder = real.get();
    const std::string original = joined(folder, path.substr(path.rfind('/') + 1));
    const std::string top = mountPointOf(folder);

    // The home trash serves the disk that holds the data home.
    const std::string home = dataHome();
    if (!home.empty() && mountPointOf(realPathOfNearest(home)) == top) {
        const std::string trash = home + "/Trash";
        if (!homeTrashReady(trash))
            return TrashResult::Refused;
        Move move = moveInto(trash, path, original);
        if (move != Move::OtherDisk)
            return resultOf(move);
    }

    // Other disks keep a trash at their top, with paths relative to it.
    const std::string relative = top == "/" ? original.substr(1) : original.substr(top.size() + 1);
    const std::string uid = std::to_string(::getuid());
    const std::string shared = joined(top, ".Trash");
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if ((::mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) && isOwnFolder(mine))
            return resultOf(moveInto(mine, path, relative));
    }
    const std::string own = joined(top, ".Trash-" + uid);
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return TrashResult::NoTrash;
    return isOwnFolder(own) ? resultOf(moveInto(own, path, relative)) : TrashResult::Refused;
}

} // namespace host
