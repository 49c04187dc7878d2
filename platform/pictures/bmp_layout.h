// Where a BMP file's pixels lie, checked against the file before any reader decodes it: Qt's
// reader takes a file whose pixels begin inside its headers or past its end, or stop short, and
// reports a top-down picture's height as negative.
#pragma once

#include "byte_view.h"

#include <cstdint>
#include <cstdlib>

struct BmpLayout {
    bool isBmp = false;    // the file says "BM"
    bool pixelsFit = false; // its pixels begin after its headers and, uncompressed, are all there
    int width = 0, height = 0; // as shown: a top-down picture's height is positive too
};

// `head` holds the file's first bytes (54 are enough), `fileSize` its whole length.
inline BmpLayout bmpLayout(ByteView head, std::uint64_t fileSize) {
    BmpLayout layout;
    if (head.u8(0) != 'B' || head.u8(1) != 'M' || !head.fits(0, 26))
        return layout;
    layout.isBmp = true;
    const std::uint64_t offset = head.u32(10), infoSize = head.u32(14);
    const bool core = infoSize == 12; // the OS/2 header: 16-bit sides
    const std::int64_t width = core ? head.u16(18) : head.s32(18), height = core ? std::int16_t(head.u16(20)) : head.s32(22);
    const std::uint64_t bits = core ? head.u16(24) : head.u16(28), compression = core ? 0 : head.u32(30);
    // BI_BITFIELDS and BI_ALPHABITFIELDS put their masks after a 40-byte header.
    const std::uint64_t masks = infoSize == 40 ? (compression == 3 ? 12 : compression == 6 ? 16 : 0) : 0;
    layout.width = int(width);
    layout.height = int(std::llabs(height));
    if (offset < 14 + infoSize + masks || offset >= fileSize || width <= 0 || height == 0)
        return layout;
    if (compression == 0 || compression == 3 || compression == 6) {
        const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
        if (rowBytes > (fileSize - offset) / std::uint64_t(layout.height)) // rows x height, without overflow
            return layout;
    }
    layout.pixelsFit = true;
    return layout;
}
