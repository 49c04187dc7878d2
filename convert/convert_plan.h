// The converter's jobs: each input with the icon it makes, planned before any is converted.
#pragma once

#include "convert_options.h"

#include <string>
#include <vector>

namespace convert {

struct Job {
    std::string input;
    std::string output; // as the user will read it; "-" is standard output
    std::string refused; // why it is not converted at all, when not empty
    bool absent = true;  // no file had the icon's name when planned
};
// One job an input, each refused that is a folder, would replace an input or write another's
// icon; a stat of each input, and of the icons' names only where they may be there.
std::vector<Job> planJobs(const Options& o);

} // namespace convert
