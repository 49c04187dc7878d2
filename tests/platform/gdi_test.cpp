// The GDI stand-in: exact pixels, default objects, blits with signed extents, ownership.
#include "gdi_surface.h"

#include <gtest/gtest.h>

namespace {

// A memory DC with a new w x h bitmap selected; frees both.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    Canvas(int w, int h) : dc(CreateCompatibleDC(nullptr)), bitmap(CreateCompatibleBitmap(dc, w, h)) {
        SelectObject(dc, bitmap);
    }
    ~Canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    void fillNumbered() { // every pixel a distinct colour: x + 256 * y
        Surface* s = SurfaceOf(bitmap);
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x)
                SetPixel(dc, x, y, COLORREF(x + 256 * y));
    }
};

TEST(GdiPixels, SetAndGetRoundTripExactly) {
    Canvas c(4, 4);
    for (COLORREF color : {0x00000000u, 0x00C0C0C0u, 0x00808080u, 0x00C1C0C0u, 0x00123456u, 0x00FFFFFFu}) {
        EXPECT_EQ(SetPixel(c.dc, 1, 2, color), color);
        EXPECT_EQ(GetPixel(c.dc, 1, 2), color);
    }
    // A palette-relative value keeps only its colour bits.
    SetPixel(c.dc, 0, 0, 0x01FFFFFF);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), 0x00FFFFFFu);
}

TEST(GdiPixels, OutsideTheBitmapIsNoColour) {
    Canvas c(3, 2);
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
    ASSERT_EQ(GetObject(c.bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 67);
    EXPECT_EQ(info.bmHeight, 23);
    EXPECT_EQ(info.bmPlanes, 1);
    POINT size{info.bmWidth, info.bmHeight};
    EXPECT_TRUE(DPtoLP(c.dc, &size, 1));
    EXPECT_EQ(size.x, 67);
    EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
}

TEST(GdiRectangle, DefaultPenOutlinesAndDefaultBrushFillsExcludingRightAndBottom) {
    Canvas c(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            SetPixel(c.dc, x, y, 0x00123456);
    Rectangle(c.dc, 0, 0, 5, 4);
    const char* expected[] = {"BBBBB.", "BWWWB.", "BWWWB.", "BBBBB.", "......"};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            char e = expected[y][x];
            COLORREF want = e == 'B' ? 0u : e == 'W' ? 0x00FFFFFFu : 0x00123456u;
            EXPECT_EQ(GetPixel(c.dc, x, y), want) << x << "," << y;
        }
}

TEST(GdiRectangle, SelectedBrushFillsAndFillRectUsesItsOwn) {
    Canvas c(4, 4);
    HBRUSH red = CreateSolidBrush(0x000000FF);
    SelectObject(c.dc, red);
    Rectangle(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), 0x000000FFu);
    HBRUSH blue = CreateSolidBrush(0x00FF0000);
    RECT r{2, 2, 10, 10};
    FillRect(c.dc, &r, blue);
    EXPECT_EQ(GetPixel(c.dc, 3, 3), 0x00FF0000u);
    EXPECT_EQ(GetPixel(c.dc, 1, 1), 0x000000FFu);
    DeleteObject(red);
    DeleteObject(blue);
}

struct StretchCase {
    const char* name;
    int x, y, w, h;         // destination
    int sx, sy, sw, sh;     // source
    std::vector<COLORREF> expected; // destination 4 x 2, row by row
};

class GdiStretch : public testing::TestWithParam<StretchCase> {};

TEST_P(GdiStretch, CopiesScalesAndMirrors) {
    const StretchCase& k = GetParam();
    Canvas src(4, 2);
    src.fillNumbered(); // row 0: 0 1 2 3, row 1: 256 257 258 259
    Canvas dst(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(dst.dc, x, y, 0x00AAAAAA);
    StretchBlt(dst.dc, k.x, k.y, k.w, k.h, src.dc, k.sx, k.sy, k.sw, k.sh, SRCCOPY);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dst.dc, x, y), k.expected[y * 4 + x]) << k.name << " at " << x << "," << y;
}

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
        std::string n = testCase.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(GdiStretch, BitBltIsAStretchOfEqualExtents) {
    Canvas src(4, 2);
    src.fillNumbered();
    Canvas dst(4, 2);
    BitBlt(dst.dc, 1, 0, 2, 2, src.dc, 2, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), 2u);
    EXPECT_EQ(GetPixel(dst.dc, 2, 1), 259u);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), 0u);
}

TEST(GdiInvert, InvertsTheSpanOfSignedExtentsAndTwiceRestores) {
    for (int w : {3, -3}) {
        Canvas c(8, 8);
        c.fillNumbered();
        PatBlt(c.dc, 4, 4, w, -2, DSTINVERT);
        int x0 = w > 0 ? 4 : 1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool inside = x >= x0 && x < x0 + 3 && y >= 2 && y < 4;
                COLORREF plain = COLORREF(x + 256 * y);
                EXPECT_EQ(GetPixel(c.dc, x, y), inside ? plain ^ 0x00FFFFFFu : plain) << w << ":" << x << "," << y;
            }
        // A stretch from the same corner and extents reads exactly the inverted pixels.
        Canvas grab(3, 2);
        StretchBlt(grab.dc, 0, 0, 3, 2, c.dc, 4, 4, w, -2, SRCCOPY);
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
    HDC dc = CreateSurfaceDC(&screen, 3, 4);
    SetPixel(dc, 0, 0, 0x000000FF);
    EXPECT_EQ(screen.at(3, 4), 0x000000FFu);
    EXPECT_EQ(GetPixel(dc, -3, -4), 0x00FFFFFFu) << "a window DC reads beyond its window";
    EXPECT_EQ(GetPixel(dc, 7, 0), CLR_INVALID);
    EXPECT_GT(changes, 0);
    ReleaseSurfaceDC(dc);
}

TEST(GdiOwnership, DeleteDCLeavesTheSelectedBitmapToItsOwner) {
    int live = LiveGdiObjects();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
    SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, 0x00808080);
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap cannot be deleted";
    DeleteDC(dc);
    HDC again = CreateCompatibleDC(nullptr);
    SelectObject(again, bitmap);
    EXPECT_EQ(GetPixel(again, 1, 1), 0x00808080u);
    DeleteDC(again);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(LiveGdiObjects(), live);
}

TEST(GdiBitmaps, CreateBitmapIndirectTakesOneAndTwentyFourBitRows) {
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
    SelectObject(dc, b);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(3, 2, 1));
    BITMAP none{0, 2, 2, 0, 1, 24, nullptr}; // a description without bits gives a new black bitmap
    HBITMAP d = CreateBitmapIndirect(&none);
    ASSERT_NE(d, nullptr);
    DeleteDC(dc);
    for (HBITMAP h : {a, b, d})
        EXPECT_TRUE(DeleteObject(h));
    BITMAP bad{0, 4, 1, 1, 1, 24, rgb}; // rows shorter than the width needs
    EXPECT_EQ(CreateBitmapIndirect(&bad), nullptr);
}

} // namespace
