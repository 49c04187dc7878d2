// What a thumbnail of a test icon must hold, and the thumbnailer run as a file manager runs it.
#pragma once

#include "library_fixtures.h"
#include "thumbnail.h"

#include <string>
#include <vector>

// An icon file exactly as the browser's Save writes it: the template of its colour count and
// height, XOR bits of `pixels` (colour values, top row first) and AND bits set where `masked`.
Bytes savedIcon(int colours, int height, const std::vector<int>& pixels, const std::vector<bool>& masked = {});

// The RGBA a thumbnail shows for one image: its palette's colours (the colour table's for the save
// templates' palette, as the browser shows them), alpha 0 where its mask is set, enlarged k times.
thumbnail::Picture expectedPicture(const FixtureImage& image, int k);

// Opaque pixels of `rgb` (0x00RRGGBB, top row first).
thumbnail::Picture opaquePicture(const std::vector<std::uint32_t>& rgb, int width, int height);

// The image of sample group `group` a thumbnail shows: its VGA image, else the one nearest 32 x 32.
const FixtureImage& shownImage(const SampleGroup& group);

// The first group of a library as the reader lists it, found among the sample groups.
const SampleGroup& firstGroupOf(const std::string& libraryPath, const std::string& samplesDir);

// A PNG file's pixels, and its text chunks' keys and values.
struct PngFile {
    thumbnail::Picture picture;
    std::vector<std::pair<std::string, std::string>> text;
};
PngFile readPngFile(const std::string& path);

// The first differing pixel, "" when `got` is `want`.
std::string firstDifference(const thumbnail::Picture& got, const thumbnail::Picture& want);
