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

// The picture `path` names ("-": standard input), at the size it takes in an icon of `iconWidth`
// x `iconHeight` (see placePicture), scaled by area averaging (see AreaAverage); a vector picture
// (SVG) is drawn at that size. The name is bytes: it is opened as it is, never decoded. Only
// regular files are read, so a FIFO or a device never blocks the caller. A picture is decoded
// scaled where its format allows; one that would still take more pixels than a worker should
// hold is refused ("too large to convert (W x H)"), and any allocation that fails gives "not
// enough memory", never a part of a picture.
PictureRead readPicture(const std::string& path, int iconWidth, int iconHeight, bool fit);
