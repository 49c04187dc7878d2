// The GDI stand-in: the 16-colour display and true-colour bitmaps, default objects, blits with
// signed extents, ownership.
#include "display_palette.h"
#include "gdi_surface.h"

#include <gtest/gtest.h>

namespace {

// Picks the kind of bitmap a test draws on. A Display bitmap turns each colour written into one of
// the 16 palette colours, while a TrueColor bitmap keeps all 24 bits, so tests that compare
// arbitrary values need the latter.
enum class Kind { Display, TrueColor };

// The null DC asks for a bitmap matching the display. The true-colour description passes no bits
// and a row size of 0, which gives a black bitmap of the requested size.
HBITMAP newBitmap(Kind kind, int w, int h) {
    BITMAP trueColor{0, w, h, 0, 1, 24, nullptr};
    return kind == Kind::Display ? CreateCompatibleBitmap(nullptr, w, h) : CreateBitmapIndirect(&trueColor);
}

// A memory DC with a new w x h bitmap selected, compatible with the display unless asked for true
// colour; frees both.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    Canvas(int w, int h, Kind kind = Kind::Display) : dc(CreateCompatibleDC(nullptr)), bitmap(newBitmap(kind, w, h)) {
        // The bitmap must be selected before any drawing, since SetPixel and the blits reach its
        // pixels through the DC.
        SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // The DC goes first: DeleteObject refuses a bitmap that is still selected, so the opposite
        // order would leak it.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Pixel (1, 1) gets 257, for example. The values survive only on a TrueColor canvas, because a
    // display bitmap would map them to palette colours.
    void fillNumbered() { // every pixel a distinct colour: x + 256 * y
        Surface* s = SurfaceOf(bitmap);
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                SetPixel(dc, x, y, COLORREF(x + 256 * y));
    }
};

TEST(GdiPixels, TrueColourSetAndGetRoundTripExactly) {
    Canvas c(4, 4, Kind::TrueColor);
    // 0x00C1C0C0 is one step away from light grey, so it would come back changed if a true-colour
    // bitmap were mapped to the palette.
    for (COLORREF color : {0x00000000u, 0x00C0C0C0u, 0x00808080u, 0x00C1C0C0u, 0x00123456u, 0x00FFFFFFu}) {
        EXPECT_EQ(SetPixel(c.dc, 1, 2, color), color);
        EXPECT_EQ(GetPixel(c.dc, 1, 2), color);
    }
    // A palette-relative value keeps only its colour bits.
    SetPixel(c.dc, 0, 0, 0x01FFFFFF);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), 0x00FFFFFFu);
}

TEST(GdiDisplay, PaletteColoursGoInAndComeBackExactly) {
    Canvas c(16, 1);
    for (int i = 0; i < 16; ++i) {
        COLORREF color = kDisplayPalette[std::size_t(i)];
        EXPECT_EQ(SetPixel(c.dc, i, 0, color), color) << i;
        EXPECT_EQ(GetPixel(c.dc, i, 0), color) << i;
        // An exact palette colour has distance 0 to its own entry, so the lookup must return the
        // very index it came from.
        EXPECT_EQ(nearestDisplayIndex(color), i);
    }
}

// One lookup: the colour asked for and the palette index expected. The name labels a failing case
// in the output.
struct NearestCase {
    const char* name;
    COLORREF color;
    int index;
};

// Distances are squared over red, green and blue; a tie goes to the lower index.
const NearestCase kNearest[] = {
    {"one step off light grey", 0x00C1C0C0, 7},
    {"almost white", 0x00FFFFFE, 15},
    {"navy-ish 12 34 56 is dark blue", RGB(0x12, 0x34, 0x56), 4},
    {"dim grey is black", RGB(30, 30, 30), 0},
    {"bright orange-red is red", RGB(250, 10, 10), 9},
    {"pale yellow is yellow", RGB(255, 255, 100), 11},
    {"tie of black and dark red", RGB(64, 0, 0), 0},
    {"tie of light grey (7) and dark grey (8)", RGB(0xA0, 0xA0, 0xA0), 7},
    {"tie of dark yellow (3) and dark grey (8)", RGB(0x80, 0x80, 0x40), 3},
    {"palette-relative bits are ignored", 0x02C0C0C0, 7},
};

