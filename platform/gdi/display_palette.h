// The 16-colour VGA display the program was made for: its palette, and the colour it shows for
// any other (what a bitmap compatible with it holds).
#pragma once

#include "windows.h"

#include <array>
#include <cstdint>

// The display's colours by index, arranged as Windows arranges the VGA palette: index i and 15 - i
// are each other's inverse.
inline constexpr std::array<COLORREF, 16> kDisplayPalette = {
    0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};

// Bit i set: index i may be chosen.
inline constexpr std::uint16_t kAllDisplayColors = 0xFFFF;

// The index of the nearest display colour among `allowed` (least squared RGB distance, ties to the
// lower index). The high byte of `color` is ignored. Safe to call from any thread.
int nearestDisplayIndex(COLORREF color, std::uint16_t allowed = kAllDisplayColors);

namespace display_palette_detail {

// A multiplicative hash that puts the sixteen palette colours into 32 slots of their own.
constexpr unsigned slotOf(COLORREF color) { return std::uint32_t(color * 0x3B1A11DFu) >> 27; }

struct Slot {
    COLORREF color = CLR_INVALID; // no colour of 24 bits
    int index = -1;
};

inline constexpr std::array<Slot, 32> kSlots = [] {
    std::array<Slot, 32> table{};
    for (int i = 0; i < 16; ++i) {
        COLORREF color = kDisplayPalette[std::size_t(i)];
        table[slotOf(color)] = Slot{color, i};
    }
    return table;
}();
static_assert([] {
    int filled = 0;
    for (const Slot& s : kSlots)
        filled += s.index >= 0;
    return filled == 16;
}(), "two palette colours share a slot");

// The palette index of exactly `color` (colour bits only), or -1.
inline int exactIndex(COLORREF color) {
    const Slot& s = kSlots[slotOf(color)];
    return s.color == color ? s.index : -1;
}

} // namespace display_palette_detail

// One channel `v` of a pixel of alpha `a` as it shows over the white page under it; `premultiplied`:
// `v` holds its share of alpha already.
constexpr unsigned overWhitePage(unsigned v, unsigned a, bool premultiplied) {
    return premultiplied ? v + 255 - a : (v * a + 255 * (255 - a) + 127) / 255;
}

// Whether the display shows `color` (colour bits only) as it is: one hashed look-up.
inline bool isDisplayColor(COLORREF color) {
    return display_palette_detail::kSlots[display_palette_detail::slotOf(color)].color == color;
}

// What the display shows for `color`. SetPixel calls it once a pixel, so a palette colour is
// found by one hashed look-up before any distance is measured.
inline COLORREF nearestDisplayColor(COLORREF color) {
    color &= 0x00FFFFFF;
    if (isDisplayColor(color))
        return color;
    return kDisplayPalette[std::size_t(nearestDisplayIndex(color))];
}
