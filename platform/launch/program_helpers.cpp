// Finds a helper from the program's own place (bin/ and libexec/glyphwell/, installed and in the
// build alike) and starts it in place of the program, with the same process id.
#include "program_helpers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef GLYPHWELL_HELPERS_FROM_BIN
#error "the build names where the helpers are"
#endif

namespace commandline {

int runHelper(const char* name, const char* argv0, std::span<char* const> arguments) {
    char self[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path;
    if (length > 0) {
        path.assign(self, std::size_t(length));
        path = path.substr(0, path.rfind('/') + 1) + GLYPHWELL_HELPERS_FROM_BIN "/" + name;
        std::vector<char*> argv{const_cast<char*>(argv0)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
    }
    std::fprintf(stderr, "glyphwell: cannot start %s: %s\n", path.empty() ? name : path.c_str(), std::strerror(errno));
    return 1;
}

} // namespace commandline
