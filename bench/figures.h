// The figures the benchmarks print of a run of timings.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The value below which `fraction` of them lie (0.5: the median; 0.99: the 99th percentile).
inline double percentileOf(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t at = std::min(values.size() - 1, std::size_t(fraction * double(values.size())));
    return values[at];
}

inline double medianOf(std::vector<double> values) { return percentileOf(std::move(values), 0.5); }
