// The command line. Plain C++ and POSIX: it runs before any Qt object exists, so that --help works
// without a display.
#include "launch_options.h"

#include "dos_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#ifndef GLYPHWELL_VERSION
#error "the build names the version"
#endif

namespace commandline {
namespace {

constexpr int kWrongUse = 2;

std::span<const Option> extraOptions; // the program's own, for this run
std::string namedFile;                // the FILE named, in the folder entered
void printUsage(std::FILE* to);
int printHelp(Arguments) {
    printUsage(stdout);
    return 0;
}
int printVersion(Arguments) {
    std::printf("Glyphwell %s\n", GLYPHWELL_VERSION);
    return 0;
}

// One line an option; the first option named on the command line takes the rest of it.
constexpr Option kOptions[] = {
    {"--help", "", "print this help and exit", printHelp},
    {"--version", "", "print the version and exit", printVersion},
};

void printUsage(std::FILE* to) {
    std::fputs("Usage: glyphwell [FOLDER | FILE]\n"
               "       glyphwell OPTION\n"
               "Opens the icon browser on the icon files (*.ic?) of FOLDER, or of the folder it is\n"
               "started in; on FILE, on its folder with FILE shown.\n\nOptions:\n",
               to);
    auto left = [](const Option& o) {
        return std::string(o.name) + (o.arguments.empty() ? "" : " ") + std::string(o.arguments);
    };
    std::size_t column = 0;
    for (std::span<const Option> options : {std::span<const Option>(kOptions), extraOptions})
        for (const Option& o : options)
            column = std::max(column, left(o).size());
    for (std::span<const Option> options : {std::span<const Option>(kOptions), extraOptions})
        for (const Option& o : options)
            std::fprintf(to, "  %-*s  %.*s\n", int(column), left(o).c_str(), int(o.help.size()), o.help.data());
}

int wrongUse(const std::string& problem) {
    std::fprintf(stderr, "glyphwell: %s\n", problem.c_str());
    printUsage(stderr);
    return kWrongUse;
}

const Option* optionNamed(std::string_view name) {
    for (std::span<const Option> options : {std::span<const Option>(kOptions), extraOptions})
        for (const Option& o : options)
            if (o.name == name)
                return &o;
    return nullptr;
}

// A name as a terminal shows it on one line: control bytes escaped.
std::string printable(std::string_view name) {
    std::string shown;
    for (unsigned char c : name) {
        char escape[8];
        if (c == '\n' || c == '\t' || c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x%02X", c);
            shown += escape;
        } else {
            shown += char(c);
        }
    }
    return shown;
}

// The browser opens on the process's current folder, so a named one becomes that; a named file
// makes its folder current and is shown once the browser is open. A file that no list can hold
// is said so, and the browser opens on its folder.
std::optional<int> enterFolderOf(const char* named) {
    std::string folder = named, file;
    struct stat s;
    const char* problem = nullptr;
    if (::stat(named, &s) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISREG(s.st_mode)) {
        std::size_t slash = folder.rfind('/');
        file = slash == std::string::npos ? folder : folder.substr(slash + 1);
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    } else if (!S_ISDIR(s.st_mode)) {
        problem = "neither a folder nor a file";
    }
    if (!problem && ::chdir(folder.c_str()) != 0)
        problem = std::strerror(errno);
    if (!problem) {
        if (std::string why = dos::whyNotListed(file); !file.empty() && !why.empty()) {
            std::fprintf(stderr, "glyphwell: %s: not shown: %s\n", printable(named).c_str(), why.c_str());
            file.clear();
        }
        namedFile = file;
        return std::nullopt;
    }
    std::fprintf(stderr, "glyphwell: %s: %s\n", printable(named).c_str(), problem);
    return kWrongUse;
}

} // namespace

const std::string& fileToShow() { return namedFile; }

std::optional<int> handleCommandLine(int argc, char** argv, std::span<const Option> programOptions) {
    extraOptions = programOptions;
    const Arguments arguments(argv + 1, argc > 0 ? std::size_t(argc - 1) : 0);
    const char* folder = nullptr;
    bool onlyNames = false; // after "--", a name that starts with "-" is a folder too
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view a = arguments[i];
        if (!onlyNames && a == "--") {
            onlyNames = true;
        } else if (!onlyNames && a.size() > 1 && a.front() == '-') {
            const Option* option = optionNamed(a);
            if (!option)
                return wrongUse("unknown option " + std::string(a));
            return option->run(arguments.subspan(i + 1));
        } else if (folder) {
            return wrongUse("more than one folder or file named");
        } else {
            folder = arguments[i];
        }
    }
    if (folder)
        if (std::optional<int> failed = enterFolderOf(folder))
            return failed;
    return std::nullopt;
}

} // namespace commandline
