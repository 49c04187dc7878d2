// The colour table, its exact-match lookup and the XOR bits encoder.
#include "color_table.h"

#include <algorithm>

// Turns a bitmap's pixels into palette indexes and packs them as icon image bits.
// CaptureWorkingBitmap selects the bitmap into a temporary DC, where PackXorBits reads each pixel
// and looks its colour up in the shared ColorTable. FillColorTable has to run first: until then
// the table is all zero and every colour gives index 0.
COLORREF ColorTable[16];

void FillColorTable() {
    static constexpr COLORREF kColors[16] = {
        0x00000000, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
        0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
    };
    std::copy(std::begin(kColors), std::end(kColors), ColorTable);
}

WORD ColorToIndex(COLORREF color) {
    for (WORD i = 0; i < 16; ++i)
        if (ColorTable[i] == color)
            return i;
    return 0;
}

BYTE EightColorRemap(BYTE value) {
    value &= 0x0F;
    // Values 9 to 15 already have bit 3 set and stay as they are; 3 becomes 11.
    return value == 0 || value == 8 ? 0 : BYTE(value | 8);
}

void PackXorBits(HDC memoryDC, const ICONDIRENTRY& entry, std::span<BYTE, kImageBitsSize> imageBits) {
    std::size_t pos = XorBitsOffset(entry.bColorCount);
    // A 32 x 32 image at 4 bits a pixel fills 512 of these bytes; the mask behind it stays zero,
    // which means opaque.
    std::fill_n(imageBits.begin() + pos, 800, BYTE(0));
    const int width = entry.bWidth, height = entry.bHeight;
    auto index = [&](int x, int y) { return ColorToIndex(GetPixel(memoryDC, x, y)); };
    // An entry larger than the buffer holds is packed as far as it fits.
    if (entry.bColorCount == 2) {
        for (int row = height - 1; row >= 0 && pos < kImageBitsSize; --row)
            for (int x0 = 0; x0 < width && pos < kImageBitsSize; x0 += 8, ++pos) {
                // The leftmost pixel goes into the highest bit: x = 10 is read with x0 = 8 and n =
                // 5.
                BYTE b = 0;
                for (int n = 7; n >= 0; --n)
                    if (index(x0 + 7 - n, row) != 0)
                        b |= BYTE(1 << n);
                imageBits[pos] = b;
            }
    } else if (entry.bColorCount == 8 || entry.bColorCount == 16) {
        for (int row = height - 1; row >= 0 && pos < kImageBitsSize; --row)
            for (int x0 = 0; x0 < width && pos < kImageBitsSize; x0 += 2, ++pos)
                imageBits[pos] = BYTE((index(x0, row) << 4) | index(x0 + 1, row));
    }
}

short CaptureWorkingBitmap(HDC referenceDC, HBITMAP bitmap, const ICONDIRENTRY& entry,
                           std::span<BYTE, kImageBitsSize> imageBits) {
    HDC memoryDC = CreateCompatibleDC(referenceDC);
    SelectObject(memoryDC, bitmap);
    SetMapMode(memoryDC, GetMapMode(referenceDC));
    PackXorBits(memoryDC, entry, imageBits);
    DeleteDC(memoryDC);
    return 1;
}
