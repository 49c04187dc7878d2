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
    unsigned jobs = 0; // 0: one a core
    int timeLimit = kDefaultTimeLimit;
    bool help = false, verbose = false;
};
struct UsageError {
    std::string message;
};
// The options of `argv` (a first argument "--convert" skipped), libraries expanded to their groups.
Options parseOptions(int argc, char** argv);

} // namespace convert
