// Nearest display colour: a palette colour is its own; any other is measured against the sixteen.
#include "display_palette.h"

#include <algorithm>
#include <climits>

namespace {

// The palette's channels apart, so that the sixteen distances are measured side by side.
struct Channels {
    int red[16], green[16], blue[16], bit[16];
};

constexpr Channels kChannels = [] {
    Channels c{};
    for (std::size_t i = 0; i < 16; ++i) {
        c.red[i] = int(kDisplayPalette[i] & 0xFF);
        c.green[i] = int((kDisplayPalette[i] >> 8) & 0xFF);
        c.blue[i] = int((kDisplayPalette[i] >> 16) & 0xFF);
        c.bit[i] = 1 << i;
    }
    return c;
}();

} // namespace

int nearestDisplayIndex(COLORREF color, std::uint16_t allowed) {
    color &= 0x00FFFFFF;
    int exact = display_palette_detail::exactIndex(color);
    if (exact >= 0 && (allowed >> exact & 1))
        return exact;
    if (allowed == 0)
        return 0;
    const int r = int(color & 0xFF), g = int((color >> 8) & 0xFF), b = int((color >> 16) & 0xFF);
    // Each distance (at most 3 * 255 * 255, under 2^18) with its index in the low four bits, so
    // the least of them is the nearest colour, ties to the lower index; one not allowed is far.
    int best = INT_MAX;
    for (int i = 0; i < 16; ++i) {
        int dr = r - kChannels.red[i], dg = g - kChannels.green[i], db = b - kChannels.blue[i];
        int distance = dr * dr + dg * dg + db * db + ((int(allowed) & kChannels.bit[i]) == 0 ? 1 << 20 : 0);
        best = std::min(best, distance << 4 | i);
    }
    return best & 15;
}
