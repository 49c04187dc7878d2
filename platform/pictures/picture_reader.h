// Reads a picture file in any format Qt reads into straight (not premultiplied) ARGB pixels,
// already scaled to the size it takes in an icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb; // 0xAARRGGBB, top row first
};

struct PictureRead {
    bool ok = false;
    Picture picture;
    std::string error;    // why it could not be read, when not ok
    std::string warnings; // what the decoder said about a picture it read, one line each
};

// The most pixels a picture may have (1,073,741,824: 32768 x 32768, far beyond any screen or
// camera); PNG, JPEG, SVG, WebP and TIFF of any size within it are read in bounded memory.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 30;

// The picture `path` names ("-": standard input), at the size it takes in an icon of `iconWidth`
// x `iconHeight` (see placePicture), scaled by area averaging (see AreaAverage); a vector picture
// (SVG) is drawn at that size. The name is bytes: it is opened as it is, never decoded. Only
// regular files are read, so a FIFO or a device never blocks the caller. A PNG, JPEG, SVG,
// WebP or TIFF is decoded a few rows at a time into the average (a JPEG scaled by its DCT), so
// its memory is that of the icon and a few rows; one over kMaxPixels is refused ("too large to
// convert (W x H, over 2^30 pixels)"). Other formats are decoded whole by Qt, within 40 MiB. Any
// allocation that fails gives "not enough memory", never a part of a picture.
PictureRead readPicture(const std::string& path, int iconWidth, int iconHeight, bool fit);
