// The program from its entry point: the browser opens where the program starts, and on the way
// out every bitmap it made is freed; minimised, the browser paints its icon on the desktop colour.
#include "dialog_driver.h"

#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "dos_drives.h"
#include "icon_fixtures.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_state.h"
#include "program_objects.h"
#include "control_ids.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

class StartupTest : public testing::Test {
protected:
    TempFolder folder{kShortTempRoot}; // short enough that the Current Path label shows it whole
    TempFolder config;
    // Read while the fixture is constructed, before SetUp runs, so TearDown can hand endProgram
    // the directory the test began in.
    std::filesystem::path saved = std::filesystem::current_path();
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        folder.write("blue.ico", makeIcon(16, 32, 32, solid(32, 32, 12)));
        startProgramAfresh(folder.host, false); // WinMain loads the faces itself
    }
    void TearDown() override { endProgram(saved); }

    // Runs the whole program with `script` driving its browser; its exit code.
    int runProgram(const std::function<void(HWND)>& script) {
        // The timer cannot fire until an event loop turns, which happens inside WinMain below; the
        // captured script is therefore still alive when it runs. A failed assertion leaves only
        // this lambda.
        QTimer::singleShot(0, [&] {
            HWND browser = GetActiveWindow();
            ASSERT_NE(browser, nullptr);
            script(browser);
        });
        char noArguments[] = "ignored arguments";
        return WinMain(nullptr, nullptr, noArguments, SW_SHOW);
    }
};

TEST_F(StartupTest, EndingBeforeAnyIconFreesTheFourteenFaces) {
    int live = LiveGdiObjects();
    // Starts at -1 so that a script that never ran fails the comparison with 14.
    int faces = -1;
    EXPECT_EQ(runProgram([&](HWND d) {
                  // Counted before any icon is picked, so the difference holds no working bitmap.
                  faces = LiveGdiObjects() - live;
                  EXPECT_EQ(drive::text(d, kPathStaticId), dosPathOf(folder.host)) << "opens where the program started";
                  EXPECT_EQ(drive::text(d, kNameEditId), "*.ic?");
                  drive::key(d, 0, Qt::Key_Escape);
              }),
              0);
    EXPECT_EQ(faces, 14) << "the fourteen button faces are loaded";
    EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 0);
    EXPECT_EQ(LiveGdiObjects(), live) << "everything start-up loaded is freed";
}

TEST_F(StartupTest, EndingAfterAnIconWasShownFreesItsWorkingBitmapToo) {
    int live = LiveGdiObjects();
    EXPECT_EQ(runProgram([](HWND d) {
                  drive::clickEntry(d, kFilesListId, "blue.ico");
                  EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 1);
                  drive::click(d, kCancelId);
              }),
              0);
    EXPECT_EQ(LiveGdiObjects(), live);
}

TEST_F(StartupTest, MinimisedTheBrowserShowsItsIconCentredOnTheDesktopColour) {
    runProgram([](HWND d) {
        qtwin::widgetOf(d)->showMinimized();
        // The window state may change only after further events, so the script waits before
        // painting.
        ASSERT_TRUE(drive::waitFor([&] { return IsIconic(d); }));
        // What the platform sends a minimised dialog to paint itself.
        HDC dc = GetDC(d);
        user::sendMessage(d, WM_ERASEBKGND, WPARAM(dc), 0);
        ReleaseDC(d, dc);
        user::sendMessage(d, WM_PAINT, 0, 0);
        const Surface& s = d->surface;
        EXPECT_EQ(s.at(0, 0), GetSysColor(COLOR_BACKGROUND));
        EXPECT_EQ(s.at(s.width - 1, s.height - 1), GetSysColor(COLOR_BACKGROUND));
        // On a surface 100 pixels wide x0 is 34, and the icon covers columns 34 to 65.
        int x0 = (s.width - 32) / 2, y0 = (s.height - 32) / 2;
        EXPECT_EQ(s.at(x0, y0), 0u) << "the icon's black outline at its top-left corner";
        EXPECT_EQ(s.at(x0 - 1, y0), GetSysColor(COLOR_BACKGROUND));
        int iconPixels = 0;
        for (int y = y0; y < y0 + 32; ++y)
            for (int x = x0; x < x0 + 32; ++x)
                iconPixels += s.at(x, y) != GetSysColor(COLOR_BACKGROUND);
        // All 1024 pixels must differ from the background, so one transparent pixel would fail
        // this.
        EXPECT_EQ(iconPixels, 32 * 32) << "the icon is opaque";
        qtwin::widgetOf(d)->showNormal();
        drive::key(d, 0, Qt::Key_Escape);
    });
}

} // namespace
