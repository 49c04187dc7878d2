// The GDI stand-in: bitmaps, device contexts, pixels and blits over COLORREF surfaces, each
// either of the 16-colour display or true colour.
#include "display_palette.h"
#include "gdi_surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct GdiBitmap {
    Surface surface;
    int selectedInto = 0; // DCs holding it; DeleteObject is refused meanwhile, as in Windows
};

struct GdiBrush {
    COLORREF color;
};

struct GdiDc {
    // A memory DC holding a bitmap of the display: its pixels, which nothing shows and nothing
    // resizes while it is selected, so SetPixel stores into them without going through the surface.
    // Sizes of another type than the pixels, so that a store of one cannot alias them; first, in
    // the cache line that SetPixel reads.
    COLORREF* bits = nullptr;
    std::size_t bitsWidth = 0, bitsHeight = 0;
    Surface* surface = nullptr;   // what it draws into
    int originX = 0, originY = 0; // the surface pixel of logical (0, 0)
    bool isMemory = false;
    HBITMAP bitmap = nullptr;     // memory DC: the bitmap selected into it
    GdiBitmap defaultBitmap;      // memory DC: the 1 x 1 bitmap a new one holds
    HBRUSH brush = nullptr;       // null: the stock white brush
    int mapMode = MM_TEXT;
    POINT brushOrigin{0, 0}; // kept for SetBrushOrg; solid brushes look the same from any origin
};

