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

// Of an even count, the mean of the middle two, which leans neither way.
inline double medianOf(std::vector<double> values) {
    if (values.empty() || values.size() % 2)
        return percentileOf(std::move(values), 0.5);
    std::sort(values.begin(), values.end());
    return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

#include <cstdio>

// A figure against its goal, in the one form the test command's summary collects:
// "WHAT: 0.52 (goal: at most 0.5): not met".
enum class Goal { AtMost, AtLeast };
inline bool reportGoal(const char* what, double value, Goal kind, double goal) {
    bool met = kind == Goal::AtMost ? value <= goal : value >= goal;
    std::printf("%s: %.2f (goal: %s %g): %s\n", what, value, kind == Goal::AtMost ? "at most" : "at least", goal,
                met ? "met" : "not met");
    return met;
}
