// Loading icon files: what is shown, what the caption says, and what survives each rejection.
#include "core_fixture.h"

#include <cstring>
#include <dirent.h>

namespace {

// Gives the number of entries in the process's descriptor directory. The count includes "." and
// ".." and the descriptor opendir itself holds, so it is too high by a fixed amount and only the
// difference between two calls means anything. It is 0 if the directory cannot be opened.
int openFileCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Every pixel of a 16-colour 32 x 32 icon: index (x + y) % 16.
std::vector<int> diagonal(int w, int h) {
    // Stored row by row, so pixel (x, y) is at y * w + x; (31, 31) holds 62 % 16 = 14. In a
    // picture 32 rows high, turning it upside down changes every pixel, because 31 - 2y is never a
    // multiple of 16.
    std::vector<int> p(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[std::size_t(y) * w + x] = (x + y) % 16;
    return p;
}

class LoaderTest : public CoreTest {};

TEST_F(LoaderTest, SixteenColourIconIsShownAndDescribed) {
    // Black everywhere first, so that the white found at (32, 0) and (40, 40) can only come from
    // the erase during load.
    std::fill(previewPixels().pixels.begin(), previewPixels().pixels.end(), 0x00000000u);
    ASSERT_EQ(load("folder.ico", makeIcon(16, 32, 32, diagonal(32, 32))), 1);
    EXPECT_EQ(dialog->text, "Glyphwell - 16 Colors : 32 X 32");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(previewPixels().at(x, y), ColorTable[(x + y) % 16]) << x << "," << y;
    EXPECT_EQ(previewPixels().at(32, 0), 0x00FFFFFFu) << "nothing drawn right of the icon";
    EXPECT_TRUE(recording::log().messageBoxes.empty());
    // The preview is erased before the icon is drawn into it, and the screen shows it.
    EXPECT_EQ(previewPixels().at(40, 40), 0x00FFFFFFu) << "what the preview held before is erased";
    const auto& calls = recording::log().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "update 220"), calls.end());
}

TEST_F(LoaderTest, CaptionGivesColoursWidthAndHeight) {
    struct Case {
        int colours, width, height;
        const char* caption;
    } cases[] = {{2, 32, 16, "Glyphwell - 2 Colors : 32 X 16"},
                 {8, 32, 32, "Glyphwell - 8 Colors : 32 X 32"},
                 {0, 32, 32, "Glyphwell - 0 Colors : 32 X 32"},
                 {16, 255, 3, "Glyphwell - 16 Colors : 255 X 3"}};
    for (const Case& k : cases) {
        // A count of 0 gives no pixel layout to build, so that case is built as 16 colours and
        // only its count byte is changed afterwards.
        Bytes icon = makeIcon(k.colours == 0 ? 16 : k.colours, k.width, k.height, solid(k.width, k.height, 1));
        // Offset 8 is the entry's colour count: 6 header bytes, then width and height.
        icon[8] = BYTE(k.colours);
        if (icon.size() - 22 >= 2048) { // keep it acceptable
            icon.resize(22 + 2047);
            putDword(icon, 14, 2047);
        }
        ASSERT_EQ(load("c.ico", icon), 1);
        EXPECT_EQ(dialog->text, k.caption);
    }
}

// One way to spoil a valid file. The name also becomes the test's suffix, so it may hold only
// letters, digits and underscores.
struct Rejection {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;
    bool entryTaken; // the rejected file's entry replaces the workspace's
    // GoogleTest finds this through the argument's type and prints the name instead of the bytes
    // of the struct.
    friend void PrintTo(const Rejection& r, std::ostream* os) { *os << r.name; }
};

class LoaderRejectionTest : public LoaderTest, public testing::WithParamInterface<Rejection> {};