namespace {

int liveObjects = 0;

constexpr COLORREF kColorBits = 0x00FFFFFF;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

// What a surface holds when `color` is written into it.
COLORREF storedColor(const Surface& s, COLORREF color) {
    return s.trueColor ? color : nearestDisplayColor(color);
}

// A true-colour source written into a display surface becomes display colours; between surfaces
// of one kind pixels are copied as they are.
bool needsMapping(const Surface& from, const Surface& to) { return from.trueColor && !to.trueColor; }

void notifyChanged(Surface* surface) {
    if (surface && surface->changed)
        surface->changed();
}

// A signed extent covers [corner + extent, corner): the start and length of that span.
void normalise(int corner, int extent, int& start, int& length) {
    start = extent < 0 ? corner + extent : corner;
    length = extent < 0 ? -extent : extent;
}

// A rectangle of device pixels clipped to the surface: columns [x0, x1), rows [y0, y1).
struct DeviceSpan {
    int x0, x1, y0, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

DeviceSpan clipToSurface(HDC dc, int left, int top, int right, int bottom) {
    const Surface* s = dc->surface;
    return {std::max(left + dc->originX, 0), std::min(right + dc->originX, s->width),
            std::max(top + dc->originY, 0), std::min(bottom + dc->originY, s->height)};
}

COLORREF* rowOf(Surface& s, int y) { return s.data() + std::size_t(y) * std::size_t(s.width); }

void fillDeviceRect(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
    DeviceSpan span = clipToSurface(dc, left, top, right, bottom);
    if (span.empty())
        return;
    Surface& s = *dc->surface;
    color = storedColor(s, color);
    for (int y = span.y0; y < span.y1; ++y)
        fillPixels(rowOf(s, y) + span.x0, std::size_t(span.x1 - span.x0), color);
}

// A one-pixel black frame on the inside edge of [left, right) x [top, bottom) with `inside` within,
// drawn a row at a time: each pixel is written once.
void frameDeviceRect(HDC dc, int left, int top, int right, int bottom, COLORREF inside) {
    DeviceSpan span = clipToSurface(dc, left, top, right, bottom);
    if (span.empty())
        return;
    Surface& s = *dc->surface;
    inside = storedColor(s, inside);
    const int frameLeft = left + dc->originX, frameRight = right - 1 + dc->originX;
    const int frameTop = top + dc->originY, frameBottom = bottom - 1 + dc->originY;
    // The columns of the inside that lie on the surface.
    const int in0 = std::max(span.x0, frameLeft + 1), in1 = std::min(span.x1, frameRight);
    for (int y = span.y0; y < span.y1; ++y) {
        COLORREF* row = rowOf(s, y);
        if (y == frameTop || y == frameBottom) {
            fillPixels(row + span.x0, std::size_t(span.x1 - span.x0), kBlack);
            continue;
        }
        if (frameLeft >= span.x0)
            row[frameLeft] = kBlack;
        if (in0 < in1)
            fillPixels(row + in0, std::size_t(in1 - in0), inside);
        if (frameRight < span.x1)
            row[frameRight] = kBlack;
    }
}

// An unscaled copy between two surfaces; source pixels outside their surface read as black.
void copyRows(const Surface& s, int sx, int sy, Surface& d, int dx, int dy, int w, int h) {
    // Clip to the destination, then copy each row's part that lies inside the source.
    int i0 = std::max(0, -dx), i1 = std::min(w, d.width - dx);
    int j0 = std::max(0, -dy), j1 = std::min(h, d.height - dy);
    int k0 = std::clamp(-sx, i0, std::max(i0, i1)), k1 = std::clamp(s.width - sx, k0, std::max(k0, i1));
    for (int j = j0; j < j1; ++j) {
        COLORREF* out = d.data() + std::size_t(dy + j) * std::size_t(d.width) + std::size_t(dx + i0);
        int fy = sy + j;
        if (fy < 0 || fy >= s.height) {
            fillPixels(out, std::size_t(i1 - i0), kBlack);
            continue;
        }
        fillPixels(out, std::size_t(k0 - i0), kBlack);
        if (k1 > k0) {
            const COLORREF* in = s.data() + std::size_t(fy) * std::size_t(s.width) + std::size_t(sx + k0);
            if (needsMapping(s, d))
                std::transform(in, in + (k1 - k0), out + (k0 - i0), nearestDisplayColor);
            else
                std::copy(in, in + (k1 - k0), out + (k0 - i0));
        }
        fillPixels(out + (k1 - i0), std::size_t(i1 - k1), kBlack);
    }
}

HBITMAP newBitmap(int width, int height, bool trueColor) {
    if (width <= 0 || height <= 0 || std::size_t(width) * std::size_t(height) > (std::size_t(1) << 31))
        return nullptr;
    auto* bitmap = new GdiBitmap;
    bitmap->surface.resize(width, height, kBlack);
    bitmap->surface.trueColor = trueColor;
    ++liveObjects;
    return bitmap;
}

} // namespace

HDC CreateSurfaceDC(Surface* surface, int originX, int originY) {
    auto* dc = new GdiDc;
    dc->surface = surface;
    dc->originX = originX;
    dc->originY = originY;
    ++liveObjects;
    return dc;
}

void ReleaseSurfaceDC(HDC dc) {
    DeleteDC(dc);
}

Surface* SurfaceOf(HDC dc) { return dc ? dc->surface : nullptr; }
Surface* SurfaceOf(HBITMAP bitmap) { return bitmap ? &bitmap->surface : nullptr; }
int LiveGdiObjects() { return liveObjects; }

HDC CreateCompatibleDC(HDC) {
    auto* dc = new GdiDc;
    dc->isMemory = true;
    dc->defaultBitmap.surface.resize(1, 1, kBlack);
    dc->surface = &dc->defaultBitmap.surface;
    ++liveObjects;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (!dc)
        return FALSE;
    if (dc->bitmap)
        --dc->bitmap->selectedInto;
    delete dc;
    --liveObjects;
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return newBitmap(width, height, false);
}

HBITMAP CreateBitmapIndirect(const BITMAP* d) {
    if (!d || d->bmWidth <= 0 || d->bmHeight <= 0 || d->bmPlanes != 1)
        return nullptr;
    int bpp = d->bmBitsPixel;
    if (bpp != 1 && bpp != 24 && bpp != 32)
        return nullptr;
    // 1 bit holds black and white, display colours; 24 and 32 bits are true colour.
    HBITMAP bitmap = newBitmap(d->bmWidth, d->bmHeight, bpp != 1);
    if (!bitmap || !d->bmBits)
        return bitmap;
    // Rows are bmWidthBytes apart; 1 bit is black or white, 24 and 32 bits are blue, green, red.
    const auto* bits = static_cast<const BYTE*>(d->bmBits);
    int minRow = bpp == 1 ? (d->bmWidth + 7) / 8 : d->bmWidth * (bpp / 8);
    if (d->bmWidthBytes < minRow) {
        DeleteObject(bitmap);
        return nullptr;
    }
    for (int y = 0; y < d->bmHeight; ++y) {
        const BYTE* row = bits + std::size_t(y) * std::size_t(d->bmWidthBytes);
        for (int x = 0; x < d->bmWidth; ++x) {
            COLORREF c;
            if (bpp == 1) {
                c = (row[x / 8] & (0x80 >> (x % 8))) ? kWhite : kBlack;
            } else {
                const BYTE* p = row + x * (bpp / 8);
                c = RGB(p[2], p[1], p[0]);
            }
            bitmap->surface.at(x, y) = c;
        }
    }
    return bitmap;
}

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
    if (!dc || !dc->isMemory || !bitmap)
        return nullptr;
    HBITMAP previous = dc->bitmap;
    if (previous)
        --previous->selectedInto;
    dc->bitmap = bitmap;
    ++bitmap->selectedInto;
    Surface& s = bitmap->surface;
    dc->surface = &s;
    const bool plain = !s.trueColor && !s.changed;
    dc->bits = plain ? s.data() : nullptr;
    dc->bitsWidth = plain ? std::size_t(s.width) : 0;
    dc->bitsHeight = plain ? std::size_t(s.height) : 0;
    // The 1 x 1 default bitmap has no handle of its own here.
    return previous;
}

