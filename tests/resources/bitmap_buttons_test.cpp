// The bitmap push buttons: which face each button shows for each WM_DRAWITEM, drawn into a
// button's surface at its own size and scaled to larger and smaller ones.
#include "bitmap_buttons.h"
#include "gdi_surface.h"
#include "resource_files.h"

#include <gtest/gtest.h>

namespace {

// Paints button faces into an in-memory screen and compares every pixel with the face files, read
// apart from the program's loader. The fixture loads the faces before each test and frees them
// afterwards, comparing the count of live GDI objects on both sides. Tests go through draw, which
// builds the owner-draw request, and then check the screen, where this fill colour marks pixels
// nothing has painted.
constexpr COLORREF kUntouched = RGB(1, 2, 3); // in no face

class BitmapButtons : public testing::Test {
protected:
    int liveBefore = 0;
    Surface screen{200, 80, kUntouched};

    void SetUp() override {
        // Counted before the faces load, so that TearDown expects the number to fall back to
        // exactly this.
        liveBefore = LiveGdiObjects();
        LoadButtonFaces(nullptr);
    }
    void TearDown() override {
        // Some tests have already freed the faces by now, so a second call must leave the count
        // unchanged.
        FreeButtonFaces();
        EXPECT_EQ(LiveGdiObjects(), liveBefore) << "every face freed, no DC left behind";
    }

    void draw(UINT id, UINT action, UINT state, RECT rect, UINT type = ODT_BUTTON) {
        // The DC is made and released within each call; one left behind would show in TearDown's
        // count.
        HDC dc = CreateSurfaceDC(&screen, 0, 0);
        DRAWITEMSTRUCT item{type, id, 0, action, state, nullptr, dc, rect, 0};
        DrawBitmapButton(&item);
        ReleaseSurfaceDC(dc);
    }

    // The screen shows `face` at its own size at (x, y), and nothing else was drawn.
    void expectFaceAt(const std::string& face, int x, int y) {
        FaceFile file(face);
        for (int sy = 0; sy < screen.height; ++sy)
            for (int sx = 0; sx < screen.width; ++sx) {
                // Turns a screen position into a face position. With the face at (10, 20), screen
                // pixel (76, 42) is face pixel (66, 22), its last, and (77, 42) must be untouched.
                int fx = sx - x, fy = sy - y;
                bool inside = fx >= 0 && fy >= 0 && fx < 67 && fy < 23;
                ASSERT_EQ(screen.at(sx, sy), inside ? file.colour(fx, fy) : kUntouched)
                    << face << " at " << sx << "," << sy;
            }
    }
    void expectUntouched() {
        for (COLORREF c : screen.pixels)
            ASSERT_EQ(c, kUntouched);
    }
};

TEST_F(BitmapButtons, StartUpLoadsTheFourteenFacesInOrderAndShutdownFreesThem) {
    const char* const order[] = {"editdn", "editup", "copydn",  "copyup", "pastedn", "pasteup", "savedn",
                                 "saveup", "exitdn", "exitup",  "deldn",  "delup",   "cutdn",   "cutup"};
    // One bitmap object for each of the fourteen faces.
    EXPECT_EQ(LiveGdiObjects(), liveBefore + 14);
    for (int i = 0; i < kButtonFaceCount; ++i) {
        EXPECT_STREQ(faceNames[i], order[i]);
        ASSERT_NE(faceBitmaps[i], nullptr) << order[i];
        FaceFile file(order[i]);
        const Surface& s = *SurfaceOf(faceBitmaps[i]);
        ASSERT_EQ(s.width, 67);
        ASSERT_EQ(s.height, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 67; ++x)
                ASSERT_EQ(s.at(x, y), file.colour(x, y)) << order[i] << " " << x << "," << y;
    }
    FreeButtonFaces();
    EXPECT_EQ(LiveGdiObjects(), liveBefore);
    // The handles must be cleared as well as freed, or a later draw or free would use deleted
    // bitmaps.
    for (HBITMAP bitmap : faceBitmaps)
        EXPECT_EQ(bitmap, nullptr);
}

TEST_F(BitmapButtons, EachIdShowsItsFacesAndAnyOtherIdTheDeleteFaces) {
    // Only 402 is the delete button's own id. The ids 0, 3, 399, 405 and 2003 lie outside the
    // known ones and fall back to its faces.
    struct Case {
        UINT id;
        const char* face;
    } cases[] = {{1, "edit"},  {2, "exit"}, {400, "copy"}, {401, "save"}, {402, "del"}, {403, "paste"},
                 {404, "cut"}, {0, "del"},  {3, "del"},    {399, "del"},  {405, "del"}, {2003, "del"}};
    // Right and bottom are exclusive: 77 - 10 = 67 and 43 - 20 = 23, the face's own size, so
    // nothing is scaled.
    const RECT rect{10, 20, 77, 43};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        draw(k.id, ODA_DRAWENTIRE, 0, rect);
        expectFaceAt(std::string(k.face) + "up", 10, 20);
        // Up, down and up again are drawn over one another, so each painting must cover the whole
        // of the one before.
        draw(k.id, ODA_SELECT, ODS_SELECTED, rect);
        expectFaceAt(std::string(k.face) + "dn", 10, 20);
        draw(k.id, ODA_SELECT, 0, rect);
        expectFaceAt(std::string(k.face) + "up", 10, 20);
    }
}

