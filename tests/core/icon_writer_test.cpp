// Saving: template choice, lengths and bytes, re-encoding of what is shown, and saves that fail.
#include "core_fixture.h"

#include "icon_writer.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Limited to the size of b, so that a file shorter than expected fails the comparison instead of
// being read past its end.
Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }
// Makes a template comparable by content; comparing the pointers would compare addresses.
Bytes bytesOf(const BYTE* p, std::size_t n) { return Bytes(p, p + n); }

class WriterTest : public CoreTest {
protected:
    // Saves with the dialog active, using the workspace's current entry. The test that needs
    // another active window calls SaveIconFile itself.
    short save(const std::string& name) {
        recording::log().activeWindow = dialog;
        return SaveIconFile(dialog, folder.dos(name).c_str(), iconWorkspace.iconEntry);
    }
};

TEST_F(WriterTest, LoadedIconsSaveBehindTheirTemplate) {
    // A length is header plus bits plus AND mask. The mask takes 4 bytes a row at width 32: 126 +
    // 512 + 128 = 766, 70 + 64 + 64 = 198 and 70 + 128 + 128 = 326.
    struct Case {
        int colours, height;
        const BYTE* header;
        std::size_t headerSize, length, bits;
    } cases[] = {{16, 32, Color16Template, 126, 766, 512},
                 {8, 32, Color8Template, 126, 766, 512},
                 {2, 16, Mono32x16Template, 70, 198, 64},
                 {2, 32, Mono32x32Template, 70, 326, 128}};
    for (const Case& k : cases) {
        std::vector<int> pixels(32 * k.height);
        // The 8-colour picture uses values 9 to 15, because a low value such as 1 is shown as 9
        // and would be written back changed.
        for (int i = 0; i < 32 * k.height; ++i)
            pixels[i] = k.colours == 2 ? (i / 3) % 2 : (k.colours == 8 ? 9 + i % 7 : i % 16);
        ASSERT_EQ(load("in.ico", makeIcon(k.colours, 32, k.height, pixels)), 1);
        ASSERT_EQ(save("out.ico"), 1);
        Bytes out = folder.read("out.ico");
        // Stops the test on a wrong length, since the slices below index into the file by these
        // numbers.
        ASSERT_EQ(out.size(), k.length) << k.colours << "x" << k.height;
        EXPECT_EQ(prefix(out, k.headerSize), bytesOf(k.header, k.headerSize));
        // The picture re-encodes to the bits it was loaded from; the AND mask is all zero.
        Bytes in = makeIcon(k.colours, 32, k.height, pixels);
        // Start of the bits in the input: 22 bytes of header and entry, then a 40-byte bitmap
        // header with a palette of 8 or 64 bytes.
        std::size_t inBits = 22 + (k.colours == 2 ? 48 : 104);
        EXPECT_EQ(Bytes(out.begin() + k.headerSize, out.begin() + k.headerSize + k.bits),
                  Bytes(in.begin() + inBits, in.begin() + inBits + k.bits));
        // What is left behind the bits is the AND mask.
        for (std::size_t i = k.headerSize + k.bits; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << i;
        EXPECT_TRUE(recording::log().messageBoxes.empty());
    }
}

TEST_F(WriterTest, WhatIsShownIsWhatIsWritten) {
    // 8 colours: file values 1 and 8 are shown red and black, and so written as 9 and 0.
    std::vector<int> pixels(32 * 32, 1);
    // The second pixel of the bottom row. Rows are written bottom first, two pixels a byte, so it
    // is the low half of the first byte behind the 126-byte header.
    pixels[31 * 32 + 1] = 8;
    ASSERT_EQ(load("eight.ico", makeIcon(8, 32, 32, pixels)), 1);
    ASSERT_EQ(save("eight-out.ico"), 1);
    Bytes out = folder.read("eight-out.ico");
    EXPECT_EQ(out[126], 0x90) << "bottom-left red (9), its neighbour black (0)";
    EXPECT_EQ(out[127], 0x99);
    // Light grey on the screen is value 7, which the file's palette calls dark grey.
    ASSERT_EQ(load("grey.ico", makeIcon(16, 32, 32, solid(32, 32, 7))), 1);
    ASSERT_EQ(save("grey-out.ico"), 1);
    EXPECT_EQ(folder.read("grey-out.ico")[126], 0x77);
}

TEST_F(WriterTest, NoIconLoadedSavesTheDefaultSixteenColourIcon) {
    // With no icon loaded, the save itself fills in the entry and makes the working bitmap, as the
    // checks at the end confirm.
    ASSERT_EQ(save("new.ico"), 1);
    Bytes out = folder.read("new.ico");
    ASSERT_EQ(out.size(), 766u);
    EXPECT_EQ(prefix(out, 126), bytesOf(Color16Template, 126));
    for (std::size_t i = 126; i < 766; ++i)
        ASSERT_EQ(out[i], 0) << "a new working bitmap is black";
    EXPECT_EQ(iconWorkspace.iconEntry.bWidth, 32);
    EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 1);
    EXPECT_EQ(user::openWindowDCs(), 0);
}

