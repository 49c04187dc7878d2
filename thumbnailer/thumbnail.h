// Thumbnails of classic icon files and of the icons inside Windows programs and libraries, as
// plain RGBA pixels: no Qt, no display, every byte read through a bounded source.
#pragma once

#include "icon_library.h"

#include <cstdint>
#include <vector>

namespace thumbnail {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool empty() const { return width == 0 || height == 0; }
};

// The largest side an image of an icon may have (256 is the format's own limit).
constexpr int kLargestSide = 256;

// One image of an icon file (header, palette, XOR and AND bits; or a PNG), in the colours it
// means: its own palette, except the palette of the browser's save templates, whose greys are
// swapped, which shows as the browser shows it. The mask is transparency. Empty when it is not one.
Picture decodeImage(ByteView image, std::uint8_t entryColorCount);

// The image of an icon or cursor file nearest `size`, decoded; empty when it is not one.
Picture iconPicture(exe::LibrarySource& source, int size);

// The icon a Windows shell shows for a library (its first group), its image picked as the
// browser picks: the VGA image, else the one nearest 32 x 32. Empty when it holds none.
Picture libraryPicture(exe::LibrarySource& source);

// Enlarged by the largest whole factor that fits `size`, or reduced by the smallest whole one.
Picture fitted(const Picture& picture, int size);

// The thumbnail of whatever `source` holds (an icon, a cursor or a library), told by its contents.
Picture thumbnailOf(exe::LibrarySource& source, int size);

} // namespace thumbnail
