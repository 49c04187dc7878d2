// The decoders of platform/pictures, each through its format's own library, and what they share:
// the input, a picture's failure, and the pixel bound.
#pragma once

#include "picture_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

// A picture's bytes: an open regular file read from its start, or bytes read already.
struct PictureInput {
    int fd = -1;
    const std::string* bytes = nullptr; // when fd is -1
    std::size_t at = 0;                 // in `bytes`
    // Up to `n` bytes; 0 at the end, -1 when the file cannot be read (errno says why).
    ssize_t read(void* to, std::size_t n);
};

PictureRead pictureFailure(std::string reason);
// The refusal of a picture of more than kMaxPixels, or of a side no decoder takes.
PictureRead tooLargeToConvert(std::uint64_t width, std::uint64_t height);
bool overPixelLimit(std::uint64_t width, std::uint64_t height);

// Each reads the picture at the size it takes in the icon (see readPicture), in memory bounded
// by that size and the picture's width, never by its area.
PictureRead readPng(PictureInput& input, int iconWidth, int iconHeight, bool fit);
PictureRead readJpeg(PictureInput& input, int iconWidth, int iconHeight, bool fit);
PictureRead readWebp(PictureInput& input, int iconWidth, int iconHeight, bool fit);
PictureRead readTiff(PictureInput& input, int iconWidth, int iconHeight, bool fit);