TEST_F(WriterTest, OtherSizesUseTheThirtyTwoPixelHeader) {
    // Sixteen rows of 8 bytes make 128 bytes of 0xAA. The file keeps the 766 bytes of a 32 x 32
    // icon, so the rest of its bits and the mask are zero.
    ASSERT_EQ(load("small.ico", makeIcon(16, 16, 16, solid(16, 16, 10))), 1);
    ASSERT_EQ(save("small-out.ico"), 1);
    Bytes out = folder.read("small-out.ico");
    ASSERT_EQ(out.size(), 766u);
    EXPECT_EQ(prefix(out, 126), bytesOf(Color16Template, 126));
    for (std::size_t i = 126; i < 126 + 128; ++i)
        ASSERT_EQ(out[i], 0xAA) << "16 x 16 packs into 128 bytes";
    for (std::size_t i = 126 + 128; i < 766; ++i)
        ASSERT_EQ(out[i], 0);
}

TEST_F(WriterTest, AColourCountWithoutATemplateWritesNothingAndIsReported) {
    for (BYTE colours : {BYTE(0), BYTE(3), BYTE(4), BYTE(255)}) {
        SCOPED_TRACE(int(colours));
        recording::log().messageBoxes.clear();
        Bytes icon = makeIcon(16, 32, 32, solid(32, 32, 3));
        // The loader accepts any colour count, so an icon with no matching template can be shown
        // and must be refused when it is saved.
        icon[8] = colours;
        ASSERT_EQ(load("odd.ico", icon), 1);
        // 500 bytes of one value, unlike anything the writer produces, so any write to the file
        // would show.
        folder.write("old.ico", Bytes(500, 0x11));
        EXPECT_EQ(save("old.ico"), 0);
        EXPECT_EQ(folder.read("old.ico"), Bytes(500, 0x11)) << "an existing file is left as it was";
        EXPECT_EQ(save("new.ico"), 0);
        EXPECT_FALSE(std::filesystem::exists(folder.host + "/new.ico")) << "and no new one is made";
        // Two failed saves, one box each; the log is cleared at the start of each round.
        ASSERT_EQ(recording::log().messageBoxes.size(), 2u);
        for (const recording::MessageBoxCall& box : recording::log().messageBoxes) {
            EXPECT_EQ(box.text, "Error Opening Saving File.");
            EXPECT_EQ(box.caption, "Glyphwell");
            EXPECT_EQ(box.style, 0x30u);
        }
        EXPECT_EQ(user::openWindowDCs(), 0);
    }
}

