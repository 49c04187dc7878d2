// The real program on a real X display in icon libraries: entered from the Drives/Dir's list or
// by a typed path, its icons shown, copied, saved and handed to the editor, and nothing in it
// changed by Delete or Save.
#include "xvfb_session.h"

#include "color_table.h"
#include "library_fixtures.h"
#include "recording_editor.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

const FixtureImage& sampleImage(const std::string& group) { return ::sampleImage(GLYPHWELL_SAMPLES, group); }

QImage shownPixels(const FixtureImage& image) {
    return shownIcon(indicesOf(image), image.width, image.height, image.bitCount == 1);
}

class LibraryOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "xclip"}))
            GTEST_SKIP() << "Xvfb, xdotool, xclip or ImageMagick's import is missing";
        FillColorTable();
        folder.write("a.ico", makeIcon(2, 32, 32, solid(32, 32, 1)));
        fs::copy_file(fs::path(GLYPHWELL_LIBRARIES) / "icons.icl", fs::path(folder.host) / "icons.icl");
        if (fs::exists(fs::path(GLYPHWELL_LIBRARIES) / "icons32.dll"))
            fs::copy_file(fs::path(GLYPHWELL_LIBRARIES) / "icons32.dll", fs::path(folder.host) / "moricons.dll");
        fs::create_directories(config.host + "/glyphwell");
        // A drive of its own, so that a typed path fits the mask edit, as a short DOS path would.
        std::ofstream(config.host + "/glyphwell/win.ini")
            << "[Glyphwell]\niconeditor=rec\ncmdline=501\n[Drives]\nD=" << fs::canonical(folder.host).string() << "\n";
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host, {{"XDG_CACHE_HOME", config.host + "/cache"}});
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }

    Bytes hostBytes(const std::string& name) { return folder.read(name); }
    // The row-th entry (from 0) of a list whose top left is (unitsX, unitsY), in the window at (left, top).
    void clickRow(int left, int top, int unitsX, int unitsY, int row, const char* clicks = "click 1") {
        x.run("xdotool mousemove " + std::to_string(left + dialogX(unitsX) + 20) + " " +
              std::to_string(top + dialogY(unitsY) + 8 + 13 * row) + " " + clicks);
    }
    void clickFile(int row) { clickRow(browser.left, browser.top, 3, 57, row); }
    void enterFolder(int row) { clickRow(browser.left, browser.top, 63, 57, row, "click --repeat 2 --delay 80 1"); }
    bool captionBecomes(const std::string& caption) {
        return waitUntil([&] { return x.windowName(browser.window) == caption; });
    }
    testing::AssertionResult previewShows(const QImage& expected) {
        QImage shown;
        QRect at(browser.left + dialogX(151), browser.top + dialogY(11), expected.width(), expected.height());
        if (waitUntil([&] { return (shown = x.screenshot().copy(at)) == expected; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << differingPixels(shown, expected) << " preview pixels differ";
    }
    // What Save writes for a 16-colour icon: the template, then its XOR bits.
    static Bytes savedBytesOf(const FixtureImage& image) {
        Bytes expected(Color16Template, Color16Template + 126);
        expected.insert(expected.end(), image.bits.begin() + 104, image.bits.begin() + 104 + 512);
        expected.resize(766, 0);
        return expected;
    }

    TempFolder folder, config;
    RecordingEditor editor{{"rec"}};
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(LibraryOnX, EnteredFromTheListItsIconsShowCopyAndEditAndNothingIsDeleted) {
    const Bytes library = hostBytes("icons.icl");
    enterFolder(1); // [..], [icons.icl], ...
    clickFile(0);   // 200.ICO, 7.ICO, DEEP.ICO, FLOPPY.ICO, HOUSE.ICO, ...
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32")) << x.windowName(browser.window);
    EXPECT_TRUE(previewShows(shownPixels(sampleImage("200"))));
    x.run("xdotool key Down");
    ASSERT_TRUE(captionBecomes("Glyphwell - 2 Colors : 32 X 16")) << x.windowName(browser.window);
    EXPECT_TRUE(previewShows(shownPixels(sampleImage("7"))));
    // DEEP.ICO has one 48 x 48 image in 256 colours: the converter's rendition of it shows.
    x.run("xdotool key Down");
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32")) << x.windowName(browser.window);
    x.run(std::string(GLYPHWELL_PROGRAM) + " --convert --mask " + folder.host + "/icons.icl:DEEP -o " + config.host + "/deep.ico");
    EXPECT_TRUE(previewShows(shownPixels(imageOfIcon(config.read("deep.ico")))));

    clickFile(3); // FLOPPY.ICO: 16x16, 48x48 in 256 colours and the 32x32 16-colour one
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32"));
    EXPECT_TRUE(previewShows(shownPixels(sampleImage("FLOPPY"))));
    x.clickButton(browser, 121, 78); // Copy
    EXPECT_TRUE(waitUntil([&] { return x.clipboardPicture() == shownPixels(sampleImage("FLOPPY")); })) << "clipboard pixels";

    x.clickButton(browser, 163, 60); // Delete: refused, the entry stays
    clickFile(4);                    // HOUSE.ICO, 8 colours
    ASSERT_TRUE(captionBecomes("Glyphwell - 8 Colors : 32 X 32"));
    clickFile(3);
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32")) << "FLOPPY.ICO is still listed";
    EXPECT_EQ(hostBytes("icons.icl"), library);

    x.clickButton(browser, 121, 60); // Edit, on FLOPPY.ICO
    ASSERT_TRUE(editor.waitForLaunches(1, 10000)) << "the editor was not started";
    const std::string copy = config.host + "/cache/glyphwell/FLOPPY.ICO";
    EXPECT_EQ(editor.launches()[0].arguments, std::vector<std::string>{copy});
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), classicFileOf(sampleImage("FLOPPY")));

    enterFolder(0); // [..]
    clickFile(0);   // a.ico
    EXPECT_TRUE(captionBecomes("Glyphwell - 2 Colors : 32 X 32")) << x.windowName(browser.window);
    EXPECT_EQ(hostBytes("icons.icl"), library);
}

TEST_F(LibraryOnX, ReachedByATypedPathItsIconsSaveOutsideButNotIntoIt) {
    const std::string name = fs::exists(fs::path(folder.host) / "moricons.dll") ? "MORICONS.DLL" : "ICONS.ICL";
    const std::string onDisk = name == "MORICONS.DLL" ? "moricons.dll" : "icons.icl";
    const Bytes library = hostBytes(onDisk), ne = hostBytes("icons.icl");
    x.clickAt(browser, 5, 13, 20, 6); // the mask edit
    x.run("xdotool key ctrl+a type 'D:\\" + name + "\\*.ic?'");
    x.run("xdotool key Return");
    clickFile(0); // 200.ICO
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32")) << x.windowName(browser.window);
    EXPECT_TRUE(previewShows(shownPixels(sampleImage("200"))));

    x.clickButton(browser, 163, 97); // Save >>: its lists show the library
    ASSERT_NE(x.waitForWindow("^Save Icon As\\.\\.\\.$"), 0u);
    x.run("xdotool key ctrl+a type 'new.ico'");
    x.run("xdotool key Return");
    unsigned long box = x.waitForWindow("^Glyphwell$", 10000, browser.window);
    ASSERT_NE(box, 0u) << "no message: Error Opening Saving File.";
    x.run("xdotool key Return");
    ASSERT_TRUE(waitUntil([&] { return x.waitForWindow("^Glyphwell$", 100, browser.window) != box; }));
    EXPECT_EQ(hostBytes(onDisk), library);

    // The dialog ends after the message, as after any save. Its own lists lead out of the
    // library and into the other one, where a save is refused the same way.
    ASSERT_TRUE(waitUntil([&] { return x.waitForWindow("^Save Icon As\\.\\.\\.$", 100) == 0; }));
    x.clickButton(browser, 163, 97);
    unsigned long save = x.waitForWindow("^Save Icon As\\.\\.\\.$");
    ASSERT_NE(save, 0u);
    int left = 0, top = 0;
    ASSERT_TRUE(x.windowPosition(save, left, top));
    const QRect list(left + dialogX(67), top + dialogY(33), dialogX(60), dialogY(49));
    const QImage inLibrary = x.screenshot().copy(list);
    clickRow(left, top, 67, 33, 0, "click --repeat 2 --delay 80 1"); // [..]
    // The list refilled: changed, and the same in two looks in a row.
    QImage last;
    ASSERT_TRUE(waitUntil([&] {
        QImage now = x.screenshot().copy(list);
        bool settled = now != inLibrary && now == last;
        last = now;
        return settled;
    })) << "the list shows the folder";
    clickRow(left, top, 67, 33, 0, "click --repeat 2 --delay 80 1"); // [icons.icl], first at D:'s root
    x.run("xdotool mousemove " + std::to_string(left + dialogX(46) + 60) + " " + std::to_string(top + dialogY(6) + 10) +
          " click 1"); // into the name edit
    x.run("xdotool key ctrl+a type 'other.ico'");
    x.run("xdotool key Return");
    box = x.waitForWindow("^Glyphwell$", 10000, browser.window);
    ASSERT_NE(box, 0u) << "no message: Error Opening Saving File.";
    x.run("xdotool key Return");
    ASSERT_TRUE(waitUntil([&] { return x.waitForWindow("^Save Icon As\\.\\.\\.$", 100) == 0; }));
    EXPECT_FALSE(fs::exists(fs::path(folder.host) / "other.ico"));
    EXPECT_EQ(hostBytes("icons.icl"), ne);

    x.clickButton(browser, 163, 97);
    ASSERT_NE(x.waitForWindow("^Save Icon As\\.\\.\\.$"), 0u);
    x.run("xdotool key ctrl+a type '..\\saved.ico'");
    x.run("xdotool key Return");
    ASSERT_TRUE(waitUntil([&] { return folder.read("saved.ico").size() == 766; })) << "nothing saved";
    EXPECT_EQ(folder.read("saved.ico"), savedBytesOf(sampleImage("200")));
    EXPECT_EQ(hostBytes("icons.icl"), ne);
}

} // namespace