// The good icon has 16 colours and is 32 x 32, the bad one 2 colours and 32 x 16, so whatever
// leaks from the rejected file into the caption, the bits or the entry shows up as a difference.
TEST_P(LoaderRejectionTest, ShowsTheMessageAndKeepsThePreviousIcon) {
    ASSERT_EQ(load("good.ico", makeIcon(16, 32, 32, diagonal(32, 32))), 1);
    // A full copy, image bits included, to compare with after the rejected load.
    IconWorkspace before = iconWorkspace;
    Surface shown = previewPixels();
    int live = LiveGdiObjects();

    Bytes bad = makeIcon(2, 32, 16, solid(32, 16, 1));
    bad[0] = 0x07; // idReserved, which reaches iconDir
    // The damage goes in last, on top of a file that would load but for it.
    GetParam().damage(bad);
    int filesBefore = openFileCount();
    // Stays -1 if no box is shown, which fails the comparison below.
    int filesDuringBox = -1;
    // Runs while the loader is still inside its message box, the one moment at which the open file
    // can be counted.
    recording::log().onMessageBox = [&](const recording::MessageBoxCall&) { filesDuringBox = openFileCount(); };
    EXPECT_EQ(load("bad.ico", bad), 0);

    ASSERT_EQ(recording::log().messageBoxes.size(), 1u);
    const auto& box = recording::log().messageBoxes[0];
    EXPECT_EQ(box.text, GetParam().message);
    EXPECT_EQ(box.caption, "Glyphwell");
    EXPECT_EQ(box.style, 0x30u);
    EXPECT_EQ(box.owner, dialog);
    EXPECT_EQ(filesDuringBox, filesBefore + 1) << "the file is still open while the box shows";
    EXPECT_EQ(openFileCount(), filesBefore);

    EXPECT_EQ(dialog->text, "Glyphwell - 16 Colors : 32 X 32");
    EXPECT_EQ(previewPixels().pixels, shown.pixels);
    EXPECT_EQ(std::memcmp(iconWorkspace.imageBits, before.imageBits, 2048), 0);
    // The same handle together with the same object count shows that no second bitmap was made,
    // swapped in or left behind.
    EXPECT_EQ(iconWorkspace.workingBitmap, before.workingBitmap);
    EXPECT_EQ(LiveGdiObjects(), live);
    EXPECT_EQ(iconWorkspace.iconDir.idReserved, 7) << "iconDir holds the rejected file's first 6 bytes";
    // The bad file's count is 2 and the good one's 16, so this byte tells whose entry is held. A
    // cursor is refused on the header alone; the size checks need the entry, which has replaced
    // the old one by then.
    EXPECT_EQ(iconWorkspace.iconEntry.bColorCount, GetParam().entryTaken ? 2 : 16);
}

