// The resource files themselves: the committed copies are what their grids make, and each file
// holds the format, frame and picture the program's resources must have.
#include "resource_files.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

TEST(ResourceFiles, CommittedCopiesAreWhatTheGridsMakeNow) {
    std::vector<std::string> names(std::begin(kFaceNames), std::end(kFaceNames));
    names.insert(names.end(), {"glphwl.ico", "crosshair.cur", "exclamation.ico", "question.ico", "stop.ico"});
    for (std::string name : names) {
        // A name without a dot is a face stem and gets its extension here, so the stems in
        // kFaceNames and the five complete file names can share one loop.
        if (name.find('.') == std::string::npos)
            name += ".bmp";
        // The built file is checked for being empty before the comparison. Two empty reads would
        // compare equal, and the test would then pass with nothing made.
        FileBytes built = readBytes(builtResource(name));
        ASSERT_FALSE(built.empty()) << name << " was not made";
        EXPECT_EQ(readBytes(committedResource(name)), built)
            << name << " differs from what its grid makes: copy build/resources/" << name << " to resources/";
    }
}

TEST(FaceFiles, AreUncompressedFourBitBitmapsWithTheVgaPalette) {
    // In this order index 7 is dark grey and index 8 light grey, the reverse of kTablePalette
    // further down. The same raw index therefore means different greys in a face and in the icon,
    // and one table cannot stand in for the other.
    const std::vector<COLORREF> vga = {RGB(0, 0, 0),       RGB(0x80, 0, 0),    RGB(0, 0x80, 0),    RGB(0x80, 0x80, 0),
                                       RGB(0, 0, 0x80),    RGB(0x80, 0, 0x80), RGB(0, 0x80, 0x80), RGB(0x80, 0x80, 0x80),
                                       RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0, 0),  RGB(0, 0xFF, 0),    RGB(0xFF, 0xFF, 0),
                                       RGB(0, 0, 0xFF),    RGB(0xFF, 0, 0xFF), RGB(0, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)};
    for (const char* name : kFaceNames) {
        SCOPED_TRACE(name);
        FaceFile face(name);
        // The size is 946 bytes. A row of 67 pixels at 4 bits is 268 bits, or 33.5 bytes, which
        // rounds up to a multiple of 4 as 36. The check on it is fatal because the fixed offsets
        // read below are only in range for a file of that size.
        const FileBytes& b = face.bytes;
        // 14 + 40 + 64 bytes of headers and palette, then 23 rows of 67 nibbles padded to 36 bytes.
        ASSERT_EQ(b.size(), 14u + 40 + 64 + 23 * 36);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), b.size());
        // The pixels start at 118 = 14 + 40 + 64, straight after the sixteen palette entries of 4
        // bytes each.
        EXPECT_EQ(le32(b, 10), 118u);
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), 67u);
        EXPECT_EQ(le32(b, 22), 23u) << "positive: rows bottom up";
        EXPECT_EQ(le16(b, 26), 1u);
        EXPECT_EQ(le16(b, 28), 4u);
        EXPECT_EQ(le32(b, 30), 0u) << "BI_RGB";
        EXPECT_EQ(paletteAt(b, 54, 16), vga);
        // 67 nibbles fill bytes 0 to 32 and half of byte 33, so bytes 34 and 35 of each row hold
        // no pixel at all. The two are joined with a bitwise or, so a set bit in either one fails.
        for (int y = 0; y < 23; ++y) // the padding after the 67th pixel
            EXPECT_EQ(b[118 + std::size_t(y) * 36 + 34] | b[118 + std::size_t(y) * 36 + 35], 0) << "row " << y;
    }
}

// What each frame pixel is, by the frame's description; -1 inside, where the content is.
int raisedFramePixel(int x, int y) {
    // The outline is tested first because its pixels also meet the later conditions: (0, 10) has x
    // <= 3 and would otherwise come out as highlight.
    if (x == 0 || y == 0 || x == 66 || y == 22)
        return Black;
    // The content area is 59 by 17 pixels. The tests that compare pictures loop over the same
    // bounds, x 4 to 62 and y 3 to 19, so a change here has to be made there too.
    if (x >= 4 && x <= 62 && y >= 3 && y <= 19)
        return -1;
    // The highlight is two rows deep at the top and three columns wide on the left, and the shadow
    // has the same widths at the bottom and on the right. Both are true in two corners only: x 63
    // to 65 with y 1 to 2, and x 1 to 3 with y 20 to 21. There (64, 1), for example, gives -2.
    bool highlight = y <= 2 || x <= 3, shadow = x >= 63 || y >= 20;
    if (highlight && !shadow)
        return White;
    if (shadow && !highlight)
        return DarkGrey;
    return -2; // a corner where they meet: checked on its own
}

