// LoadBitmap, LoadIcon, LoadCursor and DrawIcon over the resources built into the program.
#include "resource_objects.h"
#include "resource_table.h"

#include "ascii_case.h"
#include "byte_view.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace {

// Win16 coordinates are 16-bit: nothing larger is a resource.
constexpr std::int64_t kMaxSide = 0x7FFF;

std::size_t dibRowBytes(std::int64_t width, int bitCount) {
    return std::size_t((width * bitCount + 31) / 32 * 4);
}

// A device-independent bitmap as the three files hold it: header, palette, rows bottom up.
struct Dib {
    int width = 0, height = 0; // the picture's; an icon's header counts its AND mask too
    int bitCount = 0;
    bool topDown = false;
    std::vector<COLORREF> palette;
    std::size_t bitsAt = 0, rowBytes = 0;

    // The palette index of (x, y), top row first, from the rows starting at `rowsAt`.
    unsigned index(const ByteView& v, std::size_t rowsAt, std::size_t rowLength, int bits, int x, int y) const {
        std::size_t row = std::size_t(topDown ? y : height - 1 - y);
        std::size_t bit = std::size_t(x) * std::size_t(bits);
        BYTE b = v.u8(rowsAt + row * rowLength + bit / 8);
        return (b >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }
    unsigned colourIndex(const ByteView& v, int x, int y) const {
        return index(v, bitsAt, rowBytes, bitCount, x, y);
    }
};

// The header at `at` and its palette. `images` is 1 for a bitmap, 2 for an icon or cursor, whose
// header height counts the XOR picture and the AND mask. `bitsAt` 0: the rows follow the palette.
std::optional<Dib> readDib(const ByteView& v, std::size_t at, int images, std::size_t bitsAt) {
    if (!v.fits(at, 40))
        return std::nullopt;
    DWORD headerSize = v.u32(at);
    std::int64_t width = v.s32(at + 4), height = v.s32(at + 8);
    WORD planes = v.u16(at + 12), bitCount = v.u16(at + 14);
    DWORD compression = v.u32(at + 16), coloursUsed = v.u32(at + 32);
    if (headerSize < 40 || planes != 1 || compression != 0 || (bitCount != 1 && bitCount != 4 && bitCount != 8))
        return std::nullopt;
    Dib dib;
    dib.topDown = height < 0 && images == 1;
    if (dib.topDown)
        height = -height;
    if (height % images != 0)
        return std::nullopt;
    height /= images;
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return std::nullopt;
    dib.width = int(width);
    dib.height = int(height);
    dib.bitCount = bitCount;

    std::size_t colours = coloursUsed ? coloursUsed : std::size_t(1) << bitCount;
    if (colours > (std::size_t(1) << bitCount) || !v.fits(at, headerSize) || !v.fits(at + headerSize, colours * 4))
        return std::nullopt;
    for (std::size_t i = 0; i < colours; ++i) {
        std::size_t p = at + headerSize + i * 4; // blue, green, red, reserved
        dib.palette.push_back(RGB(v.u8(p + 2), v.u8(p + 1), v.u8(p)));
    }
    dib.bitsAt = bitsAt ? bitsAt : at + headerSize + colours * 4;
    dib.rowBytes = dibRowBytes(width, bitCount);
    std::size_t andBytes = images == 2 ? dibRowBytes(width, 1) * std::size_t(height) : 0;
    if (!v.fits(dib.bitsAt, dib.rowBytes * std::size_t(height) + andBytes))
        return std::nullopt;
    return dib;
}

// The AND mask of an icon or cursor, top row first: it follows the XOR picture.
std::vector<bool> andMaskOf(const ByteView& v, const Dib& dib) {
    std::size_t at = dib.bitsAt + dib.rowBytes * std::size_t(dib.height);
    std::size_t row = dibRowBytes(dib.width, 1);
    std::vector<bool> mask(std::size_t(dib.width) * std::size_t(dib.height));
    for (int y = 0; y < dib.height; ++y)
        for (int x = 0; x < dib.width; ++x)
            mask[std::size_t(y) * std::size_t(dib.width) + std::size_t(x)] = dib.index(v, at, row, 1, x, y) != 0;
    return mask;
}

// The picture of the first entry of an .ico (type 1) or .cur (type 2) file.
std::optional<Dib> readFirstImage(const ByteView& file, WORD type, ByteView& image) {
    if (!file.fits(0, 6 + 16) || file.u16(0) != 0 || file.u16(2) != type || file.u16(4) < 1)
        return std::nullopt;
    DWORD size = file.u32(14), offset = file.u32(18);
    if (!file.fits(offset, size))
        return std::nullopt;
    image = file.sub(offset, size);
    return readDib(image, 0, 2, 0);
}

bool isIntegerName(const char* name) {
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

std::string upperCase(const char* name) {
    std::string s(name);
    for (char& c : s)
        c = host::asciiUpper(c);
    return s;
}

} // namespace

HBITMAP bitmapFromBmp(std::span<const BYTE> bytes) {
    ByteView v{bytes};
    if (!v.fits(0, 14) || v.u8(0) != 'B' || v.u8(1) != 'M')
        return nullptr;
    DWORD bitsAt = v.u32(10);
    std::optional<Dib> dib = readDib(v, 14, 1, bitsAt);
    if (!dib || bitsAt == 0)
        return nullptr;
    // 24-bit rows of whole words, blue, green, red, as CreateBitmapIndirect reads them.
    const std::size_t stride = (std::size_t(dib->width) * 3 + 1) & ~std::size_t(1);
    std::vector<BYTE> rows(stride * std::size_t(dib->height));
    for (int y = 0; y < dib->height; ++y)
        for (int x = 0; x < dib->width; ++x) {
            unsigned i = dib->colourIndex(v, x, y);
            if (i >= dib->palette.size())
                return nullptr;
            COLORREF c = dib->palette[i];
            BYTE* p = &rows[std::size_t(y) * stride + std::size_t(x) * 3];
            p[0] = BYTE(c >> 16), p[1] = BYTE(c >> 8), p[2] = BYTE(c);
        }
    BITMAP description{0, dib->width, dib->height, int(stride), 1, 24, rows.data()};
    return CreateBitmapIndirect(&description);
}

std::unique_ptr<IconResource> iconFromIco(std::span<const BYTE> bytes) {
    ByteView image;
    std::optional<Dib> dib = readFirstImage(ByteView{bytes}, 1, image);
    if (!dib)
        return nullptr;
    auto icon = std::make_unique<IconResource>();
    icon->image.resize(dib->width, dib->height);
    for (int y = 0; y < dib->height; ++y)
        for (int x = 0; x < dib->width; ++x) {
            unsigned i = dib->colourIndex(image, x, y);
            if (i >= dib->palette.size())
                return nullptr;
            icon->image.at(x, y) = dib->palette[i];
        }
    icon->transparent = andMaskOf(image, *dib);
    return icon;
}

std::unique_ptr<CursorResource> cursorFromCur(std::span<const BYTE> bytes) {
    ByteView file{bytes}, image;
    std::optional<Dib> dib = readFirstImage(file, 2, image);
    if (!dib || dib->bitCount != 1)
        return nullptr;
    auto cursor = std::make_unique<CursorResource>();
    cursor->width = dib->width;
    cursor->height = dib->height;
    cursor->hotX = file.u16(10);
    cursor->hotY = file.u16(12);
    cursor->xorMask.resize(std::size_t(dib->width) * std::size_t(dib->height));
    for (int y = 0; y < dib->height; ++y)
        for (int x = 0; x < dib->width; ++x)
            cursor->xorMask[std::size_t(y) * std::size_t(dib->width) + std::size_t(x)] =
                dib->colourIndex(image, x, y) != 0;
    cursor->andMask = andMaskOf(image, *dib);
    return cursor;
}

// The module's resources are the program's own: the instance handle picks nothing.
HBITMAP LoadBitmap(HINSTANCE, const char* name) {
    if (!name || isIntegerName(name))
        return nullptr;
    return bitmapFromBmp(findResource("BITMAP", name));
}

// Icons and cursors live as long as the program, as a module's resources do; loading one twice
// gives the same handle.
HICON LoadIcon(HINSTANCE, const char* name) {
    static std::map<std::string, std::unique_ptr<IconResource>> loaded;
    if (!name || isIntegerName(name))
        return nullptr;
    std::unique_ptr<IconResource>& icon = loaded[upperCase(name)];
    if (!icon)
        icon = iconFromIco(findResource("ICON", name));
    return icon.get();
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    static CursorResource arrow = [] {
        CursorResource c;
        c.stockArrow = true;
        return c;
    }();
    static std::map<std::string, std::unique_ptr<CursorResource>> loaded;
    if (!instance && name == IDC_ARROW)
        return &arrow;
    if (!name || isIntegerName(name))
        return nullptr;
    std::unique_ptr<CursorResource>& cursor = loaded[upperCase(name)];
    if (!cursor)
        cursor = cursorFromCur(findResource("CURSOR", name));
    return cursor.get();
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    if (!dc || !icon)
        return FALSE;
    const Surface& image = icon->image;
    for (int j = 0; j < image.height; ++j)
        for (int i = 0; i < image.width; ++i)
            if (!icon->transparent[std::size_t(j) * std::size_t(image.width) + std::size_t(i)])
                SetPixel(dc, x + i, y + j, image.at(i, j));
    return TRUE;
}