// Checks that three routes agree on each colour: the bare index lookup, a pixel set in a display
// bitmap and a pixel set through a window's DC. As an example, RGB(64, 0, 0) is 64 * 64 = 4096
// from both black and dark red, so the lower index 0 wins and all three give black.
TEST(GdiDisplay, AnyOtherColourBecomesTheNearestDisplayColour) {
    Canvas c(1, 1);
    Surface window(2, 2, 0x00FFFFFF); // a window's own pixels are the display's too
    // Both origins are 0, so coordinates in the DC equal those in the surface, and the pixel set
    // at (1, 1) can be read back directly with window.at(1, 1).
    HDC windowDC = CreateSurfaceDC(&window, 0, 0);
    for (const NearestCase& k : kNearest) {
        COLORREF want = kDisplayPalette[std::size_t(k.index)];
        EXPECT_EQ(nearestDisplayIndex(k.color), k.index) << k.name;
        EXPECT_EQ(SetPixel(c.dc, 0, 0, k.color), want) << k.name << ": SetPixel says what it set";
        EXPECT_EQ(GetPixel(c.dc, 0, 0), want) << k.name;
        SetPixel(windowDC, 1, 1, k.color);
        EXPECT_EQ(window.at(1, 1), want) << k.name;
    }
    ReleaseSurfaceDC(windowDC);
}

// A window's pixels made only when first drawn or read are its blank colour until then, and
// each drawing call and blit sees them so.
TEST(GdiSurface, PixelsMadeWhenFirstUsedHoldTheirBlankColour) {
    // Two surfaces are used so that each kind of first use is covered: this one is read before
    // anything is drawn on it, and the other is first touched by FillRect.
    Surface window;
    window.resizeLazily(4, 3, 0x00FFFFFF);
    HDC dc = CreateSurfaceDC(&window, 0, 0);
    EXPECT_EQ(GetPixel(dc, 3, 2), 0x00FFFFFFu);
    Surface drawn;
    drawn.resizeLazily(4, 3, 0x00FFFFFF);
    HDC drawnDC = CreateSurfaceDC(&drawn, 0, 0);
    // Right and bottom are excluded, so the fill covers just (1, 1) and (2, 1), and the pixels
    // around it must turn out white, not black.
    RECT r{1, 1, 3, 2};
    HBRUSH red = CreateSolidBrush(0x000000FF);
    FillRect(drawnDC, &r, red);
    EXPECT_EQ(GetPixel(drawnDC, 1, 1), 0x000000FFu);
    EXPECT_EQ(GetPixel(drawnDC, 0, 0), 0x00FFFFFFu);
    Canvas copy(4, 3);
    BitBlt(copy.dc, 0, 0, 4, 3, drawnDC, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(copy.dc, 2, 1), 0x000000FFu);
    EXPECT_EQ(GetPixel(copy.dc, 3, 2), 0x00FFFFFFu);
    // The DC made before the resize stays in use, so it has to follow the surface's present pixels
    // and size. Pixel (1, 1) was red and must now be white.
    drawn.resizeLazily(2, 2, 0x00FFFFFF); // a resized window starts blank again
    EXPECT_EQ(GetPixel(drawnDC, 1, 1), 0x00FFFFFFu);
    DeleteObject(red);
    ReleaseSurfaceDC(drawnDC);
    ReleaseSurfaceDC(dc);
}

TEST(GdiDisplay, NearestAmongAllowedColoursOnly) {
    // Bit i of the mask allows palette index i, so this one allows just 0 and 15.
    constexpr std::uint16_t blackAndWhite = 1 << 0 | 1 << 15;
    constexpr std::uint16_t blackAndBright = 1 << 0 | 0xFE00; // black and 9-15
    // Dark red is 128 * 128 = 16384 from black and far more from white.
    EXPECT_EQ(nearestDisplayIndex(0x00000080, blackAndWhite), 0) << "dark red is nearer black";
    // Grey 128 is 3 * 128 * 128 = 49152 from black but 3 * 127 * 127 = 48387 from white.
    EXPECT_EQ(nearestDisplayIndex(0x00808080, blackAndWhite), 15) << "dark grey is a step nearer white";
    // Red is at 127 * 127 = 16129, just under the 16384 of black, so this case depends on exact
    // squared distances.
    EXPECT_EQ(nearestDisplayIndex(0x00000080, blackAndBright), 9) << "dark red is red among the bright ones";
    EXPECT_EQ(nearestDisplayIndex(0x00C0C0C0, blackAndBright), 15);
    EXPECT_EQ(nearestDisplayIndex(0x00FF0000, blackAndBright), 12) << "an allowed colour is its own";
}

