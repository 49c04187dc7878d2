// Traced kills and descriptor counts for the fault tests.
#include "fault_rig.h"

#include <filesystem>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace faults {

// Forks a child that asks to be traced and stops itself, so the parent can set its options before
// the step begins. The parent then resumes it from one system call stop to the next, counting,
// until the chosen stop or the child's end.
KillOutcome killAtStop(const std::function<void()>& step, int stop) {
    pid_t child = ::fork();
    if (child < 0)
        return KillOutcome::Refused;
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(3);
        ::raise(SIGSTOP);
        // Runs on the child's copy of memory, so the caller sees only what the step did outside
        // it, such as to files.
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
        // Cleared so that a signal is delivered once, not again at each later resume.
        pass = 0;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops, which tells them from a real
        // SIGTRAP; other stops are not counted.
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
        // For "win.ini" the prefix ".win.ini." has 9 characters, so only names of 15 match and
        // "win.ini.lock" stays.
        if (file.size() == prefix.size() + 6 && file.compare(0, prefix.size(), prefix) == 0) {
            left.push_back(file);
            std::filesystem::remove(entry.path());
        }
    }
    return left;
}

// With descriptors 0, 1 and 2 open, the listing shows four entries and the result is 3.
int openDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count - 1; // the iterator's own
}

} // namespace faults