TEST(FaceFiles, UpFacesShareTheRaisedFrame) {
    for (const char* stem : kFaceStems) {
        SCOPED_TRACE(stem);
        FaceFile up(std::string(stem) + "up");
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 67; ++x) {
                // Both negative answers are skipped here: -1 because each picture differs, -2
                // because the corner checks after the loop deal with it.
                int want = raisedFramePixel(x, y);
                if (want >= 0) {
                    ASSERT_EQ(up.at(x, y), want) << x << "," << y;
                }
            }
        // The corners where highlight and shadow meet: each only white or dark grey, and the
        // boundary steps one pixel a row, a diagonal.
        auto lastWhite = [&](int y, int from, int to) {
            // Starting one left of the range gives a row without any white a result too, so the
            // comparison of two rows still works on it.
            int last = from - 1;
            for (int x = from; x <= to; ++x) {
                // A fatal assertion cannot be used here, since GoogleTest allows those only in
                // functions that return void and this lambda returns a column.
                EXPECT_TRUE(up.at(x, y) == White || up.at(x, y) == DarkGrey) << x << "," << y;
                if (up.at(x, y) == White)
                    last = x;
            }
            return last;
        };
        EXPECT_EQ(lastWhite(1, 63, 65), lastWhite(2, 63, 65) + 1) << "top-right corner";
        EXPECT_EQ(lastWhite(20, 1, 3), lastWhite(21, 1, 3) + 1) << "bottom-left corner";
        // These four pixels fix where the diagonals lie, which the step rule alone leaves open.
        // With (65, 1) dark and (63, 2) white, row 1 must have its last white pixel at 64 and row
        // 2 at 63. At the bottom left, row 20 must end its white at 2 and row 21 at 1.
        EXPECT_EQ(up.at(65, 1), DarkGrey);
        EXPECT_EQ(up.at(63, 2), White);
        EXPECT_EQ(up.at(1, 21), White);
        EXPECT_EQ(up.at(3, 20), DarkGrey);
        // The face behind the content is light grey at its corners.
        for (auto [x, y] : {std::pair(4, 3), std::pair(62, 3), std::pair(4, 19), std::pair(62, 19)})
            EXPECT_EQ(up.at(x, y), LightGrey) << x << "," << y;
    }
}

TEST(FaceFiles, DownFacesShareThePressedFrameAndHaveNoWhite) {
    for (const char* stem : kFaceStems) {
        SCOPED_TRACE(stem);
        FaceFile down(std::string(stem) + "dn");
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 67; ++x) {
                if (x == 0 || y == 0 || x == 66 || y == 22) {
                    // Black has to be tested before dark grey, because outline pixels can also lie
                    // in row or column 1: (1, 0) has x == 1 and is still black.
                    ASSERT_EQ(down.at(x, y), Black) << x << "," << y;
                } else if (x == 1 || y == 1 || x == 65 || y == 21) {
                    ASSERT_EQ(down.at(x, y), DarkGrey) << x << "," << y;
                }
                // This runs for the frame and the content alike, so neither a leftover of the
                // raised highlight nor a white pixel in a picture gets through.
                ASSERT_NE(down.at(x, y), White) << x << "," << y;
            }
        // Inside the two frame lines the pressed face spans x 2 to 64 and y 2 to 20, and these are
        // its four corners.
        for (auto [x, y] : {std::pair(2, 2), std::pair(64, 2), std::pair(2, 20), std::pair(64, 20)})
            EXPECT_EQ(down.at(x, y), LightGrey) << x << "," << y;
    }
}

