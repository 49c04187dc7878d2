// Icon images to RGBA pixels, the image of a file or library picked for a size, and the
// thumbnail's whole-factor scaling.
#include "thumbnail.h"

#include "color_table.h"
#include "icon_format.h"
#include "png_codec.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace thumbnail {
namespace {

// The size of a BITMAPINFOHEADER, the smallest header decodeImage accepts.
constexpr std::size_t kBitmapHeader = 40;
constexpr std::size_t kLargestHeader = 124; // BITMAPV5HEADER
// An image of 256 x 256 at 32 bits with its mask is 270 KiB; nothing an icon holds is larger.
constexpr std::uint32_t kLargestImageBytes = 1u << 20;
// How many of a file's images are tried, nearest first, before it counts as unreadable.
constexpr std::size_t kImagesTried = 4;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The palette the browser's 16- and 8-colour save templates write, dark grey at 7 and light grey at 8.
bool isSaveTemplatePalette(ByteView palette) {
    constexpr std::size_t at = kIconDirSize + kIconEntrySize + kBitmapHeader;
    return palette.fits(0, 64) && std::memcmp(palette.bytes.data(), Color16Template + at, 64) == 0;
}

// Does no range check: x and y must lie inside the picture, and rgba must already have its full
// size.
void put(Picture& p, int x, int y, COLORREF rgb, std::uint8_t alpha) {
    std::uint8_t* px = &p.rgba[4 * (std::size_t(y) * std::size_t(p.width) + std::size_t(x))];
    px[0] = std::uint8_t(rgb); // COLORREF is 0x00BBGGRR
    px[1] = std::uint8_t(rgb >> 8);
    px[2] = std::uint8_t(rgb >> 16);
    px[3] = alpha;
}

int sideOf(std::uint8_t field) { return field ? field : 256; } // 0 stands for 256

} // namespace

// Takes one image as an icon stores it, either a whole PNG or a bitmap header followed by palette,
// colour rows and mask rows. Sizes are checked before the pixels are allocated, and a refused
// image gives an empty Picture, on which iconPicture goes on to the next. `entryColorCount`
// matters only for a save template's palette.
Picture decodeImage(ByteView image, std::uint8_t entryColorCount) {
    if (image.fits(0, 8) && std::memcmp(image.bytes.data(), kPngSignature, 8) == 0)
        return decodePng(image.bytes);
    const std::uint32_t headerSize = image.u32(0);
    if (headerSize < kBitmapHeader || headerSize > kLargestHeader || !image.fits(0, headerSize))
        return {};
    const std::int32_t width = image.s32(4), doubledHeight = image.s32(8);
    const unsigned bits = image.u16(14);
    const std::uint32_t compression = image.u32(16), used = image.u32(32);
    // A header height of 64 means 32 rows. A negative height, which marks rows stored top first,
    // fails the range check below.
    const int height = doubledHeight / 2; // XOR bits above, AND bits below
    if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide || compression != 0)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return {};
    // A 4-bit image with `used` 10 has 10 entries; with 0, or with 16 or more, it has the full 16.
    const std::size_t paletteCount = bits > 8 ? 0 : used && used < (1u << bits) ? used : (1u << bits);
    // Rows are padded to 4 bytes: 17 pixels at 24 bits are 51 bytes and take 52.
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
    // For 32 x 32 at 4 bits with a 40-byte header, the colours start at 40 + 64 = 104 and the mask
    // at 104 + 16 * 32 = 616.
    const std::size_t xorAt = headerSize + 4 * paletteCount, maskAt = xorAt + stride * std::size_t(height);
    if (!image.fits(xorAt, stride * std::size_t(height)))
        return {};
    // A file without its AND bits, as some writers leave them out, is opaque.
    const bool hasMask = image.fits(maskAt, maskStride * std::size_t(height));

    ByteView palette = image.sub(headerSize, 4 * paletteCount);
    const bool asBrowser = bits == 4 && paletteCount == 16 && isSaveTemplatePalette(palette);
    COLORREF colors[256] = {};
    // The file stores each entry as blue, green, red and an unused byte.
    for (std::size_t i = 0; i < paletteCount; ++i)
        colors[i] = RGB(palette.u8(4 * i + 2), palette.u8(4 * i + 1), palette.u8(4 * i));
    // A save template's palette gives way to the program's own ColorTable, by index. When the
    // directory entry says 8 colours, the index first goes through EightColorRemap.
    if (asBrowser) {
        FillColorTable();
        for (std::size_t i = 0; i < 16; ++i)
            colors[i] = ColorTable[entryColorCount == 8 ? EightColorRemap(BYTE(i)) : i];
    }

    Picture p{width, height, std::vector<std::uint8_t>(4 * std::size_t(width) * std::size_t(height))};
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = xorAt + stride * std::size_t(height - 1 - y); // bottom row first
        for (int x = 0; x < width; ++x) {
            COLORREF rgb = 0;
            std::uint8_t alpha = 255;
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                // The leftmost pixel is in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shifted by 8 - 4 - 4 = 0, the low half.
                const unsigned index = (image.u8(row + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A short palette can leave indices without an entry; they show black.
                rgb = index < paletteCount ? colors[index] : 0;
            } else {
                const std::size_t at = row + std::size_t(x) * (bits / 8);
                rgb = RGB(image.u8(at + 2), image.u8(at + 1), image.u8(at));
                if (bits == 32) {
                    alpha = image.u8(at + 3);
                    anyAlpha = anyAlpha || alpha;
                }
            }
            put(p, x, y, rgb, alpha);
        }
    }
    // The AND bits are the transparency, unless the image has an alpha channel of its own.
    if (hasMask && !anyAlpha)
        for (int y = 0; y < height; ++y) {
            // Mask rows are stored bottom first too, one bit a pixel. For x = 10 the bit is in
            // byte 1, shifted by 5; a set bit clears the alpha and leaves the colour.
            const std::size_t row = maskAt + maskStride * std::size_t(height - 1 - y);
            for (int x = 0; x < width; ++x)
                if ((image.u8(row + std::size_t(x) / 8) >> (7 - x % 8)) & 1)
                    p.rgba[4 * (std::size_t(y) * std::size_t(width) + std::size_t(x)) + 3] = 0;
        }
    return p;
}

