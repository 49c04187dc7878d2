// Reading and writing host files and folders in the profile, DOS and host tests; running a step
// in a child process; folders that refuse to let a name go.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `folder`, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

template <class Result>
struct ChildOutcome {
    bool exited = false; // false: it was killed, by `signal`
    int signal = 0;
    Result result{};
};

// Runs `step` in a forked child, so that a limit it sets or a signal that kills it stays there,
// and hands back what it returned (a plain value) or what ended it.
template <class Step>
auto inChild(Step step) -> ChildOutcome<decltype(step())> {
    using Result = decltype(step());
    ChildOutcome<Result> outcome;
    int report[2];
    if (::pipe(report) != 0)
        return outcome;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        Result result = step();
        (void)!::write(report[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(report[1]);
    bool reported = child > 0 && ::read(report[0], &outcome.result, sizeof(Result)) == ssize_t(sizeof(Result));
    ::close(report[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        outcome.exited = WIFEXITED(status) && reported;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return outcome;
}

// A folder made append-only (chattr +a) for the object's lifetime: names can be added to it but
// not taken away, so no rename over a file and no removal of a temp file succeeds there.
class AppendOnlyFolder {
public:
    explicit AppendOnlyFolder(std::filesystem::path folder) : path(std::move(folder)) { applied = setFlag(true); }
    ~AppendOnlyFolder() {
        if (applied)
            setFlag(false);
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

    bool permitted() const { return applied; } // false where the file system or the user may not

private:
    bool setFlag(bool on) const {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::filesystem::path path;
    bool applied = false;
};

// Whether `folder` can hold unnamed files (O_TMPFILE), which a save needs to leave nothing at all
// when it is killed half-way.
inline bool offersUnnamedFiles(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
