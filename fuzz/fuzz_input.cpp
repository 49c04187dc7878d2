// The one way a fuzz target reports a broken property.
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

} // namespace fuzzing