TEST_F(WriterTest, SavingOverALargerFileLeavesExactlyTheNewLengthAndItsMode) {
    // Longer than the 198 bytes to come, so a tail left over from the old file would show in the
    // size.
    std::string old = folder.write("big.ico", Bytes(5000, 0x77));
    ASSERT_EQ(chmod(old.c_str(), 0640), 0);
    ASSERT_EQ(load("in.ico", makeIcon(2, 32, 16, solid(32, 16, 1))), 1);
    ASSERT_EQ(save("big.ico"), 1);
    EXPECT_EQ(folder.read("big.ico").size(), 198u);
    struct stat st {};
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    // The permission bits are compared with those given before the save: they must outlast the
    // change of contents.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(WriterTest, ReadOnlyFileIsRefusedAndKeepsItsContents) {
    std::string path = folder.write("locked.ico", Bytes(300, 0x42));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(load("in.ico", makeIcon(16, 32, 32, solid(32, 32, 5))), 1);
    // A window other than the dialog passed in, so that the box's owner tells which of the two was
    // used.
    HWND active = recording::makeDialog(10, 10, {});
    recording::log().activeWindow = active;
    EXPECT_EQ(SaveIconFile(dialog, folder.dos("locked.ico").c_str(), iconWorkspace.iconEntry), 0);
    ASSERT_EQ(recording::log().messageBoxes.size(), 1u);
    EXPECT_EQ(recording::log().messageBoxes[0].text, "Error Opening Saving File.");
    EXPECT_EQ(recording::log().messageBoxes[0].caption, "Glyphwell");
    EXPECT_EQ(recording::log().messageBoxes[0].style, 0x30u);
    EXPECT_EQ(recording::log().messageBoxes[0].owner, active) << "owned by the active window";
    EXPECT_EQ(folder.read("locked.ico"), Bytes(300, 0x42));
    EXPECT_EQ(user::openWindowDCs(), 0);
    // The image bits hold the packed picture all the same.
    EXPECT_EQ(iconWorkspace.imageBits[104], 0x55);
    recording::destroy(active);
}

TEST_F(WriterTest, PathThatCannotBeCreatedIsReported) {
    ASSERT_EQ(load("in.ico", makeIcon(16, 32, 32, solid(32, 32, 5))), 1);
    // The folder in the path does not exist, and the save does not create it.
    EXPECT_EQ(save("no-such-folder\\x.ico"), 0);
    ASSERT_EQ(recording::log().messageBoxes.size(), 1u);
    EXPECT_EQ(recording::log().messageBoxes[0].text, "Error Opening Saving File.");
}

TEST_F(WriterTest, AWriteThatFailsLeavesThePreviousFileAndReportsIt) {
    const Bytes previous(766, 0x3C);
    folder.write("keep.ico", previous);
    ASSERT_EQ(load("in.ico", makeIcon(16, 32, 32, solid(32, 32, 12))), 1);
    // A file size limit below the icon's length makes the write fail as a full disk would.
    auto saveUnderLimit = [&] {
        // The signal's default action would end the process at the limit; when it is ignored, the
        // write returns an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 100 bytes, below the 766 this icon needs.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        short result = save("keep.ico");
        // Checked here because the log filled by this save exists only in the child process; the
        // parent sees no more than the exit code.
        bool reported = recording::log().messageBoxes.size() == 1 &&
                        recording::log().messageBoxes[0].text == "Error Opening Saving File.";
        // Ends the child at once, without running destructors or exit handlers that belong to the
        // parent's test run.
        std::_Exit(result == 0 && reported ? 0 : 1);
    };
    // The save runs in a child process, so the size limit and the ignored signal do not reach the
    // tests that follow.
    EXPECT_EXIT(saveUnderLimit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(folder.read("keep.ico"), previous);
    // And no half-written file is left beside it.
    int entries = 0;
    // "in.ico" was put there by load, so the one entry counted must be "keep.ico".
    for (const auto& e : std::filesystem::directory_iterator(folder.host))
        entries += e.path().filename() != "in.ico";
    EXPECT_EQ(entries, 1);
}

} // namespace