// 2048 is the smallest size refused, since 2047 loads in a later test. 65536 + 100 cut to 16 bits
// would be 100 and look acceptable, so that case shows the whole 32-bit size is compared.
INSTANTIATE_TEST_SUITE_P(
    Table, LoaderRejectionTest,
    testing::Values(Rejection{"CursorFile", [](Bytes& b) { b[2] = 2; }, "This Is Not A Windows 3.0 Icon!", false},
                    Rejection{"ImageOf2048Bytes", [](Bytes& b) { putDword(b, 14, 2048); },
                              "This Is Not A Windows 3.0 Icon!", true},
                    Rejection{"ImageOver65536", [](Bytes& b) { putDword(b, 14, 65536 + 100); },
                              "This Is Not A Windows 3.0 Icon!", true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(LoaderTest, MissingFileChangesNothing) {
    ASSERT_EQ(load("good.ico", makeIcon(16, 32, 32, diagonal(32, 32))), 1);
    IconWorkspace before = iconWorkspace;
    Surface shown = previewPixels();
    EXPECT_EQ(loadPath(folder.dos("nothere.ico")), 0);
    ASSERT_EQ(recording::log().messageBoxes.size(), 1u);
    EXPECT_EQ(recording::log().messageBoxes[0].text, "Couldn't Open Icon");
    EXPECT_EQ(recording::log().messageBoxes[0].caption, "Glyphwell");
    // Unlike a rejected file, one that cannot be opened leaves even the header and the entry as
    // they were.
    EXPECT_EQ(std::memcmp(&iconWorkspace.iconDir, &before.iconDir, sizeof before.iconDir), 0);
    EXPECT_EQ(iconWorkspace.iconEntry.dwBytesInRes, before.iconEntry.dwBytesInRes);
    EXPECT_EQ(previewPixels().pixels, shown.pixels);
    EXPECT_EQ(dialog->text, "Glyphwell - 16 Colors : 32 X 32");
}

TEST_F(LoaderTest, FirstEntryIsShownWhateverIdCountSays) {
    for (WORD count : {0, 3}) {
        Bytes icon = makeIcon(16, 32, 32, solid(32, 32, 9));
        // Offset 4 is idCount. The file holds one image in both rounds, so neither 0 nor 3 is true
        // of it.
        putWord(icon, 4, count);
        ASSERT_EQ(load("multi.ico", icon), 1) << count;
        EXPECT_EQ(previewPixels().at(5, 5), ColorTable[9]);
    }
}

TEST_F(LoaderTest, LargestAcceptedImageAndRawByteValuesLandUnchanged) {
    // 22 bytes are the 6-byte header and one 16-byte entry; the image follows at once, which is
    // why the offset stored at 18 is 22.
    Bytes icon(22 + 2047, 0);
    putWord(icon, 2, 1);
    icon[6] = 32;
    icon[7] = 32;
    icon[8] = 16;
    putDword(icon, 14, 2047);
    putDword(icon, 18, 22);
    // Carriage returns, line feeds and the DOS end-of-file mark 0x1A: reading in text mode would
    // drop some of these or stop at them.
    const BYTE special[] = {0x1A, 0x0D, 0x0A, 0x0D, 0x0A, 0x1A, 0x0A, 0x0D};
    for (std::size_t i = 0; i < 2047; ++i)
        icon[22 + i] = special[i % 8];
    // A marker one place behind the 2047 bytes read, to show that the load neither writes nor
    // clears it.
    iconWorkspace.imageBits[2047] = 0x42;
    ASSERT_EQ(load("raw.ico", icon), 1);
    for (std::size_t i = 0; i < 2047; ++i)
        ASSERT_EQ(iconWorkspace.imageBits[i], special[i % 8]) << "offset " << i;
    EXPECT_EQ(iconWorkspace.imageBits[2047], 0x42) << "the last byte is not cleared";
}

TEST_F(LoaderTest, BytesAShortFileLacksAreZero) {
    Bytes icon = makeIcon(16, 32, 32, solid(32, 32, 15));
    // 104 is the 40-byte bitmap header plus 64 bytes of palette, and 256 is 16 rows of 16 bytes.
    // Rows are stored bottom first, so the file covers y = 31 up to y = 16, and y = 15 is the
    // first row made of zeros.
    icon.resize(22 + 104 + 256); // the bottom 16 rows only
    ASSERT_EQ(load("short.ico", icon), 1);
    EXPECT_EQ(previewPixels().at(0, 31), ColorTable[15]);
    EXPECT_EQ(previewPixels().at(0, 16), ColorTable[15]);
    EXPECT_EQ(previewPixels().at(0, 15), ColorTable[0]);
    EXPECT_EQ(previewPixels().at(31, 0), ColorTable[0]);

    Bytes past = makeIcon(16, 32, 32, solid(32, 32, 15));
    // Nothing can be read from there, yet the load succeeds and the whole picture is value 0.
    putDword(past, 18, 100000); // image offset beyond the end
    ASSERT_EQ(load("past.ico", past), 1);
    EXPECT_EQ(previewPixels().at(10, 10), ColorTable[0]);
}

TEST_F(LoaderTest, AFileOfAFewBytesKeepsTheRestOfTheEntry) {
    ASSERT_EQ(load("good.ico", makeIcon(2, 32, 16, solid(32, 16, 1))), 1);
    // Only the width is new. Height 16 and the count of 2 stay from the icon loaded before, which
    // gives the mixed caption 16 X 16 with 2 colours.
    Bytes tiny = {0, 0, 1, 0, 1, 0, 16}; // header and the entry's first byte only
    ASSERT_EQ(load("tiny.ico", tiny), 1);
    EXPECT_EQ(iconWorkspace.iconEntry.bWidth, 16);
    EXPECT_EQ(iconWorkspace.iconEntry.bHeight, 16);
    EXPECT_EQ(dialog->text, "Glyphwell - 2 Colors : 16 X 16");
}

TEST_F(LoaderTest, FilePaletteIsIgnoredAndGreysFollowTheTable) {
    Bytes icon = makeIcon(16, 32, 32, solid(32, 32, 7));
    // The index works out to i itself: bytes 62 to 125 of the file, the 16 palette entries of 4
    // bytes each. Were they used, every colour would be 0x333333.
    for (std::size_t i = 62; i < 62 + 64; ++i)
        icon[22 + 40 + (i - 62)] = 0x33;
    ASSERT_EQ(load("grey.ico", icon), 1);
    EXPECT_EQ(previewPixels().at(3, 3), 0x00C0C0C0u) << "value 7 is light grey whatever the palette says";
}

TEST_F(LoaderTest, ReloadingLeavesOneWorkingBitmapOfTheNewSize) {
    ASSERT_EQ(load("a.ico", makeIcon(16, 32, 32, solid(32, 32, 4))), 1);
    // Counted after the first load, which has made its working bitmap by then; from here on each
    // load must free one for the one it makes.
    int live = LiveGdiObjects();
    ASSERT_EQ(load("a.ico", makeIcon(16, 32, 32, solid(32, 32, 4))), 1);
    EXPECT_EQ(LiveGdiObjects(), live);
    ASSERT_EQ(load("b.ico", makeIcon(2, 32, 16, solid(32, 16, 1))), 1);
    EXPECT_EQ(LiveGdiObjects(), live);
    EXPECT_EQ(SurfaceOf(iconWorkspace.workingBitmap)->width, 32);
    EXPECT_EQ(SurfaceOf(iconWorkspace.workingBitmap)->height, 16);
    // Value 1 of a 2-colour icon is shown as table entry 15.
    EXPECT_EQ(previewPixels().at(0, 15), ColorTable[15]);
    EXPECT_EQ(previewPixels().at(0, 16), 0x00FFFFFFu) << "below a 32 x 16 icon the preview is erased";
    EXPECT_EQ(user::openWindowDCs(), 0);
}

TEST_F(LoaderTest, EntriesLargerThanTheBufferDecodeWhatFits) {
    struct Case {
        int colours, width, height;
        bool fitsInPreview;
    } cases[] = {{16, 64, 64, true}, {16, 255, 255, false}, {2, 255, 255, false}, {16, 0, 32, false}, {8, 33, 0, false}};
    for (const Case& k : cases) {
        // Every image byte is 0xFF, so a decoded pixel has the highest value, while a pixel
        // without data reads as 0.
        Bytes icon(22 + 2047, 0xFF);
        std::fill(icon.begin(), icon.begin() + 22, 0);
        putWord(icon, 2, 1);
        icon[6] = BYTE(k.width);
        icon[7] = BYTE(k.height);
        icon[8] = BYTE(k.colours);
        putDword(icon, 14, 2047);
        putDword(icon, 18, 22);
        ASSERT_EQ(load("big.ico", icon), 1);
        // The bits start at 104, which leaves 1944 of the buffer's 2048 bytes. At 32 bytes a row
        // that is 60 rows and 24 bytes of the next. In the other cases only the successful load is
        // checked.
        if (k.fitsInPreview) { // 64 x 64: rows 63 up to 4 fit, row 3 in part, rows 0 to 2 not
            EXPECT_EQ(previewPixels().at(0, 47), ColorTable[15]) << "bits that fit are shown";
            EXPECT_EQ(previewPixels().at(40, 0), ColorTable[0]) << "rows past the buffer are black";
        }
    }
}

} // namespace
