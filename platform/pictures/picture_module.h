// Between the picture reader and its modules, which the converter loads only for a picture that
// needs one, so that a PNG is read without loading Qt or librsvg's libraries.
#pragma once

#include "picture_reader.h"

#include <string>

// The most a worker's decoder may hold of one picture, so that a worker stays within 64 MiB: a 4K
// colour background (3840 x 2160 at four bytes a pixel, 32 MiB), a grey scan of 6000 x 6000, and
// anything a JPEG can be decoded scaled to. Qt's own bound on one image's bytes is the same.
inline constexpr int kAllocationLimitMiB = 40;

// A picture to read: an open regular file (which the reader closes), or bytes read already.
struct PictureSource {
    int fd = -1;
    const std::string* bytes = nullptr; // when fd is -1
    const std::string* path = nullptr;  // as given, for a format known only by its suffix
};

// The module's one entry, looked up by this name.
#define GLYPHWELL_QT_READER "glyphwellReadPictureWithQt"
extern "C" void glyphwellReadPictureWithQt(const PictureSource* source, int iconWidth, int iconHeight, bool fit,
                                           PictureRead* read);

// The SVG module's one entry: `bytes` drawn by librsvg at the size it takes in the icon.
#define GLYPHWELL_SVG_DRAWER "glyphwellDrawSvg"
extern "C" void glyphwellDrawSvg(const std::string* bytes, int iconWidth, int iconHeight, bool fit, PictureRead* read);
