// Nearest display colour: a palette colour is its own; any other is measured against the sixteen.
#include "display_palette.h"

namespace {

int distance(COLORREF a, COLORREF b) {
    int dr = int(a & 0xFF) - int(b & 0xFF);
    int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    int db = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    return dr * dr + dg * dg + db * db;
}

} // namespace

int nearestDisplayIndex(COLORREF color, std::uint16_t allowed) {
    color &= 0x00FFFFFF;
    int exact = display_palette_detail::exactIndex(color);
    if (exact >= 0 && (allowed >> exact & 1))
        return exact;
    int best = -1, bestDistance = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(allowed >> i & 1))
            continue;
        int d = distance(color, kDisplayPalette[std::size_t(i)]);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best < 0 ? 0 : best;
}