TEST_F(BitmapButtons, ActionsDecideWhatIsPainted) {
    const RECT rect{0, 0, 67, 23};
    struct Case {
        const char* name;
        UINT action, state;
        const char* shown; // null: nothing painted
    } cases[] = {
        {"focus change alone", ODA_FOCUS, 0, nullptr},
        {"focus change while pressed", ODA_FOCUS, ODS_SELECTED, nullptr},
        {"full repaint while pressed shows up", ODA_DRAWENTIRE, ODS_SELECTED, "copyup"},
        {"full repaint and press: the second painting decides", ODA_DRAWENTIRE | ODA_SELECT, ODS_SELECTED,
         "copydn"},
        {"full repaint and release", ODA_DRAWENTIRE | ODA_SELECT, 0, "copyup"},
        {"press with a focus change", ODA_SELECT | ODA_FOCUS, ODS_SELECTED, "copydn"},
        {"no action", 0, ODS_SELECTED, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each case, or a face left by the one before could pass for a painting that
        // did not happen.
        std::fill(screen.pixels.begin(), screen.pixels.end(), kUntouched);
        draw(400, k.action, k.state, rect);
        if (k.shown)
            expectFaceAt(k.shown, 0, 0);
        else
            expectUntouched();
    }
}

TEST_F(BitmapButtons, OtherOwnerDrawnControlsAreLeftAlone) {
    // Type 4 is missing from the list because it is ODT_BUTTON, the one type that is painted.
    for (UINT type : {1u, 2u, 3u, 5u}) // menu, list box, combo box, anything else
        draw(1, ODA_DRAWENTIRE | ODA_SELECT, ODS_SELECTED, RECT{0, 0, 67, 23}, type);
    expectUntouched();
}

TEST_F(BitmapButtons, ScalesTheFaceToFillTheButtonExactly) {
    struct Case {
        const char* name;
        RECT rect;
    } cases[] = {
        {"twice the size", {4, 6, 4 + 134, 6 + 46}},
        {"wider and taller, not a whole multiple", {3, 1, 3 + 100, 1 + 30}},
        {"smaller", {20, 30, 20 + 40, 30 + 12}},
        {"a sliver", {0, 0, 5, 3}},
    };
    FaceFile face("saveup");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::fill(screen.pixels.begin(), screen.pixels.end(), kUntouched);
        draw(401, ODA_DRAWENTIRE, 0, k.rect);
        const int w = k.rect.right - k.rect.left, h = k.rect.bottom - k.rect.top;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x) {
                // Position within the button. At width 100, the last column, 99, takes face column
                // 99 * 67 / 100 = 66, the face's last.
                int i = x - k.rect.left, j = y - k.rect.top;
                bool inside = i >= 0 && j >= 0 && i < w && j < h;
                // Nearest sampling: destination pixel i takes face column i * 67 / w.
                COLORREF want = inside ? face.colour(i * 67 / w, j * 23 / h) : kUntouched;
                ASSERT_EQ(screen.at(x, y), want) << x << "," << y;
            }
        // The face's outline, its first row and column, lines the button's top and left; when
        // enlarged, its last row and column line the bottom and right too.
        const bool enlarged = w >= 67 && h >= 23;
        // Shrinking can skip the face's far edge, so only enlarged buttons are checked there: at
        // width 40 the last column takes 39 * 67 / 40 = 65, never 66. Column 0 always takes face
        // column 0.
        for (int i = 0; i < w; ++i) {
            EXPECT_EQ(screen.at(k.rect.left + i, k.rect.top), 0u) << "top row " << i;
            if (enlarged) {
                EXPECT_EQ(screen.at(k.rect.left + i, k.rect.bottom - 1), 0u) << "bottom row " << i;
            }
        }
        for (int j = 0; j < h; ++j) {
            EXPECT_EQ(screen.at(k.rect.left, k.rect.top + j), 0u) << "left column " << j;
            if (enlarged) {
                EXPECT_EQ(screen.at(k.rect.right - 1, k.rect.top + j), 0u) << "right column " << j;
            }
        }
        if (w == 134) { // exactly twice: every face pixel becomes a 2 x 2 block
            // Samples the lower right pixel of each block. For i = 66 the button column is 133,
            // and 133 * 67 / 134 is 66 again.
            for (int j = 0; j < 23; ++j)
                for (int i = 0; i < 67; ++i)
                    ASSERT_EQ(screen.at(4 + 2 * i + 1, 6 + 2 * j + 1), face.colour(i, j));
        }
    }
}

TEST_F(BitmapButtons, DrawsIntoAControlsOwnCoordinates) {
    // A child control's DC: its (0, 0) is the surface's (30, 40).
    HDC dc = CreateSurfaceDC(&screen, 30, 40);
    // The rectangle stays at (0, 0); only the DC's origin moves the face to (30, 40).
    DRAWITEMSTRUCT item{ODT_BUTTON, 402, 0, ODA_DRAWENTIRE, 0, nullptr, dc, RECT{0, 0, 67, 23}, 0};
    DrawBitmapButton(&item);
    ReleaseSurfaceDC(dc);
    expectFaceAt("delup", 30, 40);
}

TEST_F(BitmapButtons, AFaceThatDidNotLoadLeavesTheButtonBlank) {
    FreeButtonFaces();
    // This request would paint both the up and the down face if they were loaded.
    draw(1, ODA_DRAWENTIRE | ODA_SELECT, ODS_SELECTED, RECT{0, 0, 67, 23});
    expectUntouched();
}

} // namespace
