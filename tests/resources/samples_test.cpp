// The sample icons of the build's samples/ folder: the browser shows each good one as its own
// palette says, and refuses each bad one with the message its name promises.
#include "core_fixture.h"
#include "resource_files.h"

#include <set>

namespace {

// Adds nothing to CoreTest. The separate name only groups these tests under a suite of their own.
class Samples : public CoreTest {};

TEST_F(Samples, EachShowsInTheColoursOfItsOwnPalette) {
    struct Case {
        const char* file;
        const char* caption;
    } cases[] = {
        {"smiley.ico", "Glyphwell - 2 Colors : 32 X 32"},   {"arrow.ico", "Glyphwell - 2 Colors : 32 X 16"},
        {"house.ico", "Glyphwell - 8 Colors : 32 X 32"},    {"floppy.ico", "Glyphwell - 16 Colors : 32 X 32"},
        {"folder.ico", "Glyphwell - 16 Colors : 32 X 32"},  {"colours.ico", "Glyphwell - 16 Colors : 32 X 32"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        ASSERT_EQ(loadPath(dosPathOf(sampleFile(k.file))), 1);
        EXPECT_EQ(dialog->text, k.caption);
        EXPECT_TRUE(recording::log().messageBoxes.empty());
        // The file is read a second time here, apart from the program's own reading, to work out
        // what the preview must show.
        FileBytes b = readBytes(sampleFile(k.file));
        const int height = b.at(7), colours = b.at(8);
        const bool mono = colours == 2;
        // The palette starts at 62, after 22 bytes of directory and 40 of bitmap header. The
        // 8-colour sample is read like the 16-colour ones, with 16 entries and 4 bits a pixel;
        // only a 2-colour file has the short palette.
        std::vector<COLORREF> palette = paletteAt(b, 62, mono ? 2 : 16);
        std::size_t bitsAt = 62 + palette.size() * 4;
        std::set<COLORREF> shown;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 32; ++x) {
                // A row of 32 pixels takes 4 bytes at 1 bit and 16 bytes at 4 bits. The height
                // comes from the directory entry, because arrow.ico has only 16 rows.
                int index = indexAt(b, bitsAt, mono ? 4 : 16, mono ? 1 : 4, height, x, y);
                ASSERT_EQ(previewPixels().at(x, y), palette.at(std::size_t(index))) << x << "," << y;
                shown.insert(previewPixels().at(x, y));
            }
        EXPECT_GT(shown.size(), 1u) << "a picture, not a blank";
    }
}

TEST_F(Samples, TheColourSampleShowsTheWholeTableInOrder) {
    ASSERT_EQ(loadPath(dosPathOf(sampleFile("colours.ico"))), 1);
    // Each of the sixteen colours fills two neighbouring columns, which makes 32. The first and
    // the last row are looked at, so the stripes must reach from top to bottom.
    for (int i = 0; i < 16; ++i)
        for (int y : {0, 31}) {
            EXPECT_EQ(previewPixels().at(2 * i, y), ColorTable[i]) << "column " << 2 * i;
            EXPECT_EQ(previewPixels().at(2 * i + 1, y), ColorTable[i]) << "column " << 2 * i + 1;
        }
}

TEST_F(Samples, BadOnesAreRefusedAsTheirNamesSay) {
    for (const char* file : {"notanicon.ico", "toolarge.ico", "cursor.ico"}) {
        SCOPED_TRACE(file);
        // Clears the messages of the file before, so the count of one below belongs to this file
        // alone.
        recording::reset();
        EXPECT_EQ(loadPath(dosPathOf(sampleFile(file))), 0);
        ASSERT_EQ(recording::log().messageBoxes.size(), 1u);
        EXPECT_EQ(recording::log().messageBoxes[0].text, "This Is Not A Windows 3.0 Icon!");
    }
    // These checks make sure that the samples really are what their names say. toolarge.ico has
    // the icon type, so it is not refused for its type, and its directory entry states an image of
    // 4096 bytes. cursor.ico has type 2.
    FileBytes tooLarge = readBytes(sampleFile("toolarge.ico"));
    EXPECT_EQ(le16(tooLarge, 2), 1u) << "an icon in every other respect";
    EXPECT_EQ(le32(tooLarge, 14), 4096u);
    EXPECT_EQ(le16(readBytes(sampleFile("cursor.ico")), 2), 2u);
}

TEST_F(Samples, TheReadmeNamesEverySample) {
    FileBytes readme = readBytes(sampleFile("README.txt"));
    std::string text(readme.begin(), readme.end());
    // These are the six good and three bad samples of the tests above, so a sample added there has
    // to be added here and to the readme.
    for (const char* file : {"smiley.ico", "arrow.ico", "house.ico", "floppy.ico", "folder.ico", "colours.ico",
                             "notanicon.ico", "toolarge.ico", "cursor.ico"})
        EXPECT_NE(text.find(file), std::string::npos) << file;
}

} // namespace