TEST(GdiDisplay, BlitsFromTrueColourAreMappedAndTrueColourCopiesExactly) {
    Canvas photo(4, 1, Kind::TrueColor);
    const COLORREF row[4] = {0x00C1C0C0, RGB(250, 10, 10), RGB(0x12, 0x34, 0x56), 0x00FFFFFE};
    // The palette colours that the entries of row map to, in the same order: light grey, red, dark
    // blue and white.
    const COLORREF shown[4] = {0x00C0C0C0, 0x000000FF, 0x00800000, 0x00FFFFFF};
    for (int x = 0; x < 4; ++x)
        SetPixel(photo.dc, x, 0, row[x]);
    Canvas copy(4, 1), stretched(8, 2), back(4, 1, Kind::TrueColor);
    BitBlt(copy.dc, 0, 0, 4, 1, photo.dc, 0, 0, SRCCOPY);
    // A width of -8 from x = 8 covers columns 7 down to 0, so the copy is mirrored and doubled.
    // Source column x lands on columns 7 - 2x and 6 - 2x; column 0, for instance, fills 7 and 6.
    StretchBlt(stretched.dc, 8, 0, -8, 2, photo.dc, 0, 0, 4, 1, SRCCOPY);
    BitBlt(back.dc, 0, 0, 4, 1, photo.dc, 0, 0, SRCCOPY);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(GetPixel(copy.dc, x, 0), shown[x]) << x;
        EXPECT_EQ(GetPixel(stretched.dc, 7 - 2 * x, 1), shown[x]) << x;
        EXPECT_EQ(GetPixel(back.dc, x, 0), row[x]) << x;
    }
}

TEST(GdiDisplay, BrushesFillWithTheirNearestColour) {
    Canvas c(4, 4);
    // The squared distance to yellow is 5 * 5 + 115 * 115 = 13250, against 19625 to red and 15028
    // to dark yellow.
    HBRUSH orange = CreateSolidBrush(RGB(250, 140, 0));
    SelectObject(c.dc, orange);
    Rectangle(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), 0x0000FFFFu) << "orange shows yellow";
    EXPECT_EQ(GetPixel(c.dc, 0, 0), 0u) << "the pen is black";
    RECT r{0, 0, 4, 4};
    // FillRect draws no outline, so the corner that the pen had left black takes the brush colour
    // too.
    FillRect(c.dc, &r, orange);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), 0x0000FFFFu);
    DeleteObject(orange);
}

TEST(GdiDisplay, InvertTurnsEachIndexIntoItsInverseAndTwiceRestores) {
    Canvas c(16, 1);
    for (int i = 0; i < 16; ++i)
        SetPixel(c.dc, i, 0, kDisplayPalette[std::size_t(i)]);
    // On a display bitmap the inversion works on the index, i becoming 15 - i, not on the RGB
    // bits. Dark grey (8) becomes light grey (7), whereas flipping its bits would give 0x007F7F7F,
    // which is nearest to dark grey again.
    PatBlt(c.dc, 0, 0, 16, 1, DSTINVERT);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GetPixel(c.dc, i, 0), kDisplayPalette[std::size_t(15 - i)]) << i;
    EXPECT_EQ(GetPixel(c.dc, 1, 0), 0x00FFFF00u) << "dark red inverts to cyan";
    PatBlt(c.dc, 0, 0, 16, 1, DSTINVERT);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GetPixel(c.dc, i, 0), kDisplayPalette[std::size_t(i)]) << i;
}

TEST(GdiPixels, OutsideTheBitmapIsNoColour) {
    Canvas c(3, 2);
    // Each point lies one step past a different edge of the 3 x 2 bitmap, so an off-by-one in any
    // bound check shows up.
    for (POINT p : {POINT{-1, 0}, POINT{3, 0}, POINT{0, 2}, POINT{0, -1}}) {
        EXPECT_EQ(GetPixel(c.dc, p.x, p.y), CLR_INVALID);
        EXPECT_EQ(SetPixel(c.dc, p.x, p.y, 0), CLR_INVALID);
    }
    EXPECT_EQ(CLR_INVALID & 0xFF000000u, 0xFF000000u) << "must match no COLORREF of a table";
}