// Gives the colour that an up face's content pixel has on the down face. Colours without a case,
// red and the greys among them, stay as they are. Blue and cyan both become dark blue, so the
// mapping only works from up to down. The different colour at the foot of the Cut face's magenta
// is left to the caller.
int pressed(int colour) {
    switch (colour) {
    case Green: return DarkGreen;
    case Yellow: return Olive;
    case Blue: return DarkBlue;
    case Magenta: return Purple;
    case Cyan: return DarkBlue;
    default: return colour;
    }
}

TEST(FaceFiles, DownFaceIsTheUpContentMovedTwoRightOneDownAndDarkened) {
    for (const char* stem : kFaceStems) {
        SCOPED_TRACE(stem);
        FaceFile up(std::string(stem) + "up"), down(std::string(stem) + "dn");
        const bool cut = std::string(stem) == "cut";
        // Rows are scanned downwards, so the last assignment leaves the largest y that holds
        // magenta. It stays -1 for a face without magenta, where the value is never needed.
        int lowestMagenta = -1;
        for (int y = 3; y <= 19; ++y)
            for (int x = 4; x <= 62; ++x)
                if (up.at(x, y) == Magenta)
                    lowestMagenta = y;
        for (int y = 3; y <= 19; ++y)
            for (int x = 4; x <= 62; ++x) {
                int want = pressed(up.at(x, y));
                // The condition picks exactly three rows, the lowest one and the two above it. If
                // the lowest magenta row were 14, rows 12, 13 and 14 would turn dark red and row
                // 11 would stay purple.
                if (cut && up.at(x, y) == Magenta && y > lowestMagenta - 3)
                    want = DarkRed;
                // The shift takes up (4, 3) to down (6, 4) and up (62, 19) to down (64, 20). The
                // last one is the inner corner of the pressed frame, so the moved content still
                // fits without being cut.
                ASSERT_EQ(down.at(x + 2, y + 1), want) << "up " << x << "," << y;
            }
        // Uncovered by the move: the columns and the row the content left.
        for (int y = 2; y <= 20; ++y)
            for (int x = 2; x <= 64; ++x)
                if (x < 6 || y < 4) {
                    // The moved content covers x 6 to 64 and y 4 to 20. Columns 2 to 5 and rows 2
                    // and 3 are what remains inside the pressed frame, and they must show the
                    // plain face.
                    ASSERT_EQ(down.at(x, y), LightGrey) << x << "," << y;
                }
    }
}

TEST(FaceFiles, PicturesUseTheColoursTheirDescriptionsName) {
    // Light grey is in every set because the loop below also collects the background around the
    // picture, not only the drawn shapes.
    struct Case {
        const char* face;
        std::set<int> colours; // every colour the up face's content uses
    } cases[] = {
        {"edit", {Black, LightGrey, DarkGrey, Green, Yellow, Red, Blue, Olive}},
        {"copy", {Black, LightGrey, Yellow, Blue}},
        {"paste", {Black, LightGrey, Yellow, Blue}},
        {"save", {Black, LightGrey, DarkGrey}},
        {"exit", {Black, LightGrey, DarkGrey, Green}},
        {"del", {Black, LightGrey, Blue, Green}},
        {"cut", {Black, LightGrey, Cyan, Magenta, Green}},
    };
    for (const Case& k : cases) {
        FaceFile up(std::string(k.face) + "up");
        std::set<int> used;
        for (int y = 3; y <= 19; ++y)
            for (int x = 4; x <= 62; ++x)
                used.insert(up.at(x, y));
        // Comparing whole sets fails in both directions: for a colour that is used but not listed,
        // and for one that is listed but not used.
        EXPECT_EQ(used, k.colours) << k.face;
    }
    // The Cut face's pressed magenta bar: purple above, dark red in its lowest three rows.
    FaceFile cutDown("cutdn");
    std::vector<int> rows;
    for (int y = 0; y < 23; ++y) {
        int purple = 0, darkRed = 0;
        // Each comparison adds 0 or 1, so the two sums are the numbers of purple and dark red
        // pixels in this row.
        for (int x = 0; x < 67; ++x)
            purple += cutDown.at(x, y) == Purple, darkRed += cutDown.at(x, y) == DarkRed;
        if (darkRed)
            rows.push_back(y);
        if (purple && darkRed)
            ADD_FAILURE() << "row " << y << " has both";
    }
    ASSERT_EQ(rows.size(), 3u);
    // Rows are added once each in rising order, so three of them with a distance of 2 from first
    // to last must be neighbours. The fatal size check above keeps the indexing in range.
    EXPECT_EQ(rows[2] - rows[0], 2);
}

