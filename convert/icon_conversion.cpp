// Picture to icon the way Paste and Save do it: the picture is a true-colour bitmap stretched
// to the icon's size, each pixel becomes a display colour, and core packs and writes the bits.
#include "icon_conversion.h"

#include "color_table.h"
#include "display_palette.h"
#include "file_replacement.h"
#include "host_files.h"
#include "icon_writer.h"
#include "picture_geometry.h"
#include "picture_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// By the host's name as the user gave it: a name the converter makes is looked up nowhere, so
// a folder of thousands of new icons costs no search of the folder for each.
bool writeIconFile(const std::string& path, const std::vector<BYTE>& bytes) {
    if (bytes.empty()) {
        errno = EINVAL;
        return false;
    }
    host::FileReplacement replacement;
    if (!replacement.begin(path))
        return false;
    if (host::writeFully(replacement.fd(), bytes.data(), bytes.size()) != bytes.size()) {
        int why = errno;
        replacement.abandon();
        errno = why;
        return false;
    }
    return replacement.commit();
}

constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr int kIconWidth = 32;

// The display colours an icon of `colors` shows: 8-colour bits are shown black or bright (see
// EightColorRemap), 2-colour bits black or white.
std::uint16_t colorsShown(int colors) {
    if (colors == 2)
        return 1 << 0 | 1 << 15;
    if (colors == 8)
        return 1 << 0 | 0xFE00;
    return kAllDisplayColors;
}

const BYTE* templateOf(const IconKind& kind) {
    if (kind.colors == 2)
        return kind.height == 16 ? Mono32x16Template : Mono32x32Template;
    return kind.colors == 8 ? Color8Template : Color16Template;
}

// The icon's pixels: `picture` (at its placement's size) at `p`, `background` around it.
std::vector<COLORREF> placed(const Picture& picture, const std::vector<COLORREF>& pixels, const Placement& p,
                             int iconHeight, COLORREF background) {
    std::vector<COLORREF> out(std::size_t(kIconWidth * iconHeight), background);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            out[std::size_t((p.y + y) * kIconWidth + p.x + x)] = pixels[std::size_t(y * picture.width + x)];
    return out;
}

// Bytes 62 on of a 16- or 8-colour file: its palette, blue, green, red and a zero an entry.
constexpr std::size_t kPaletteOffset = kIconDirSize + kIconEntrySize + 40;

int channel(COLORREF c, int shift) { return int((c >> shift) & 0xFF); }

// Floyd-Steinberg over the shown colours: each pixel's error goes 7/16 right, 3/16 down left,
// 5/16 down and 1/16 down right.
std::vector<int> ditheredIndices(const std::vector<COLORREF>& pixels, int height, std::uint16_t allowed) {
    std::vector<int> indices(pixels.size());
    std::vector<std::array<int, 3>> error(std::size_t((kIconWidth + 2) * 2)); // this row and the next, x + 1
    auto row = [&](int y) { return error.data() + (y % 2) * (kIconWidth + 2); };
    for (int y = 0; y < height; ++y) {
        std::fill(row(y + 1), row(y + 1) + kIconWidth + 2, std::array<int, 3>{});
        for (int x = 0; x < kIconWidth; ++x) {
            COLORREF c = pixels[std::size_t(y * kIconWidth + x)];
            std::array<int, 3> want;
            for (int k = 0; k < 3; ++k)
                want[std::size_t(k)] = std::clamp(channel(c, 8 * k) + row(y)[x + 1][std::size_t(k)] / 16, 0, 255);
            int index = nearestDisplayIndex(RGB(BYTE(want[0]), BYTE(want[1]), BYTE(want[2])), allowed);
            indices[std::size_t(y * kIconWidth + x)] = index;
            for (int k = 0; k < 3; ++k) {
                int e = want[std::size_t(k)] - channel(kDisplayPalette[std::size_t(index)], 8 * k);
                row(y)[x + 2][std::size_t(k)] += 7 * e;
                row(y + 1)[x][std::size_t(k)] += 3 * e;
                row(y + 1)[x + 1][std::size_t(k)] += 5 * e;
                row(y + 1)[x + 2][std::size_t(k)] += e;
            }
        }
    }
    return indices;
}

// AND mask rows follow the XOR bits, bottom row first, a bit a pixel, 1 where transparent.
void setMaskBits(const std::vector<bool>& transparent, const ICONDIRENTRY& entry, BYTE* imageBits) {
    std::size_t at = XorBitsOffset(entry.bColorCount) + XorRowBytes(entry) * entry.bHeight;
    const int rowBytes = kIconWidth / 8;
    for (int row = entry.bHeight - 1; row >= 0; --row, at += std::size_t(rowBytes))
        for (int x = 0; x < kIconWidth; ++x)
            if (transparent[std::size_t(row * kIconWidth + x)])
                imageBits[at + std::size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
}

} // namespace