TEST(GdiPixels, NewBitmapIsBlackAndReportsItsSize) {
    Canvas c(67, 23);
    EXPECT_EQ(GetPixel(c.dc, 66, 22), 0u);
    BITMAP info{};
    // GetObject returns the number of bytes it filled in. A failure ends the test here, as the
    // checks below rely on info.
    ASSERT_EQ(GetObject(c.bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 67);
    EXPECT_EQ(info.bmHeight, 23);
    EXPECT_EQ(info.bmPlanes, 1);
    POINT size{info.bmWidth, info.bmHeight};
    // In MM_TEXT one logical unit is one pixel, so the conversion must leave the size as it was.
    EXPECT_TRUE(DPtoLP(c.dc, &size, 1));
    EXPECT_EQ(size.x, 67);
    EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
}

// A rectangle and the picture it should leave, indexed expected[y][x]. The name becomes part of
// the test name, so it may hold only letters, digits and underscores.
struct RectangleCase {
    const char* name;
    RECT rect;
    const char* expected[5]; // B: the pen, W: the brush, .: as it was
};

// A 6 x 5 true-colour bitmap, every pixel first a colour of its own.
const RectangleCase kRectangles[] = {
    {"Inside", {0, 0, 5, 4}, {"BBBBB.", "BWWWB.", "BWWWB.", "BBBBB.", "......"}},
    {"OverTheTopLeft", {-1, -1, 3, 3}, {"WWB...", "WWB...", "BBB...", "......", "......"}},
    {"OverTheBottomRight", {3, 2, 8, 9}, {"......", "......", "...BBB", "...BWW", "...BWW"}},
    {"OneColumn", {1, 0, 2, 4}, {".B....", ".B....", ".B....", ".B....", "......"}},
    {"OneRow", {0, 4, 6, 5}, {"......", "......", "......", "......", "BBBBBB"}},
    {"TwoRows", {1, 1, 4, 3}, {"......", ".BBB..", ".BBB..", "......", "......"}},
};

class GdiRectangle : public testing::TestWithParam<RectangleCase> {};

// No pen or brush is selected, so the default black pen and white brush draw. Right and bottom are
// excluded: {0, 0, 5, 4} has its outline at columns 0 and 4 and rows 0 and 3. Clipping must not
// move the outline: with a left edge of -1 that side is simply not seen, and column 0 shows the
// brush.
TEST_P(GdiRectangle, PenOutlinesTheInsideEdgeAndTheBrushFillsExcludingRightAndBottom) {
    const RectangleCase& t = GetParam();
    Canvas c(6, 5, Kind::TrueColor);
    // The background is neither black nor white, so a pixel left alone can be told from one drawn
    // by the pen or the brush.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            SetPixel(c.dc, x, y, 0x00123456);
    Rectangle(c.dc, t.rect.left, t.rect.top, t.rect.right, t.rect.bottom);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            char e = t.expected[y][x];
            COLORREF want = e == 'B' ? 0u : e == 'W' ? 0x00FFFFFFu : 0x00123456u;
            EXPECT_EQ(GetPixel(c.dc, x, y), want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, GdiRectangle, testing::ValuesIn(kRectangles),
                         [](const testing::TestParamInfo<RectangleCase>& i) { return std::string(i.param.name); });

TEST(GdiBrush, SelectedBrushFillsAndFillRectUsesItsOwn) {
    Canvas c(4, 4);
    HBRUSH red = CreateSolidBrush(0x000000FF);
    SelectObject(c.dc, red);
    Rectangle(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), 0x000000FFu);
    HBRUSH blue = CreateSolidBrush(0x00FF0000);
    // Reaches past the 4 x 4 bitmap on purpose: the fill must be clipped to columns and rows 2 and
    // 3, leaving (1, 1) red.
    RECT r{2, 2, 10, 10};
    FillRect(c.dc, &r, blue);
    EXPECT_EQ(GetPixel(c.dc, 3, 3), 0x00FF0000u);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), 0x000000FFu);
    DeleteObject(red);
    DeleteObject(blue);
}

// One StretchBlt call and the whole destination after it. A negative extent runs left or up from
// its start, and the start itself is excluded: sx = 4 with sw = -4 reads columns 3, 2, 1, 0.
struct StretchCase {
    const char* name;
    int x, y, w, h;         // destination
    int sx, sy, sw, sh;     // source
    std::vector<COLORREF> expected; // destination 4 x 2, row by row
};

class GdiStretch : public testing::TestWithParam<StretchCase> {};