// The colour table's order: light grey 7, dark grey 8.
const std::vector<COLORREF> kTablePalette = {
    RGB(0, 0, 0),          RGB(0x80, 0, 0),    RGB(0, 0x80, 0),       RGB(0x80, 0x80, 0), RGB(0, 0, 0x80),
    RGB(0x80, 0, 0x80),    RGB(0, 0x80, 0x80), RGB(0xC0, 0xC0, 0xC0), RGB(0x80, 0x80, 0x80), RGB(0xFF, 0, 0),
    RGB(0, 0xFF, 0),       RGB(0xFF, 0xFF, 0), RGB(0, 0, 0xFF),       RGB(0xFF, 0, 0xFF), RGB(0, 0xFF, 0xFF),
    RGB(0xFF, 0xFF, 0xFF)};

TEST(IconFile, IsOneOpaqueSixteenColour32x32Image) {
    IconFile icon(committedResource("glphwl.ico"));
    const FileBytes& b = icon.bytes;
    // 22 is the 6-byte file header plus one 16-byte directory entry. After the 40-byte bitmap
    // header and 64 bytes of palette come 32 rows of 16 bytes for the colours and 32 rows of 4
    // bytes for the AND mask, 766 bytes in all.
    ASSERT_EQ(b.size(), 22u + 40 + 64 + 512 + 128);
    EXPECT_EQ(le16(b, 0), 0u);
    EXPECT_EQ(le16(b, 2), 1u) << "an icon";
    EXPECT_EQ(le16(b, 4), 1u) << "one image";
    EXPECT_EQ(b[6], 32);
    EXPECT_EQ(b[7], 32);
    EXPECT_EQ(b[8], 16);
    // The directory entry gives the length and the place of the image. Everything after the first
    // 22 bytes belongs to it, which makes 744.
    EXPECT_EQ(le32(b, 14), b.size() - 22);
    EXPECT_EQ(le32(b, 18), 22u);
    EXPECT_EQ(le32(b, 22), 40u);
    EXPECT_EQ(le32(b, 30), 64u) << "XOR and AND heights";
    EXPECT_EQ(le16(b, 36), 4u);
    EXPECT_EQ(paletteAt(b, 62, 16), kTablePalette);
    // The AND mask starts at 126 + 512 = 638, the number the message subtracts to give the offset
    // within the mask. A zero bit means that the icon's own pixel is painted.
    for (std::size_t i = 126 + 512; i < b.size(); ++i)
        ASSERT_EQ(b[i], 0) << "AND mask byte " << i - 638 << ": fully opaque";
}

