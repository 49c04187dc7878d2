// The one case fold of the program: ASCII letters only, as DOS and Windows 3.0 compare names.
// Other bytes pass unchanged whatever the locale says, so a name's bytes never depend on it.
#pragma once

#include <algorithm>
#include <string_view>

namespace host {

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The order of a sorted list: the lowered bytes decide; names that differ only in case keep the
// order of their bytes, so the order is total and does not depend on the order names came in.
constexpr bool lessInListOrder(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const auto la = static_cast<unsigned char>(asciiLower(a[i])), lb = static_cast<unsigned char>(asciiLower(b[i]));
        if (la != lb)
            return la < lb;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace host
