// PNG through libpng, from and to memory: the images some icons hold, and the thumbnail written.
#pragma once

#include "thumbnail.h"

#include <span>

namespace thumbnail {

// A PNG of at most kLargestSide a side as RGBA; empty for anything else.
Picture decodePng(std::span<const std::uint8_t> bytes);

// The picture as an 8-bit RGBA PNG; empty when libpng fails.
std::vector<std::uint8_t> encodePng(const Picture& picture);

} // namespace thumbnail
