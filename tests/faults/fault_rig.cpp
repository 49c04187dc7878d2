// Mounts, traced kills and descriptor counts for the fault tests.
#include "fault_rig.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {
namespace {

// mkdtemp writes the name it chose over the six X's, so `pattern` is the folder's real path
// afterwards; empty means no folder was made.
std::string freshFolder(const char* what) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("glyphwell-") + what + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

} // namespace

std::string mountsRefused() {
    // The static keeps the first answer, so unshare runs once per process and a refusal holds for
    // every later caller.
    static const std::string why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return failure("no mount namespace of our own (unshare)");
        // Nothing mounted here reaches the rest of the machine, and it all goes with the process.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return failure("mounts cannot be made private");
        return std::string();
    }();
    return why;
}

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
    why = mountsRefused();
    if (!why.empty())
        return;
    where = freshFolder("tmpfs");
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (where.empty() || ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
        why = failure("no tmpfs");
}

// An empty `why` means the mount stands. MNT_DETACH takes it away even with files open, leaving
// the bare folder for rmdir.
SmallTmpfs::~SmallTmpfs() {
    if (why.empty())
        ::umount2(where.c_str(), MNT_DETACH);
    if (!where.empty())
        ::rmdir(where.c_str());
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
    // errno is the last failed write's and must be read before close can change it; an error other
    // than ENOSPC is not a full disk.
    bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallTmpfs::unfill() { ::unlink((where + "/.filler").c_str()); }

ReadOnlyView::ReadOnlyView(const std::string& folder) {
    why = mountsRefused();
    if (!why.empty())
        return;
    where = freshFolder("readonly");
    if (where.empty() || ::mount(folder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = failure("no bind mount");
        return;
    }
    // A first bind ignores MS_RDONLY, so the flag takes a second, remounting call. It applies to
    // this mount alone: the folder stays writable by its own path.
    if (::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        // Taken before umount2, which could overwrite errno. With `why` set the destructor only
        // removes the folder.
        why = failure("the bind mount cannot be made read-only");
        ::umount2(where.c_str(), MNT_DETACH);
    }
}

ReadOnlyView::~ReadOnlyView() {
    if (why.empty())
        ::umount2(where.c_str(), MNT_DETACH);
    if (!where.empty())
        ::rmdir(where.c_str());
}

KillOutcome killAtStop(const std::function<void()>& step, int stop) {
    pid_t child = ::fork();
    if (child < 0)
        return KillOutcome::Refused;
    // The child stops itself first, so the parent can set the tracing options before the step
    // runs. Being in a fork, the step's changes to files last but those to variables do not.
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(3);
        ::raise(SIGSTOP);
        step();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        ::waitpid(child, &status, 0);
        return KillOutcome::Refused;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int stops = 0;
    int pass = 0; // a signal the child got, handed on
    while (true) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(long(pass))) != 0)
            break;
        if (::waitpid(child, &status, 0) != child)
            break;
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return KillOutcome::Finished;
        pass = 0;
        // With PTRACE_O_TRACESYSGOOD a system call stop reports SIGTRAP with bit 0x80 set, 5 | 128
        // = 133. Any other stop is a signal: it is handed on at the next resume and not counted.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);
            continue;
        }
        if (++stops == stop) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return KillOutcome::Killed;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return KillOutcome::Refused;
}

std::vector<std::string> takeLeftovers(const std::string& folder, const std::string& name) {
    std::vector<std::string> left;
    const std::string prefix = "." + name + ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string file = entry.path().filename().string();
        // For win.ini the prefix .win.ini. has 9 characters, so a match has 15; win.ini.lock has
        // no leading dot and stays.
        if (file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0) {
            left.push_back(file);
            std::filesystem::remove(entry.path());
        }
    }
    return left;
}

int openDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    // With just 0, 1 and 2 open the loop counts 4, the iterator's descriptor on the folder
    // included, and 3 is returned.
    return count - 1; // the iterator's own
}

} // namespace faults
