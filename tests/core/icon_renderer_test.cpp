// Rendering XOR bits through the colour table into a new working bitmap and a target DC.
#include "core_fixture.h"

#include "icon_renderer.h"

namespace {

// Calls the renderer directly, with bits put into the workspace buffer by hand, so no file or
// loader takes part.
class RendererTest : public CoreTest {
protected:
    ICONDIRENTRY entry{};
    // Renders `bits` (placed at the XOR bits position) into the preview at (0, 0).
    void render(int colours, int width, int height, std::initializer_list<BYTE> bits) {
        entry.bWidth = BYTE(width);
        entry.bHeight = BYTE(height);
        entry.bColorCount = BYTE(colours);
        // The position depends on the colour count, 104 for 16 colours, so it is computed after
        // the entry is filled.
        std::size_t at = XorBitsOffset(entry.bColorCount);
        // Only the listed bytes are written. An empty list renders what the test has put into the
        // buffer beforehand.
        std::copy(bits.begin(), bits.end(), iconWorkspace.imageBits + at);
        HDC dc = GetDC(preview());
        EXPECT_EQ(RenderIconBits(dc, 0, 0, std::span<const BYTE>(iconWorkspace.imageBits).subspan(at), entry), 1);
        ReleaseDC(preview(), dc);
    }
    COLORREF shown(int x, int y) { return previewPixels().at(x, y); }
};

TEST_F(RendererTest, FirstBytesGiveTheBottomRow) {
    // The high half of a byte is the left pixel: 0x9F gives 9, then 15.
    render(16, 32, 32, {0x9F});
    EXPECT_EQ(shown(0, 31), ColorTable[9]) << "red";
    EXPECT_EQ(shown(1, 31), ColorTable[15]) << "white";
    EXPECT_EQ(shown(2, 31), ColorTable[0]);

    // With 2 colours the highest bit is the leftmost pixel.
    render(2, 32, 32, {0x80});
    EXPECT_EQ(shown(0, 31), ColorTable[15]);
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(shown(x, 31), ColorTable[0]) << x;

    render(8, 32, 32, {0x18});
    EXPECT_EQ(shown(0, 31), ColorTable[9]) << "1 maps to 9";
    EXPECT_EQ(shown(1, 31), ColorTable[0]) << "8 maps to 0";
}

TEST_F(RendererTest, SixteenColourRowsAreSixteenBytesEach) {
    std::fill_n(iconWorkspace.imageBits + 104, 512, 0);
    iconWorkspace.imageBits[104 + 16] = 0x7C; // second row from the bottom
    // The last of the 512 bytes holds pixels 30 and 31 of the top row: 0x0E gives 0, then 14.
    iconWorkspace.imageBits[104 + 511] = 0x0E; // top row, last two pixels
    render(16, 32, 32, {});
    EXPECT_EQ(shown(0, 30), ColorTable[7]);
    EXPECT_EQ(shown(1, 30), ColorTable[12]);
    EXPECT_EQ(shown(30, 0), ColorTable[0]);
    EXPECT_EQ(shown(31, 0), ColorTable[14]);
}

TEST_F(RendererTest, UnknownColourCountShowsTheFrameOnly) {
    render(0, 32, 32, {0xFF, 0xFF});
    EXPECT_EQ(shown(0, 0), 0u);
    EXPECT_EQ(shown(30, 5), 0u) << "outline on column width - 2";
    EXPECT_EQ(shown(5, 30), 0u) << "outline on row height - 2";
    EXPECT_EQ(shown(5, 5), 0x00FFFFFFu);
    EXPECT_EQ(shown(29, 29), 0x00FFFFFFu);
    EXPECT_EQ(shown(31, 5), 0u) << "the last column keeps what the new bitmap held: black";
}

TEST_F(RendererTest, ASmallIconLeavesTheRestOfTheTargetAlone) {
    for (auto& p : previewPixels().pixels)
        p = 0x00123456;
    render(2, 32, 16, {0xFF});
    EXPECT_EQ(shown(0, 15), ColorTable[15]);
    EXPECT_EQ(shown(0, 16), 0x00123456u);
    EXPECT_EQ(shown(32, 0), 0x00123456u);
}

TEST_F(RendererTest, OddWidthsDecodeTheirLastByteInPart) {
    // Rows are packed to whole bytes, with no padding to four. Three 4-bit pixels take two bytes,
    // so the first row is 0x12, 0x3F, and the low half of the second byte is not shown.
    render(16, 3, 2, {0x12, 0x3F, 0x45, 0x6F});
    EXPECT_EQ(shown(0, 1), ColorTable[1]);
    EXPECT_EQ(shown(2, 1), ColorTable[3]);
    EXPECT_EQ(shown(0, 0), ColorTable[4]);
    EXPECT_EQ(shown(2, 0), ColorTable[6]);
    EXPECT_EQ(SurfaceOf(iconWorkspace.workingBitmap)->width, 3);
    // Five 1-bit pixels take one byte: 0x70 is 01110 and three spare bits, so pixels 1 to 3 are
    // set.
    render(2, 5, 2, {0xF8, 0x70});
    EXPECT_EQ(shown(4, 1), ColorTable[15]);
    EXPECT_EQ(shown(0, 0), ColorTable[0]);
    EXPECT_EQ(shown(3, 0), ColorTable[15]);
}

TEST_F(RendererTest, TwoRendersLeaveOneWorkingBitmap) {
    render(16, 32, 32, {});
    int live = LiveGdiObjects();
    render(2, 32, 16, {});
    EXPECT_EQ(LiveGdiObjects(), live);
    EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 1);
}

TEST_F(RendererTest, BitsMissingAtTheBufferEndReadAsZero) {
    // The whole buffer is set, so a black pixel can only mean that its bits lie beyond the end.
    // These are read from the working bitmap, not the preview.
    std::fill_n(iconWorkspace.imageBits, 2048, 0xFF);
    render(16, 64, 64, {});
    EXPECT_EQ(workingPixel(0, 63), ColorTable[15]);
    EXPECT_EQ(workingPixel(63, 0), ColorTable[0]);
}

} // namespace
