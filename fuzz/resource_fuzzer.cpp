// Fuzz target: any bytes as the program's .bmp, .ico and .cur resources; each reader either
// refuses them or gives a picture whose masks cover it exactly, and no GDI object is left behind.
#include "fuzz_input.h"
#include "resource_objects.h"

#include <string>

using fuzzing::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const BYTE> bytes(data, size);
    int before = LiveGdiObjects();
    if (HBITMAP bitmap = bitmapFromBmp(bytes)) {
        BITMAP info{};
        if (GetObject(bitmap, sizeof info, &info) == 0 || info.bmWidth < 1 || info.bmHeight < 1)
            fail("a bitmap without a size");
        DeleteObject(bitmap);
    }
    if (LiveGdiObjects() != before)
        fail("a refused bitmap left " + std::to_string(LiveGdiObjects() - before) + " GDI objects");

    if (auto icon = iconFromIco(bytes)) {
        std::size_t pixels = std::size_t(icon->image.width) * std::size_t(icon->image.height);
        if (pixels == 0 || icon->transparent.size() != pixels)
            fail("an icon whose mask does not cover its picture");
    }
    if (auto cursor = cursorFromCur(bytes)) {
        std::size_t pixels = std::size_t(cursor->width) * std::size_t(cursor->height);
        if (pixels == 0 || cursor->andMask.size() != pixels || cursor->xorMask.size() != pixels)
            fail("a cursor whose masks do not cover it");
        if (cursor->hotX < 0 || cursor->hotY < 0)
            fail("a cursor with a negative hot spot");
    }
    return 0;
}
