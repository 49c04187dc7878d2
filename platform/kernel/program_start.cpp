// WinExec over fork and exec: the command line is split into a program and its arguments here,
// never by a shell, and the program runs detached in the current directory.
#include "windows.h"

#include "ascii_case.h"
#include "command_words.h"
#include "dos_drives.h"
#include "dos_libraries.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// What Windows 3.0 returns when a program cannot be started; anything above 31 is a start.
constexpr WORD kStarted = 33;
constexpr WORD kFileNotFound = 2;
constexpr WORD kNoMemory = 8;
constexpr WORD kInvalidProgram = 11;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Where `name` runs from: a DOS path (with a drive or a backslash) through the drive table, a
// host path (with a slash) as it stands, a bare name through PATH.
std::optional<std::string> locate(const std::string& name) {
    bool dosPath = name.find('\\') != std::string::npos || name.find(':') != std::string::npos;
    if (dosPath || name.find('/') != std::string::npos) {
        std::string path = dosPath ? dos::hostPathOf(name.c_str()) : name;
        if (!path.empty() && isExecutableFile(path))
            return path;
        return std::nullopt;
    }
    const char* searchPath = std::getenv("PATH");
    std::string folders = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (true) {
        std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (isExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            return std::nullopt;
        start = end + 1;
    }
}

bool endsWithExe(const std::string& name) {
    if (name.size() < 4)
        return false;
    return host::sameIgnoringCase(std::string_view(name).substr(name.size() - 4), ".exe");
}

WORD errorOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kFileNotFound;
    case ENOMEM:
    case EAGAIN:
        return kNoMemory;
    default:
        return kInvalidProgram;
    }
}

void writeError(int pipe, int error) {
    while (::write(pipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

} // namespace

namespace kernel {

std::vector<std::string> splitCommandLine(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (isBlank(*p))
            ++p;
        if (!*p)
            break;
        std::string word;
        bool quoted = false;
        for (; *p && (quoted || !isBlank(*p)); ++p) {
            if (*p != '"') {
                word += *p;
            } else if (!quoted) {
                quoted = true;
            } else if (p[1] == '"') {
                word += '"';
                ++p;
            } else {
                quoted = false;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace kernel

WORD WinExec(const char* commandLine, int) {
    std::vector<std::string> words = kernel::splitCommandLine(commandLine ? commandLine : "");
    if (words.empty() || words[0].empty())
        return kFileNotFound;
    std::optional<std::string> program = locate(words[0]);
    if (!program && endsWithExe(words[0])) {
        words[0].resize(words[0].size() - 4); // the DOS habit of naming programs with .exe
        program = locate(words[0]);
    }
    if (!program)
        return kFileNotFound;
    if (words[0].find_first_of("\\:") != std::string::npos)
        words[0] = *program; // the program sees the name it runs under, not a DOS path
    // A program cannot open an icon library's entry: it gets a copy of it in the cache instead.
    for (std::size_t i = 1; i < words.size(); ++i)
        if (std::string copy = dos::cachedCopyOfLibraryEntry(dos::hostPathOf(words[i].c_str())); !copy.empty())
            words[i] = copy;

    // Everything the children need is made before fork: after it only async-signal-safe calls.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return kNoMemory;

    // Fork twice: the middle child ends at once and is reaped here, so the program that runs is
    // nobody's child of ours and leaves no zombie; exec failures come back through the pipe.
    pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return kNoMemory;
    }
    if (middle == 0) {
        ::close(report[0]);
        pid_t child = ::fork();
        if (child < 0) {
            writeError(report[1], errno);
            ::_exit(127);
        }
        if (child == 0) {
            ::setsid(); // its own session: a signal to the program's terminal is not the editor's
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            for (int s = 1; s < NSIG; ++s)
                ::sigaction(s, &byDefault, nullptr);
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); // the program's own files stay its own
            ::execve(program->c_str(), argv.data(), environ);
            writeError(report[1], errno);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == ssize_t(sizeof error) ? errorOf(error) : kStarted;
}
