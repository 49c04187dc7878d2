// The colour table, exact-match lookup, the 8-colour remap and the XOR bits encoder.
#include "core_fixture.h"

#include "display_palette.h"

#include <array>

namespace {

TEST(ColorTable, HoldsTheSixteenColoursWithLightGreyAtSeven) {
    FillColorTable();
    EXPECT_EQ(ColorTable[7], 0x00C0C0C0u);
    EXPECT_EQ(ColorTable[8], 0x00808080u);
    EXPECT_EQ(ColorTable[1], 0x00000080u) << "dark red: red in the low byte";
    EXPECT_EQ(ColorTable[12], 0x00FF0000u) << "blue in the third byte";
    // Getting every index back also proves the sixteen colours distinct: with a duplicate, the
    // lookup could return only one of the two indices.
    for (WORD i = 0; i < 16; ++i)
        EXPECT_EQ(ColorToIndex(ColorTable[i]), i);
}

TEST(ColorTable, IsTheDisplaysPalette) {
    FillColorTable();
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(ColorTable[i], kDisplayPalette[i]) << i;
}

TEST(ColorTable, AnythingButAnExactMatchIsBlack) {
    FillColorTable();
    // Some of these miss light grey by one step in the low byte, and 0x01FFFFFF differs from white
    // only in its high byte. Since 0 is also the index of real black, a caller cannot tell a miss
    // from black.
    for (COLORREF c : {0x00C0C0C1u, 0x00C0C0BFu, 0x01FFFFFFu, 0x00010101u, CLR_INVALID})
        EXPECT_EQ(ColorToIndex(c), 0) << std::hex << c;
}

TEST(ColorTable, EightColourRemapShowsBlackAndTheBrightColours) {
    // Both halves are alike: dark red 1 and bright red 9 both give 9. The greys move to the ends,
    // light grey 7 to white 15 and dark grey 8 to black 0.
    const BYTE expected[16] = {0, 9, 10, 11, 12, 13, 14, 15, 0, 9, 10, 11, 12, 13, 14, 15};
    for (BYTE v = 0; v < 16; ++v)
        EXPECT_EQ(EightColorRemap(v), expected[v]) << int(v);
}

constexpr BYTE kGuard = 0x5A;

class CaptureTest : public CoreTest {
protected:
    // A working bitmap of the entry's size painted from `colours` (table indices or raw values).
    ICONDIRENTRY entry{};
    void paint(int colours, int width, int height, const std::function<COLORREF(int, int)>& color) {
        entry.bWidth = BYTE(width);
        entry.bHeight = BYTE(height);
        entry.bColorCount = BYTE(colours);
        HDC ref = GetDC(preview());
        if (iconWorkspace.hasWorkingBitmap)
            DeleteObject(iconWorkspace.workingBitmap);
        // Made from the preview's DC, not from a new memory DC, whose initial bitmap is monochrome
        // and would yield a bitmap without colours.
        iconWorkspace.workingBitmap = CreateCompatibleBitmap(ref, width, height);
        iconWorkspace.hasWorkingBitmap = 1;
        HDC dc = CreateCompatibleDC(ref);
        SelectObject(dc, iconWorkspace.workingBitmap);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                SetPixel(dc, x, y, color(x, y));
        // A bitmap can be selected into only one memory DC at a time, so this one is let go before
        // capture() works on it.
        DeleteDC(dc);
        ReleaseDC(preview(), ref);
    }
    // Captures into a buffer followed by guard bytes that must stay untouched.
    std::array<BYTE, 2048 + 64> buffer{};
    void capture() {
        buffer.fill(kGuard);
        HDC ref = GetDC(preview());
        EXPECT_EQ(CaptureWorkingBitmap(ref, iconWorkspace.workingBitmap, entry, std::span<BYTE, 2048>(buffer.data(), 2048)), 1);
        ReleaseDC(preview(), ref);
        for (std::size_t i = 2048; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kGuard) << "written past the image bits at " << i;
    }
};

TEST_F(CaptureTest, TwoColoursSetABitForEveryColourButBlack) {
    // navy, dark grey, white, black along each row: bits 1110 repeating
    const COLORREF row[4] = {ColorTable[4], ColorTable[8], ColorTable[15], ColorTable[0]};
    paint(2, 32, 32, [&](int x, int) { return row[x % 4]; });
    capture();
    for (int i = 0; i < 48; ++i)
        ASSERT_EQ(buffer[i], kGuard) << "header and palette before the XOR bits are not touched";
    // Eight pixels share a byte, so 1110 twice gives 0xEE, and 32 rows of 4 bytes make 128. The
    // bits start at 48, after a 40-byte header and two 4-byte palette entries.
    for (int i = 48; i < 48 + 128; ++i)
        ASSERT_EQ(buffer[i], 0xEE) << i;
    for (int i = 48 + 128; i < 48 + 800; ++i)
        ASSERT_EQ(buffer[i], 0) << "the AND mask and the rest of the 800 bytes are cleared";
    EXPECT_EQ(buffer[48 + 800], kGuard);
}

TEST_F(CaptureTest, SixteenColoursPackIndicesBottomRowFirstLeftPixelHigh) {
    // column x has index x % 16, except the bottom row, which is all light grey
    paint(16, 32, 32, [&](int x, int y) { return y == 31 ? ColorTable[7] : ColorTable[x % 16]; });
    capture();
    for (int i = 104; i < 104 + 16; ++i)
        ASSERT_EQ(buffer[i], 0x77) << "bottom row first";
    // The next stored row is y = 30: columns 0 and 1 share its first byte as 0x01, columns 14 and
    // 15 its eighth as 0xEF.
    EXPECT_EQ(buffer[104 + 16], 0x01);
    EXPECT_EQ(buffer[104 + 16 + 7], 0xEF);
    for (int i = 104 + 512; i < 104 + 800; ++i)
        ASSERT_EQ(buffer[i], 0) << "512 bytes of bits, then 288 cleared";
    EXPECT_EQ(buffer[103], kGuard);
}

TEST_F(CaptureTest, EightColoursStoreTheShownIndexAndOddColoursTheirNearest) {
    // For the raw third value ColorToIndex would answer 0. It packs as 7 because the bitmap
    // already holds it as light grey once painted.
    const COLORREF row[4] = {ColorTable[1], ColorTable[8], 0x00C1C0C0, ColorTable[15]};
    paint(8, 4, 1, [&](int x, int) { return row[x]; });
    capture();
    EXPECT_EQ(buffer[104], 0x18) << "dark red stays 1, dark grey stays 8";
    EXPECT_EQ(buffer[105], 0x7F) << "a colour one step off light grey is held, and packed, as light grey";
}

TEST_F(CaptureTest, RowsNotFillingTheirLastByteAreCompletedWithZeros) {
    paint(2, 5, 2, [&](int, int) { return ColorTable[15]; });
    capture();
    EXPECT_EQ(buffer[48], 0xF8);
    // Rows follow each other without padding to four bytes: five white pixels give 11111000, and
    // the second row starts at the very next byte.
    EXPECT_EQ(buffer[49], 0xF8);
    EXPECT_EQ(buffer[50], 0);
    paint(16, 3, 1, [&](int, int) { return ColorTable[9]; });
    capture();
    EXPECT_EQ(buffer[104], 0x99);
    EXPECT_EQ(buffer[105], 0x90);
}

TEST_F(CaptureTest, AnEntryLargerThanTheBufferIsPackedAsFarAsItFits) {
    paint(16, 64, 64, [&](int, int) { return ColorTable[15]; });
    capture(); // the guard check is the assertion: 104 + 2048 bytes would not fit
    EXPECT_EQ(buffer[2047], 0xFF);
    // A row takes 32 bytes, the last holding only seven pixels. Byte 2047 lies 1999 bytes into the
    // bits, at position 15 of its row, so it is a full 0xFF.
    paint(2, 255, 255, [&](int, int) { return ColorTable[15]; });
    capture();
    EXPECT_EQ(buffer[2047], 0xFF);
}

TEST_F(CaptureTest, OtherColourCountsPackNothing) {
    paint(0, 32, 32, [&](int, int) { return ColorTable[15]; });
    capture();
    for (int i = 104; i < 104 + 800; ++i)
        ASSERT_EQ(buffer[i], 0);
    EXPECT_EQ(buffer[104 + 800], kGuard);
}

} // namespace