// Reads the directory of an icon (type 1) or cursor (type 2) file, sorts its entries by how well
// they suit `size`, and returns the first that decodes. The result keeps its own size; scaling is
// left to `fitted`.
Picture iconPicture(exe::LibrarySource& source, int size) {
    ByteView head = source.view(0, kIconDirSize);
    const std::uint16_t type = head.u16(2), count = head.u16(4);
    if (!head.fits(0, kIconDirSize) || head.u16(0) != 0 || (type != 1 && type != 2) || count == 0)
        return {};
    struct Entry {
        std::uint8_t width, height, colorCount;
        std::uint32_t bits, bytes, offset;
    };
    std::vector<Entry> entries;
    // A file cut short in its directory keeps the entries it holds whole.
    for (std::size_t i = 0; i < count; ++i) {
        ByteView e = source.view(kIconDirSize + kIconEntrySize * i, kIconEntrySize);
        if (!e.fits(0, kIconEntrySize))
            break;
        // A cursor's planes and bit count are its hot spot: its colours are only in its header.
        const std::uint32_t bits = type == 1 ? std::uint32_t(std::max<unsigned>(e.u16(4), 1) * e.u16(6)) : 0;
        entries.push_back({e.u8(0), e.u8(1), e.u8(2), bits, e.u32(8), e.u32(12)});
    }
    auto distance = [size](const Entry& e) { return std::abs(sideOf(e.width) - size) + std::abs(sideOf(e.height) - size); };
    // The cap at 32 keeps a nonsense bit count from shifting too far, and 2^32 colours need the
    // 64-bit type.
    auto colours = [](const Entry& e) { return e.bits ? std::uint64_t(1) << std::min<std::uint32_t>(e.bits, 32) : e.colorCount; };
    // For size 40, images of 32 x 32 and 48 x 48 are both 16 away, so the one with more colours
    // goes first. Full ties keep the file's order.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return distance(a) != distance(b) ? distance(a) < distance(b) : colours(a) > colours(b);
    });
    std::size_t tried = 0;
    for (const Entry& e : entries) {
        // Entries skipped here do not count as tried.
        if (e.bytes == 0 || e.bytes > kLargestImageBytes)
            continue;
        if (++tried > kImagesTried)
            break;
        Picture p = decodeImage(source.view(e.offset, e.bytes), e.colorCount);
        if (!p.empty())
            return p;
    }
    return {};
}

