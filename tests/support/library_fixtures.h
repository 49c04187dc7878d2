// Icon libraries built for tests: NE files written here from the published NE layout (MZ stub,
// NE header, resource table of RT_ICON and RT_GROUP_ICON entries with its alignment shift), the
// images of their groups, and multi-image .ico files for the resource compiler that makes the PE ones.
#pragma once

#include "icon_fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

// One image as a group holds it: its bitmap (or PNG) bytes and its directory entry's fields.
struct FixtureImage {
    Bytes bits;
    BYTE width = 0, height = 0, colorCount = 0;
    WORD planes = 1, bitCount = 0;
};

struct FixtureGroup {
    std::string name; // empty: numbered by `id`
    WORD id = 0;
    std::vector<FixtureImage> images;
    std::size_t repeats = 1; // how many times over its entries name its images
};

// The image of a one-image icon file (makeIcon's, or a sample icon).
FixtureImage imageOfIcon(const Bytes& iconFile);
// An 8- or 32-bit bitmap image of `rgb` (0x00RRGGBB, top row first) with an empty mask.
FixtureImage deepImage(int bits, int width, int height, const std::vector<std::uint32_t>& rgb);
// `image`'s pixels as 0x00RRGGBB, top row first (1-, 4-, 8- and 32-bit bitmaps).
std::vector<std::uint32_t> pixelsOf(const FixtureImage& image);
// Its palette indices, top row first (1-, 4- and 8-bit bitmaps).
std::vector<int> indicesOf(const FixtureImage& image);
// The pixels resampled to another size, nearest pixel.
std::vector<std::uint32_t> resampled(const std::vector<std::uint32_t>& rgb, int width, int height, int toWidth, int toHeight);

// Where the generated NE file keeps its parts, for tests that damage them.
constexpr std::size_t kNeHeaderAt = 0x40;
constexpr std::size_t kNeResourceTableAt = 0x80; // the alignment shift; the first type at + 2

// An NE library of `groups`, their images numbered from 1 in order, resources aligned to 1 << shift.
// Images alike (bytes and fields) are one resource that each group names, and groups alike (their
// entries) one resource that each of their names points at.
Bytes makeNeLibrary(const std::vector<FixtureGroup>& groups, unsigned shift = 4);

// A PE library `name` (a .dll or, with `program`, an .exe) in `folder` of `groups` as a resource
// compiler lays it out, made by mingw-w64's windres and gcc with `otherResources` (lines of a .rc
// file, their files in `folder`) before the icons; empty when the tools are not installed
// (toolMissingFor says why).
std::string makePeLibrary(const std::string& folder, const std::string& name, const std::vector<FixtureGroup>& groups,
                          const std::string& otherResources = "", bool program = false);

// The icon groups icoutils' wrestool lists in `library`, as "NAME.ICO" and "N.ICO", in its order.
std::vector<std::string> wrestoolGroups(const std::string& library);

// A multi-image .ico file of `images`, as the resource compiler takes it.
Bytes makeIconFile(const std::vector<FixtureImage>& images);

// The one-image classic icon file that a group whose VGA image is `image` should read as.
Bytes classicFileOf(const FixtureImage& image);

// A PNG of `rgb` (0x00RRGGBB, top row first), opaque: the image of a group that only readers of
// any icon take.
Bytes makePng(int width, int height, const std::vector<std::uint32_t>& rgb);

// The groups of the test libraries, from the sample icons in `samplesDir`, in every combination a
// reader meets: each VGA kind alone, among other sizes and depths, and groups with none of them.
// Their names say which image a VGA display takes, if any.
struct SampleGroup {
    FixtureGroup group;
    int vgaImage; // the index of the image a VGA display takes, or -1
    int nearestImage; // the image nearest 32 x 32, for the others
};
std::vector<SampleGroup> sampleLibraryGroups(const std::string& samplesDir);

// The image a VGA display takes of the sample group `group` ("HOUSE", "7"), or its first image.
const FixtureImage& sampleImage(const std::string& samplesDir, const std::string& group);

// Why the build may lack the test library `name` (icons64.dll): the mingw-w64 tool that makes a PE
// one is not installed ("x86_64-w64-mingw32-windres is not installed"). Empty for an NE one, which
// the tests' own generator writes, and where the tools are installed: then it must be there.
std::string toolMissingFor(const std::string& name);

// Libraries laid out as resource compilers lay out larger ones, written into `folder`: many named
// groups (their names past the first KiB of names), many other resources before the icons, 500 and
// more groups, named and numbered mixed, one group resource of 65,535 entries that 400 groups share.
// Each group's images are made by `imageOf(its index)`. The file names made, the PE ones only where
// the tools are installed.
std::vector<std::string> makeLayoutLibraries(const std::string& folder);
// The VGA image of the layout libraries' `index`-th group.
FixtureImage layoutImage(std::size_t index);
