// Decodes 2-, 8- and 16-colour XOR bits pixel by pixel through the colour table.
#include "icon_renderer.h"

#include "color_table.h"
#include "icon_format.h"
#include "icon_workspace.h"

// Flattened: SetPixel, called once a pixel, is inlined here across the library boundary.
[[gnu::flatten]] short RenderIconBits(HDC targetDC, int x, int y, std::span<const BYTE> xorBits, const ICONDIRENTRY& entry) {
    IconWorkspace& ws = iconWorkspace;
    if (ws.hasWorkingBitmap == 1) {
        DeleteObject(ws.workingBitmap);
        ws.hasWorkingBitmap = 0;
    }
    const int width = entry.bWidth, height = entry.bHeight;
    ws.workingBitmap = CreateCompatibleBitmap(targetDC, width, height);
    ws.hasWorkingBitmap = 1;

    HDC memoryDC = CreateCompatibleDC(targetDC);
    SelectObject(memoryDC, ws.workingBitmap);
    Rectangle(memoryDC, 0, 0, width - 1, height - 1);

    // Every pixel is still set through SetPixel, from the table's colours; `nextByte` gives the
    // image's bytes in order.
    auto draw = [&](auto nextByte) {
        if (entry.bColorCount == 2) {
            for (int row = height - 1; row >= 0; --row)
                for (int x0 = 0; x0 < width; x0 += 8) {
                    BYTE b = nextByte();
                    for (int n = 7; n >= 0; --n)
                        SetPixel(memoryDC, x0 + 7 - n, row, ColorTable[(b >> n) & 1 ? 15 : 0]);
                }
        } else if (entry.bColorCount == 8 || entry.bColorCount == 16) {
            // Two pixels a byte; the colour of a nibble is chosen once for the whole image.
            auto drawNibbles = [&](auto colorOf) {
                for (int row = height - 1; row >= 0; --row)
                    for (int x0 = 0; x0 < width; x0 += 2) {
                        BYTE b = nextByte();
                        SetPixel(memoryDC, x0, row, colorOf(b >> 4));
                        SetPixel(memoryDC, x0 + 1, row, colorOf(b & 0x0F));
                    }
            };
            if (entry.bColorCount == 8)
                drawNibbles([](int index) { return ColorTable[EightColorRemap(BYTE(index))]; });
            else
                drawNibbles([](int index) { return ColorTable[index]; });
        }
    };
    // An image whose rows lie within the bits is read without a check a byte; past their end the
    // bytes read as zero.
    if (std::size_t(height) * XorRowBytes(entry) <= xorBits.size()) {
        const BYTE* next = xorBits.data();
        draw([&next] { return *next++; });
    } else {
        std::size_t pos = 0;
        draw([&]() -> BYTE { return pos < xorBits.size() ? xorBits[pos++] : (++pos, 0); });
    }

    SetMapMode(memoryDC, GetMapMode(targetDC));
    BitBlt(targetDC, x, y, width, height, memoryDC, 0, 0, SRCCOPY);
    DeleteDC(memoryDC);
    return 1;
}