HBRUSH SelectObject(HDC dc, HBRUSH brush) {
    if (!dc || !brush)
        return nullptr;
    HBRUSH previous = dc->brush;
    dc->brush = brush;
    return previous;
}

BOOL DeleteObject(HBITMAP bitmap) {
    if (!bitmap || bitmap->selectedInto > 0)
        return FALSE;
    delete bitmap;
    --liveObjects;
    return TRUE;
}

BOOL DeleteObject(HBRUSH brush) {
    if (!brush)
        return FALSE;
    delete brush;
    --liveObjects;
    return TRUE;
}

int GetObject(HBITMAP bitmap, int size, BITMAP* d) {
    if (!bitmap || !d || size < int(sizeof(BITMAP)))
        return 0;
    d->bmType = 0;
    d->bmWidth = bitmap->surface.width;
    d->bmHeight = bitmap->surface.height;
    d->bmWidthBytes = (bitmap->surface.width * 3 + 1) & ~1; // rows of whole words
    d->bmPlanes = 1;
    d->bmBitsPixel = 24;
    d->bmBits = nullptr;
    return int(sizeof(BITMAP));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    ++liveObjects;
    return new GdiBrush{color & kColorBits};
}

POINT SetBrushOrg(HDC dc, int x, int y) {
    POINT previous = dc ? dc->brushOrigin : POINT{0, 0};
    if (dc)
        dc->brushOrigin = POINT{x, y};
    return previous;
}

BOOL UnrealizeObject(HBRUSH brush) {
    return brush ? TRUE : FALSE; // solid brushes have no pattern to realign
}

int GetMapMode(HDC dc) { return dc ? dc->mapMode : 0; }

int SetMapMode(HDC dc, int mode) {
    if (!dc)
        return 0;
    int previous = dc->mapMode;
    dc->mapMode = mode;
    return previous;
}

BOOL DPtoLP(HDC dc, POINT*, int) {
    return dc ? TRUE : FALSE; // MM_TEXT: device and logical units are the same
}