Picture libraryPicture(exe::LibrarySource& source) {
    std::vector<exe::IconGroup> groups = exe::readIconGroups(source);
    if (groups.empty())
        return {};
    // Only the first group is used. nearestImageFile is asked when vgaIconFile gives nothing, and
    // either result is read as an icon file by iconPicture.
    std::vector<std::uint8_t> file = exe::vgaIconFile(source, groups.front());
    if (file.empty())
        file = exe::nearestImageFile(source, groups.front());
    exe::MemorySource icon(file);
    // The size asked for is 32 whatever the thumbnail's size; thumbnailOf scales the result.
    return iconPicture(icon, 32);
}

// Enlarges by repeating pixels and shrinks by averaging blocks, by a whole factor either way, so
// the longer side may end below `size` but never above it.
Picture fitted(const Picture& picture, int size) {
    const int side = std::max(picture.width, picture.height);
    if (picture.empty() || size < 1)
        return {};
    if (side <= size) {
        // A 48-pixel side in 128 gives k = 2 and 96 pixels. The check for an empty picture above
        // also keeps `side` from being 0 here.
        const int k = size / side;
        Picture out{picture.width * k, picture.height * k, {}};
        out.rgba.resize(4 * std::size_t(out.width) * std::size_t(out.height));
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                std::memcpy(&out.rgba[4 * (std::size_t(y) * std::size_t(out.width) + std::size_t(x))],
                            &picture.rgba[4 * (std::size_t(y / k) * std::size_t(picture.width) + std::size_t(x / k))], 4);
        return out;
    }
    // Each pixel the mean of the d x d block it stands for, weighted by opacity.
    const int d = (side + size - 1) / size;
    // A side shorter than d still gets one pixel, and the std::min bounds below then cut its block
    // short.
    Picture out{std::max(1, picture.width / d), std::max(1, picture.height / d), {}};
    out.rgba.resize(4 * std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            std::uint64_t sum[4] = {};
            unsigned n = 0;
            for (int sy = y * d; sy < std::min(picture.height, (y + 1) * d); ++sy)
                for (int sx = x * d; sx < std::min(picture.width, (x + 1) * d); ++sx, ++n) {
                    const std::uint8_t* px = &picture.rgba[4 * (std::size_t(sy) * std::size_t(picture.width) + std::size_t(sx))];
                    // Transparent pixels add no colour. One opaque red pixel among three clear
                    // ones gives full red with alpha (255 + 2) / 4 = 64, not a darkened red.
                    for (int c = 0; c < 3; ++c)
                        sum[c] += std::uint64_t(px[c]) * px[3];
                    sum[3] += px[3];
                }
            std::uint8_t* px = &out.rgba[4 * (std::size_t(y) * std::size_t(out.width) + std::size_t(x))];
            // Half the divisor is added to round to nearest; a wholly transparent block would
            // divide by 0 and becomes black.
            for (int c = 0; c < 3; ++c)
                px[c] = sum[3] ? std::uint8_t((sum[c] + sum[3] / 2) / sum[3]) : 0;
            px[3] = n ? std::uint8_t((sum[3] + n / 2) / n) : 0;
        }
    return out;
}

// The first two bytes choose the reader. Anything but a library goes to iconPicture, whose header
// check refuses what is no icon or cursor; an empty picture passes through `fitted` as empty.
Picture thumbnailOf(exe::LibrarySource& source, int size) {
    ByteView magic = source.view(0, 2);
    const bool library = magic.u16(0) == 0x5A4D; // "MZ"
    return fitted(library ? libraryPicture(source) : iconPicture(source, size), size);
}

} // namespace thumbnail