// Expected values are source pixel numbers, so a failure tells which source pixel was read.
// Shrinking picks pixels and doesn't average them: halving 0 1 2 3 gives 0 and 2.
TEST_P(GdiStretch, CopiesScalesAndMirrors) {
    const StretchCase& k = GetParam();
    Canvas src(4, 2, Kind::TrueColor);
    src.fillNumbered(); // row 0: 0 1 2 3, row 1: 256 257 258 259
    Canvas dst(4, 2, Kind::TrueColor);
    // Marks the destination with a colour that no source pixel has, so that pixels outside the
    // blit can be checked as untouched.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(dst.dc, x, y, 0x00AAAAAA);
    StretchBlt(dst.dc, k.x, k.y, k.w, k.h, src.dc, k.sx, k.sy, k.sw, k.sh, SRCCOPY);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dst.dc, x, y), k.expected[y * 4 + x]) << k.name << " at " << x << "," << y;
}

// Must equal the colour the test fills the destination with, as it stands for "not written" in the
// expected rows.
constexpr COLORREF G = 0x00AAAAAA;
INSTANTIATE_TEST_SUITE_P(
    Cases, GdiStretch,
    testing::Values(
        StretchCase{"same size", 0, 0, 4, 2, 0, 0, 4, 2, {0, 1, 2, 3, 256, 257, 258, 259}},
        StretchCase{"double width", 0, 0, 4, 2, 0, 0, 2, 2, {0, 0, 1, 1, 256, 256, 257, 257}},
        StretchCase{"halve", 0, 0, 2, 1, 0, 0, 4, 2, {0, 2, G, G, G, G, G, G}},
        StretchCase{"negative source width mirrors", 0, 0, 4, 2, 4, 0, -4, 2, {3, 2, 1, 0, 259, 258, 257, 256}},
        StretchCase{"negative source height mirrors", 0, 0, 4, 2, 0, 2, 4, -2, {256, 257, 258, 259, 0, 1, 2, 3}},
        StretchCase{"both negative: half a turn", 0, 0, 4, 2, 4, 2, -4, -2, {259, 258, 257, 256, 3, 2, 1, 0}},
        StretchCase{"negative on both sides: no mirror", 4, 0, -4, 2, 4, 0, -4, 2, {0, 1, 2, 3, 256, 257, 258, 259}},
        StretchCase{"clipped at the destination", 2, 1, 4, 2, 0, 0, 4, 2, {G, G, G, G, G, G, 0, 1}},
        StretchCase{"source outside reads black", 0, 0, 2, 1, 3, 0, 2, 1, {3, 0, G, G, G, G, G, G}}),
    [](const auto& testCase) {
        // Test names allow only letters, digits and underscores, so other characters are replaced:
        // "same size" becomes same_size. Names must still differ after this.
        std::string n = testCase.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(GdiStretch, BitBltIsAStretchOfEqualExtents) {
    Canvas src(4, 2, Kind::TrueColor);
    src.fillNumbered();
    Canvas dst(4, 2, Kind::TrueColor);
    // Source columns 2 and 3 land on columns 1 and 2, so (2, 1) gets 3 + 256 = 259, while column 0
    // keeps the black of a new bitmap.
    BitBlt(dst.dc, 1, 0, 2, 2, src.dc, 2, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), 2u);
    EXPECT_EQ(GetPixel(dst.dc, 2, 1), 259u);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), 0u);
}

TEST(GdiInvert, InvertsTheSpanOfSignedExtentsAndTwiceRestores) {
    for (int w : {3, -3}) {
        Canvas c(8, 8, Kind::TrueColor);
        c.fillNumbered();
        // The height of -2 covers rows 2 and 3, not row 4. A width of 3 covers columns 4 to 6, and
        // -3 covers columns 1 to 3, hence x0 below.
        PatBlt(c.dc, 4, 4, w, -2, DSTINVERT);
        int x0 = w > 0 ? 4 : 1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool inside = x >= x0 && x < x0 + 3 && y >= 2 && y < 4;
                COLORREF plain = COLORREF(x + 256 * y);
                // In true colour the inversion flips all 24 colour bits.
                EXPECT_EQ(GetPixel(c.dc, x, y), inside ? plain ^ 0x00FFFFFFu : plain) << w << ":" << x << "," << y;
            }
        // A stretch from the same corner and extents reads exactly the inverted pixels.
        Canvas grab(3, 2, Kind::TrueColor);
        StretchBlt(grab.dc, 0, 0, 3, 2, c.dc, 4, 4, w, -2, SRCCOPY);
        // The numbered pixels go no higher than 7 + 256 * 7 = 1799, so their blue byte is 0, and
        // inverting makes it 0xFF. A non-zero blue byte therefore proves that the pixel came from
        // the inverted band, whichever way the stretch mirrors it.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_NE(GetPixel(grab.dc, x, y) & 0x00FF0000u, 0u) << "read a pixel the band did not invert";
        PatBlt(c.dc, 4, 4, w, -2, DSTINVERT);
        EXPECT_EQ(GetPixel(c.dc, 4, 3), COLORREF(4 + 256 * 3));
    }
}

