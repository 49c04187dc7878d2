// Readings of folders kept for the listings that follow at once, and read ahead or in stretches
// where that is faster; the DOS layer's listing reads every folder through them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace dos {

// The entries of `kinds` in the host folder `folder`, handed to `visit` in the folder's own order,
// or in that of a sorted list where a kept reading serves it; `expect` is told first how many.
void visitFolder(const std::string& folder, unsigned kinds, const std::function<void(std::string_view, bool)>& visit,
                 const std::function<void(std::size_t)>& expect);

} // namespace dos
