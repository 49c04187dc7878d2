// The converter's options: what the user asked for, or a usage error saying what is wrong.
#pragma once

#include "icon_conversion.h"

#include <string>
#include <vector>

namespace convert {

constexpr int kUsageError = 2;
constexpr int kDefaultTimeLimit = 120; // seconds a picture may take; the largest take two

extern const char kUsage[];
extern const char kHelp[];

struct Options {
    IconKind kind;
    std::string output, outDir;
    std::vector<std::string> inputs;
    // The folder under outDir of each input's icon, for the pictures of a folder taken with -r;
    // empty when every icon goes into outDir itself.
    std::vector<std::string> within;
    unsigned jobs = 0; // 0: one a core
    int timeLimit = kDefaultTimeLimit;
    bool help = false, verbose = false, quiet = false, recursive = false;
};
struct UsageError {
    std::string message;
};
// The options of `argv` (a first argument "--convert" skipped): the names of --files-from read,
// folders taken with -r expanded to their pictures, libraries to their groups.
Options parseOptions(int argc, char** argv);

} // namespace convert