TEST(GdiSurfaceDC, DrawsAtItsOriginAndTellsTheOwner) {
    Surface screen(10, 10, 0x00FFFFFF);
    int changes = 0;
    screen.changed = [&] { ++changes; };
    // The DC's (0, 0) is the surface's (3, 4). So (-3, -4) reads the surface's corner, and (7, 0)
    // falls on column 10, just past its right edge.
    HDC dc = CreateSurfaceDC(&screen, 3, 4);
    SetPixel(dc, 0, 0, 0x000000FF);
    EXPECT_EQ(screen.at(3, 4), 0x000000FFu);
    EXPECT_EQ(GetPixel(dc, -3, -4), 0x00FFFFFFu) << "a window DC reads beyond its window";
    EXPECT_EQ(GetPixel(dc, 7, 0), CLR_INVALID);
    // Only that the owner was told matters here, not how many calls a single pixel causes.
    EXPECT_GT(changes, 0);
    ReleaseSurfaceDC(dc);
}

TEST(GdiOwnership, DeleteDCLeavesTheSelectedBitmapToItsOwner) {
    // The count is taken before anything is created, so the comparison at the end shows that both
    // DCs and the bitmap are gone without assuming that no other objects exist.
    int live = LiveGdiObjects();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
    SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, 0x00808080);
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap cannot be deleted";
    DeleteDC(dc);
    HDC again = CreateCompatibleDC(nullptr);
    // The pixel set through the first DC must still be there, which shows that the contents belong
    // to the bitmap and not to the DC.
    SelectObject(again, bitmap);
    EXPECT_EQ(GetPixel(again, 1, 1), 0x00808080u);
    DeleteDC(again);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(LiveGdiObjects(), live);
}

TEST(GdiBitmaps, CreateBitmapIndirectTakesOneAndTwentyFourBitRows) {
    // The highest bit is the leftmost pixel, 1 is white and 0 is black. 0xA0 starts with bits 101,
    // giving white, black, white, and 0x40 starts with 010, so only the middle pixel of the second
    // row is white.
    BYTE mono[] = {0xA0, 0x00, 0x40, 0x00}; // 3 x 2, rows of 2 bytes
    BITMAP m{0, 3, 2, 2, 1, 1, mono};
    HBITMAP a = CreateBitmapIndirect(&m);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, a);
    EXPECT_EQ(GetPixel(dc, 0, 0), 0x00FFFFFFu);
    EXPECT_EQ(GetPixel(dc, 1, 0), 0u);
    EXPECT_EQ(GetPixel(dc, 2, 0), 0x00FFFFFFu);
    EXPECT_EQ(GetPixel(dc, 1, 1), 0x00FFFFFFu);
    BYTE rgb[] = {0x01, 0x02, 0x03, 0x00}; // 1 x 1: blue, green, red, padding
    BITMAP c{0, 1, 1, 4, 1, 24, rgb};
    HBITMAP b = CreateBitmapIndirect(&c);
    // Selecting b also takes a out of the DC, which a needs before it can be deleted.
    SelectObject(dc, b);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(3, 2, 1));
    BITMAP none{0, 2, 2, 0, 1, 24, nullptr}; // a description without bits gives a new black bitmap
    HBITMAP d = CreateBitmapIndirect(&none);
    ASSERT_NE(d, nullptr);
    // b is still selected, so the DC has to go before the loop deletes the bitmaps.
    DeleteDC(dc);
    for (HBITMAP h : {a, b, d})
        EXPECT_TRUE(DeleteObject(h));
    // Four pixels of 24 bits need 12 bytes a row, but the description says 1, so creation must
    // fail with a null handle.
    BITMAP bad{0, 4, 1, 1, 1, 24, rgb}; // rows shorter than the width needs
    EXPECT_EQ(CreateBitmapIndirect(&bad), nullptr);
}

} // namespace
