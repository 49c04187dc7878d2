// Reads a picture file in any format Qt reads into straight (not premultiplied) ARGB pixels.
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
    std::string error; // why it could not be read, when not ok
};

// A vector picture (SVG) has no pixels of its own: it is drawn at the size it takes in an icon of
// `iconWidth` x `iconHeight` (see placePicture), so that scaling it to the icon leaves it as it is.
PictureRead readPicture(const std::string& path, int iconWidth, int iconHeight, bool fit);
