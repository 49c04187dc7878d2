// The real program on a real X display: a name typed into Save Icon As and Enter write the shown
// icon's bytes, and a double click on a file starts the configured editor on it.
#include "xvfb_session.h"

#include "icon_fixtures.h"
#include "recording_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {


// One 16-colour icon made from pattern() is written to a temporary folder, and the program is
// opened on it with an editor set in its win.ini. One test saves the icon under a new name and
// compares the file byte for byte; the other double-clicks it and checks the recorded launch. The
// settings and the editor must be in place before the program starts, which SetUp and the member
// order see to.
std::vector<int> pattern() { return iconPattern(32, 32, 0, 7); }

class SaveAndEditOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        folder.write("a.ico", shown);
        fs::create_directories(config.host + "/glyphwell");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. The name rec must match the one given to RecordingEditor.
        std::ofstream(config.host + "/glyphwell/win.ini") << "[Glyphwell]\niconeditor=rec\ncmdline=501\n";
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }

    // The units find a control's corner and are converted to pixels; dx and dy are pixels already
    // and lead from that corner into the control.
    void clickAt(int windowLeft, int windowTop, int unitsX, int unitsY, int dx, int dy, const char* clicks = "click 1") {
        x.run("xdotool mousemove " + std::to_string(windowLeft + dialogX(unitsX) + dx) + " " +
              std::to_string(windowTop + dialogY(unitsY) + dy) + " " + clicks);
    }

    const Bytes shown = makeIcon(16, 32, 32, pattern());
    TempFolder folder, config;
    RecordingEditor editor{{"rec"}}; // before the program starts: it inherits PATH
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(SaveAndEditOnX, ANameTypedInSaveIconAsAndEnterWriteTheShownIcon) {
    clickAt(browser.left, browser.top, 3, 57, 20, 8); // a.ico, the first entry of the Files list
    // The caption tells that the icon is loaded; Save is clicked only after that.
    ASSERT_TRUE(waitUntil([&] { return x.windowName(browser.window) == "Glyphwell - 16 Colors : 32 X 32"; }));
    clickAt(browser.left, browser.top, 163, 97, 33, 11); // "&Save >>"
    unsigned long save = x.waitForWindow("^Save Icon As\\.\\.\\.$");
    ASSERT_NE(save, 0u) << "Save Icon As did not open";
    int saveLeft = 0, saveTop = 0;
    ASSERT_TRUE(x.windowPosition(save, saveLeft, saveTop));
    clickAt(saveLeft, saveTop, 46, 6, 60, 10); // into the name edit
    x.run("xdotool key ctrl+a type 'saved.ico'");
    x.run("xdotool key Return");

    Bytes expected(Color16Template, Color16Template + 126);
    // The source skips the 22 bytes of icon directory and the 104 of bitmap header and palette,
    // then takes 32 * 32 / 2 = 512 bytes of pixels. 126 + 512 = 638, and zeros fill the 128 bytes
    // of mask up to 766.
    expected.insert(expected.end(), shown.begin() + 22 + 104, shown.begin() + 22 + 104 + 512);
    expected.resize(766, 0);
    ASSERT_TRUE(waitUntil([&] { return folder.read("saved.ico").size() == 766; })) << "nothing saved";
    EXPECT_EQ(folder.read("saved.ico"), expected);
    EXPECT_TRUE(waitUntil([&] { return x.waitForWindow("^Save Icon As\\.\\.\\.$", 0) == 0; })) << "the dialog closed";
}

TEST_F(SaveAndEditOnX, ADoubleClickOnAFileStartsTheConfiguredEditorOnIt) {
    clickAt(browser.left, browser.top, 3, 57, 20, 8, "click --repeat 2 --delay 80 1");
    ASSERT_TRUE(editor.waitForLaunches(1, 10000)) << "the editor was not started";
    EditorLaunch launch = editor.launches()[0];
    EXPECT_EQ(launch.arguments, std::vector<std::string>{"a.ico"});
    // The editor gets a bare file name, so its working directory must be the file's folder.
    // canonical() resolves symbolic links in the temporary path before comparing.
    EXPECT_EQ(launch.directory, fs::canonical(folder.host).string());
    EXPECT_TRUE(x.alive(browser.pid)) << "the browser does not wait for the editor, nor end";
}

} // namespace