namespace {

// SetPixel's rare cases, out of its line so that the common one needs no stack frame: a colour
// the display must map, and a surface that a window shows.
[[gnu::noinline]] COLORREF storePixel(Surface& s, std::size_t at, COLORREF color) {
    color = storedColor(s, color);
    s.data()[at] = color;
    if (s.changed)
        s.changed();
    return color;
}

} // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (!dc)
        return CLR_INVALID;
    // The hot path of every icon drawn: a bitmap's bounds (none without one), one look-up, one store.
    color &= kColorBits;
    if (std::size_t(unsigned(x)) < dc->bitsWidth && std::size_t(unsigned(y)) < dc->bitsHeight && isDisplayColor(color)) [[likely]] {
        dc->bits[std::size_t(unsigned(y)) * dc->bitsWidth + unsigned(x)] = color;
        return color;
    }
    if (!dc->surface)
        return CLR_INVALID;
    Surface& s = *dc->surface;
    unsigned px = unsigned(x + dc->originX), py = unsigned(y + dc->originY);
    if (px >= unsigned(s.width) || py >= unsigned(s.height))
        return CLR_INVALID;
    std::size_t at = std::size_t(py) * unsigned(s.width) + px;
    if ((!s.trueColor && !isDisplayColor(color)) || s.changed) [[unlikely]]
        return storePixel(s, at, color);
    s.data()[at] = color;
    return color;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (!dc || !dc->surface)
        return CLR_INVALID;
    const Surface& s = *dc->surface;
    unsigned px = unsigned(x + dc->originX), py = unsigned(y + dc->originY);
    if (px >= unsigned(s.width) || py >= unsigned(s.height))
        return CLR_INVALID;
    return s.data()[std::size_t(py) * unsigned(s.width) + px];
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc || !dc->surface)
        return FALSE;
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1)
        return TRUE;
    // Pen outline on the rectangle's inside edge, brush inside; right and bottom are excluded.
    frameDeviceRect(dc, left, top, right, bottom, dc->brush ? dc->brush->color : kWhite);
    notifyChanged(dc->surface);
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !dc->surface || !rect || !brush)
        return 0;
    fillDeviceRect(dc, rect->left, rect->top, rect->right, rect->bottom, brush->color);
    notifyChanged(dc->surface);
    return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return StretchBlt(dest, x, y, width, height, src, srcX, srcY, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
    if (rop != SRCCOPY || !dest || !src || !dest->surface || !src->surface)
        return FALSE;
    int dx0, dw, dy0, dh, sx0, sw, sy0, sh;
    normalise(x, width, dx0, dw);
    normalise(y, height, dy0, dh);
    normalise(srcX, srcWidth, sx0, sw);
    normalise(srcY, srcHeight, sy0, sh);
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0)
        return TRUE;
    bool mirrorX = (width < 0) != (srcWidth < 0);
    bool mirrorY = (height < 0) != (srcHeight < 0);
    const Surface& s = *src->surface;
    Surface& d = *dest->surface;
    if (dw == sw && dh == sh && !mirrorX && !mirrorY && &s != &d) {
        copyRows(s, sx0 + src->originX, sy0 + src->originY, d, dx0 + dest->originX, dy0 + dest->originY, dw, dh);
        notifyChanged(dest->surface);
        return TRUE;
    }
    // Nearest pixel: each destination pixel takes the first source pixel of its share. The whole
    // block is read first, since source and destination may be the same surface.
    std::vector<COLORREF> block(std::size_t(dw) * std::size_t(dh));
    std::vector<int> columns(dw);
    for (int i = 0; i < dw; ++i) {
        long long t = mirrorX ? dw - 1 - i : i;
        columns[i] = sx0 + int(t * sw / dw) + src->originX;
    }
    for (int j = 0; j < dh; ++j) {
        long long t = mirrorY ? dh - 1 - j : j;
        int sy = sy0 + int(t * sh / dh) + src->originY;
        COLORREF* out = &block[std::size_t(j) * std::size_t(dw)];
        bool rowInside = sy >= 0 && sy < s.height;
        for (int i = 0; i < dw; ++i) {
            int sx = columns[i];
            out[i] = rowInside && sx >= 0 && sx < s.width ? s.at(sx, sy) : kBlack;
        }
    }
    if (needsMapping(s, d))
        std::transform(block.begin(), block.end(), block.begin(), nearestDisplayColor);
    int ox = dx0 + dest->originX, oy = dy0 + dest->originY;
    for (int j = std::max(0, -oy); j < dh && oy + j < d.height; ++j)
        for (int i = std::max(0, -ox); i < dw && ox + i < d.width; ++i)
            d.at(ox + i, oy + j) = block[std::size_t(j) * std::size_t(dw) + std::size_t(i)];
    notifyChanged(dest->surface);
    return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (rop != DSTINVERT || !dc || !dc->surface)
        return FALSE;
    int x0, w, y0, h;
    normalise(x, width, x0, w);
    normalise(y, height, y0, h);
    Surface* s = dc->surface;
    int left = std::max(x0 + dc->originX, 0), right = std::min(x0 + w + dc->originX, s->width);
    int top = std::max(y0 + dc->originY, 0), bottom = std::min(y0 + h + dc->originY, s->height);
    // The display inverts the colour index, which its palette arranges as the inverse colour.
    for (int py = top; py < bottom; ++py)
        for (int px = left; px < right; ++px) {
            COLORREF& c = s->at(px, py);
            c = s->trueColor ? c ^ kColorBits : kDisplayPalette[std::size_t(nearestDisplayIndex(c) ^ 15)];
        }
    if (left < right && top < bottom)
        notifyChanged(s);
    return TRUE;
}