std::vector<BYTE> classicIconBytes(const Picture& source, const IconKind& kind, IconWorkspace& ws) {
    ws.iconDir = DecodeIconDir(std::span<const BYTE, kIconDirSize>(templateOf(kind), kIconDirSize));
    ws.iconEntry = DecodeIconEntry(std::span<const BYTE, kIconEntrySize>(templateOf(kind) + kIconDirSize, kIconEntrySize));
    const ICONDIRENTRY& entry = ws.iconEntry;
    const int height = entry.bHeight;
    Placement place = placePicture(source.width, source.height, kIconWidth, height, kind.fit);
    Picture scaled;
    if (source.width != place.width || source.height != place.height) {
        AreaAverage average(source.width, source.height, place.width, place.height);
        for (int y = 0; y < source.height; ++y)
            average.addRow(source.argb.data() + std::size_t(y) * std::size_t(source.width));
        scaled = {place.width, place.height, average.result()};
    }
    const Picture& picture = scaled.argb.empty() ? source : scaled;

    // Transparency shows the white page, as in a pasted picture; the mask keeps alpha apart.
    std::vector<COLORREF> colours(picture.argb.size()), alpha;
    for (std::size_t i = 0; i < picture.argb.size(); ++i) {
        std::uint32_t v = picture.argb[i], a = v >> 24;
        colours[i] = RGB(BYTE(overWhitePage((v >> 16) & 0xFF, a, false)), BYTE(overWhitePage((v >> 8) & 0xFF, a, false)),
                         BYTE(overWhitePage(v & 0xFF, a, false)));
    }
    std::vector<COLORREF> pixels = placed(picture, colours, place, height, kWhite);
    std::vector<bool> transparent(pixels.size(), false);
    if (kind.mask) {
        alpha.resize(picture.argb.size());
        std::transform(picture.argb.begin(), picture.argb.end(), alpha.begin(), [](std::uint32_t v) { return v >> 24; });
        std::vector<COLORREF> opacity = placed(picture, alpha, place, height, 0); // outside the picture: none
        for (std::size_t i = 0; i < opacity.size(); ++i)
            transparent[i] = opacity[i] < 128;
    }

    std::uint16_t allowed = colorsShown(kind.colors);
    std::vector<int> indices(pixels.size());
    if (kind.dither)
        indices = ditheredIndices(pixels, height, allowed);
    else
        // Runs of one colour (a flat area, the page around a fitted picture) are measured once.
        std::transform(pixels.begin(), pixels.end(), indices.begin(), [&, last = CLR_INVALID, index = 0](COLORREF c) mutable {
            if (c != last)
                index = nearestDisplayIndex(c, allowed), last = c;
            return index;
        });

    releaseWorkspace(ws);
    ws.workingBitmap = CreateCompatibleBitmap(nullptr, kIconWidth, height);
    ws.hasWorkingBitmap = 1;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, ws.workingBitmap);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < kIconWidth; ++x) {
            std::size_t i = std::size_t(y * kIconWidth + x);
            SetPixel(dc, x, y, transparent[i] ? kDisplayPalette[0] : kDisplayPalette[std::size_t(indices[i])]);
        }
    PackXorBits(dc, entry, ws.imageBits);
    DeleteDC(dc);
    if (kind.mask)
        setMaskBits(transparent, entry, ws.imageBits);
    std::vector<BYTE> bytes = IconFileBytes(entry, ws);
    // The template names index 7 dark grey and 8 light grey, the reverse of what is stored there;
    // every other reader believes the palette, so this one tells the truth.
    if (kind.colors != 2)
        for (std::size_t i = 0; i < 16; ++i) {
            COLORREF c = ColorTable[i];
            BYTE* entryBytes = bytes.data() + kPaletteOffset + 4 * i;
            entryBytes[0] = BYTE(c >> 16);
            entryBytes[1] = BYTE(c >> 8);
            entryBytes[2] = BYTE(c);
            entryBytes[3] = 0;
        }
    return bytes;
}

bool convertPicture(const Picture& picture, const IconKind& kind, IconWorkspace& ws, const std::string& path) {
    return writeIconFile(path, classicIconBytes(picture, kind, ws));
}

void releaseWorkspace(IconWorkspace& ws) {
    if (ws.hasWorkingBitmap)
        DeleteObject(ws.workingBitmap);
    ws.hasWorkingBitmap = 0;
    ws.workingBitmap = nullptr;
}
