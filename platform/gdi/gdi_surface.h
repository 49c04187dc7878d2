// What the rest of the stand-in needs of GDI beyond the Windows calls: pixel surfaces that a
// window, a control or the frozen screen owns, and device contexts that draw into them.
#pragma once

#include "windows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Writes `color` into `count` pixels from `out`. Eight at a time, so that the compiler stores
// them as whole vectors without a cost model that would keep a fill of unknown length scalar.
inline void fillPixels(COLORREF* out, std::size_t count, COLORREF color) {
    for (; count >= 8; count -= 8, out += 8)
        for (int k = 0; k < 8; ++k)
            out[k] = color;
    for (std::size_t k = 0; k < count; ++k)
        out[k] = color;
}

// Leaves new elements uninitialised where std::allocator would clear them first: a surface's
// pixels are written once, in their blank colour, by a fill that the compiler makes vector stores.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A width x height array of COLORREF, top row first. Its pixels may be made only when first
// used (resizeLazily): a dialog's own pixels, which only a minimised dialog draws into, then take
// no memory.
struct Surface {
    int width = 0;
    int height = 0;
    mutable std::vector<COLORREF, UninitialisedAllocator<COLORREF>> pixels; // made by data(): use that
    COLORREF blank = 0;                   // what the pixels not yet made hold
    // False: a surface of the 16-colour display (a window's pixels, a compatible bitmap), where
    // GDI writes only display colours; true: true colour (the real screen, a 24-bit bitmap).
    bool trueColor = false;
    // Called after drawing has changed the surface, so that a window can show it.
    std::function<void()> changed;

    Surface() = default;
    Surface(int w, int h, COLORREF fill = 0) { resize(w, h, fill); }
    void resize(int w, int h, COLORREF fill = 0) {
        resizeLazily(w, h, fill);
        data();
    }
    void resizeLazily(int w, int h, COLORREF fill) {
        width = w > 0 ? w : 0;
        height = h > 0 ? h : 0;
        blank = fill;
        pixels = {};
    }
    std::size_t area() const { return std::size_t(width) * std::size_t(height); }
    // The pixels, made and filled with `blank` if they are not yet.
    COLORREF* data() const { return pixels.size() == area() ? pixels.data() : make(); }
    void fill(COLORREF color) { fillPixels(data(), area(), color); }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    COLORREF& at(int x, int y) { return data()[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    COLORREF at(int x, int y) const { return data()[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }

private:
    [[gnu::noinline]] COLORREF* make() const {
        pixels.resize(area());
        fillPixels(pixels.data(), pixels.size(), blank);
        return pixels.data();
    }
};

// A DC drawing into `surface`, whose logical (0, 0) is the surface's pixel (originX, originY):
// a window DC of a child control, or of a dialog over the frozen screen. Freed with ReleaseSurfaceDC.
HDC CreateSurfaceDC(Surface* surface, int originX, int originY);
void ReleaseSurfaceDC(HDC dc);

// The surface and origin a DC draws into (for the window stand-in and for tests).
Surface* SurfaceOf(HDC dc);
Surface* SurfaceOf(HBITMAP bitmap);

// Live GDI objects (DCs, bitmaps, brushes): makes a leak visible in tests.
int LiveGdiObjects();