TEST(IconFile, ShowsARaisedSquareAGlobeAndANameBand) {
    IconFile icon(committedResource("glphwl.ico"));
    // This test compares colours and not palette indices, so it does not depend on the order of
    // the icon's colour table.
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255), lightGrey = RGB(0xC0, 0xC0, 0xC0),
                   darkGrey = RGB(0x80, 0x80, 0x80);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(icon.colour(i, 0), black);
        EXPECT_EQ(icon.colour(i, 31), black);
        EXPECT_EQ(icon.colour(0, i), black);
        EXPECT_EQ(icon.colour(31, i), black);
    }
    // The white edges run from 1 to 29 and the dark grey ones below from 2 to 30. The two pixels
    // where they meet, (30, 1) and (1, 30), are in neither loop.
    for (int i = 1; i < 30; ++i) {
        EXPECT_EQ(icon.colour(i, 1), white) << "top edge " << i;
        EXPECT_EQ(icon.colour(1, i), white) << "left edge " << i;
    }
    for (int i = 2; i < 31; ++i) {
        EXPECT_EQ(icon.colour(i, 30), darkGrey) << "bottom edge " << i;
        EXPECT_EQ(icon.colour(30, i), darkGrey) << "right edge " << i;
    }
    EXPECT_EQ(icon.colour(2, 2), lightGrey);
    EXPECT_EQ(icon.colour(29, 29), lightGrey);

    // The band: the rows white at both of its ends, seven of them together.
    std::vector<int> bandRows;
    for (int y = 2; y < 30; ++y)
        if (icon.colour(3, y) == white && icon.colour(28, y) == white)
            bandRows.push_back(y);
    // A fatal check, because front() and back() below need at least one row.
    ASSERT_EQ(bandRows.size(), 7u);
    EXPECT_EQ(bandRows.back() - bandRows.front(), 6);
    // Seven neighbouring rows have a whole number as their middle, while the middle of 32 rows is
    // 15.5. The tolerance therefore accepts a middle row of 15 or 16, that is, a band starting at
    // row 12 or 13.
    EXPECT_NEAR((bandRows.front() + bandRows.back()) / 2.0, 15.5, 1.0) << "across the middle";
    // Its letters: black, five rows high, in the band.
    std::set<int> letterRows;
    for (int y : bandRows)
        for (int x = 3; x <= 28; ++x)
            if (icon.colour(x, y) == black)
                letterRows.insert(y);
    // The set keeps one entry per row in rising order, however many black pixels a row has. Five
    // entries with a distance of 4 from first to last are five rows without a gap.
    ASSERT_EQ(letterRows.size(), 5u);
    EXPECT_EQ(*letterRows.rbegin() - *letterRows.begin(), 4);

    // The globe: dark blue and magenta on the left half, dark red and red on the right.
    std::set<COLORREF> left, right;
    // The halves are split between columns 15 and 16. Background, band and letters go into the
    // sets as well, so the checks below ask only about the four globe colours.
    for (int y = 2; y < 30; ++y)
        for (int x = 2; x < 30; ++x)
            (x < 16 ? left : right).insert(icon.colour(x, y));
    const COLORREF darkBlue = RGB(0, 0, 0x80), magenta = RGB(0xFF, 0, 0xFF), darkRed = RGB(0x80, 0, 0),
                   red = RGB(0xFF, 0, 0);
    EXPECT_TRUE(left.count(darkBlue) && left.count(magenta));
    EXPECT_TRUE(right.count(darkRed) && right.count(red));
    EXPECT_FALSE(left.count(darkRed) || left.count(red));
    EXPECT_FALSE(right.count(darkBlue) || right.count(magenta));
}

TEST(CursorFile, InvertsTheCrosshairAndLeavesTheRestTransparent) {
    FileBytes b = readBytes(committedResource("crosshair.cur"));
    // A monochrome image needs two palette entries, 8 bytes, and each mask is 32 rows of 4 bytes.
    // That makes 326 bytes, with the XOR mask at 70 and the AND mask at 198.
    ASSERT_EQ(b.size(), 22u + 40 + 8 + 128 + 128);
    EXPECT_EQ(le16(b, 2), 2u) << "a cursor";
    EXPECT_EQ(le16(b, 4), 1u);
    EXPECT_EQ(b[6], 32);
    EXPECT_EQ(b[7], 32);
    // In a cursor's directory entry these two words hold the hot spot; an icon has its planes and
    // bits per pixel there.
    EXPECT_EQ(le16(b, 10), 16u) << "hot spot x";
    EXPECT_EQ(le16(b, 12), 15u) << "hot spot y";
    EXPECT_EQ(le32(b, 18), 22u);
    EXPECT_EQ(le32(b, 30), 64u);
    EXPECT_EQ(le16(b, 36), 1u) << "monochrome";
    // With the AND bit set, the XOR bit alone decides: 1 inverts the screen pixel and 0 leaves it
    // as it is. A cleared AND bit would paint solid black or white instead.
    for (std::size_t i = 22 + 48 + 128; i < b.size(); ++i)
        ASSERT_EQ(b[i], 0xFF) << "every AND bit is 1";
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Each line has a gap of five pixels around the crossing, x 14 to 18 in the row and y
            // 13 to 17 in the column. The hot spot lies in both gaps and is put back as a single
            // pixel.
            bool onRow = y == 15 && (x < 14 || x > 18);
            bool onColumn = x == 16 && (y < 13 || y > 17);
            bool hotSpot = x == 16 && y == 15;
            ASSERT_EQ(indexAt(b, 70, 4, 1, 32, x, y), onRow || onColumn || hotSpot ? 1 : 0) << x << "," << y;
        }
}

} // namespace
