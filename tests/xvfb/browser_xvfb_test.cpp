// The real program on a real X display: a click on a file shows it in the preview and the
// caption, Delete moves it to the trash, and Enter with a mask refills the lists.
#include "xvfb_session.h"

#include "face_pixels.h"

#include "color_table.h"
#include "gdi_surface.h"
#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {



class BrowserOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        FillColorTable();
        folder.write("a.ico", makeIcon(16, 32, 32, iconPattern(0)));
        folder.write("b.ico", makeIcon(16, 32, 32, iconPattern(7)));
        folder.write("m.icn", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }

    void click(int unitsX, int unitsY, int dx = 0, int dy = 0) {
        x.run("xdotool mousemove " + std::to_string(browser.left + dialogX(unitsX) + dx) + " " +
              std::to_string(browser.top + dialogY(unitsY) + dy) + " click 1");
    }
    bool captionBecomes(const std::string& caption) {
        return waitUntil([&] { return x.windowName(browser.window) == caption; });
    }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(BrowserOnX, ClickingAFileShowsItInThePreviewAndTheCaption) {
    click(3, 57, 20, 8); // the first entry of the Files list
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32")) << x.windowName(browser.window);
    std::vector<int> expected = iconPattern(0);
    QImage screen;
    ASSERT_TRUE(waitUntil([&] {
        screen = x.screenshot();
        return !screen.isNull() && screen.pixel(browser.left + dialogX(151) + 31, browser.top + dialogY(11) + 31) ==
                                       QColor(int(ColorTable[expected[31 * 32 + 31]] & 0xFF),
                                              int((ColorTable[expected[31 * 32 + 31]] >> 8) & 0xFF),
                                              int(ColorTable[expected[31 * 32 + 31]] >> 16))
                                           .rgb();
    }));
    int wrong = 0;
    for (int yy = 0; yy < 32; ++yy)
        for (int xx = 0; xx < 32; ++xx) {
            COLORREF c = ColorTable[expected[std::size_t(yy) * 32 + std::size_t(xx)]];
            QRgb shown = screen.pixel(browser.left + dialogX(151) + xx, browser.top + dialogY(11) + yy);
            wrong += shown != qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int(c >> 16));
        }
    EXPECT_EQ(wrong, 0) << "preview pixels differ from the icon's";
}

// Pixels of the screen that differ from the face `name` drawn at (x, y), the focus mark aside.
int differingFromFace(const QImage& screen, int x, int y, const char* name) {
    return facePixels(screen, QPoint(x, y), name).stray;
}

TEST_F(BrowserOnX, ButtonsShowTheirFacesAndTheDownFaceWhileHeld) {
    const int copyX = browser.left + dialogX(121), copyY = browser.top + dialogY(78); // the Copy button, 67 x 23
    QImage screen;
    ASSERT_TRUE(waitUntil([&] {
        screen = x.screenshot();
        return differingFromFace(screen, copyX, copyY, "copyup") == 0;
    })) << differingFromFace(screen, copyX, copyY, "copyup") << " pixels differ from the up face";
    EXPECT_EQ(differingFromFace(screen, browser.left + dialogX(163), browser.top + dialogY(60), "delup"), 0);
    x.run("xdotool mousemove " + std::to_string(copyX + 30) + " " + std::to_string(copyY + 11) + " mousedown 1");
    EXPECT_TRUE(waitUntil([&] { return differingFromFace(x.screenshot(), copyX, copyY, "copydn") == 0; }));
    EXPECT_GT(facePixels(x.screenshot(), QPoint(copyX, copyY), "copydn").markPixels, 20) << "the press gave it the focus";
    // Dragged off and released there: the up face again, and no command.
    x.run("xdotool mousemove " + std::to_string(copyX + 30) + " " + std::to_string(copyY + 80) + " mouseup 1");
    EXPECT_TRUE(waitUntil([&] { return differingFromFace(x.screenshot(), copyX, copyY, "copyup") == 0; }));
}

TEST_F(BrowserOnX, TheDesktopShowsTheProgramsIcon) {
    // xprop draws _NET_WM_ICON as a picture headed by its size.
    std::string icon = x.run("xprop -id " + std::to_string(browser.window) + " _NET_WM_ICON");
    ASSERT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
}

// The desktop's trash (files/ and info/ under Trash), in the data home of the test's own.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(BrowserOnX, DeleteMovesTheSelectedFileToTheTrash) {
    const std::string icon = readWhole(folder.host + "/a.ico");
    ASSERT_FALSE(icon.empty());
    click(3, 57, 20, 8);
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32"));
    click(163, 60, 33, 11); // Delete
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder.host + "/a.ico"); }));
    EXPECT_TRUE(fs::exists(folder.host + "/b.ico"));
    const std::string trash = config.host + "/data/Trash";
    EXPECT_EQ(readWhole(trash + "/files/a.ico"), icon) << "the file, whole, in the trash";
    std::string info = readWhole(trash + "/info/a.ico.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nPath=" + folder.host + "/a.ico\n"), std::string::npos) << "where it came from: " << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    // The list was filled again: its first entry is now b.ico.
    click(3, 57, 20, 8);
    EXPECT_TRUE(waitUntil([&] {
        return x.windowName(browser.window) == "Glyphwell - 16 Colors : 32 X 32" && fs::exists(folder.host + "/b.ico");
    }));
}

// A name that is not UTF-8 ("latin\xE9.ico") and the name it would become if it were read as
// UTF-8 and written back: two entries, each showing and deleting its own file.
TEST_F(BrowserOnX, ANameThatIsNotUtf8ShowsAndDeletesItsOwnFile) {
    const std::string latin = folder.host + "/latin\xE9.ico", replaced = folder.host + "/latin\xEF\xBF\xBD.ico";
    folder.write("latin\xE9.ico", makeIcon(16, 32, 32, iconPattern(3)));
    folder.write("latin\xEF\xBF\xBD.ico", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
    click(5, 13, 40, 10); // the mask edit: list the two alone
    x.run("xdotool key ctrl+a type 'latin*.ico'");
    x.run("xdotool key Return");
    click(3, 57, 20, 8); // the first entry: "latin\xE9.ico", as E9 sorts before EF
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32")) << x.windowName(browser.window);
    x.run("xdotool key Down");
    ASSERT_TRUE(captionBecomes("Glyphwell - 2 Colors : 32 X 16")) << "the other entry shows the other file";
    x.run("xdotool key Up");
    ASSERT_TRUE(captionBecomes("Glyphwell - 16 Colors : 32 X 32"));
    click(163, 60, 33, 11); // Delete
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(latin); })) << "the selected file is gone";
    EXPECT_TRUE(fs::exists(replaced)) << "the other file is left alone";
}

TEST_F(BrowserOnX, EnterWithAMaskRefillsTheLists) {
    click(5, 13, 40, 10); // into the mask edit
    x.run("xdotool key ctrl+a type '*.icn'");
    x.run("xdotool key Return");
    // The only file left in the list is the 2-colour 32 x 16 icon.
    ASSERT_TRUE(waitUntil([&] {
        click(3, 57, 20, 8);
        return x.windowName(browser.window) == "Glyphwell - 2 Colors : 32 X 16";
    }));
    x.run("xdotool key Escape");
    EXPECT_TRUE(waitUntil([&] { return !x.alive(browser.pid); })) << "Escape ends the program";
}

} // namespace
