// The real program on a real X display driven by the keyboard alone: Tab to the Files list, Down
// to an icon, Alt+C copies it, Alt+S saves it; Alt+T, the arrows and Space grab an area of another
// program's picture, and Escape gives a capture up leaving the keyboard with the browser.
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"
#include "icon_format.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs the browser on its own X display, sends it key presses through xdotool, and judges the
// outcome by window titles, screenshots, the clipboard and the saved file. SetUp leaves the
// browser open with the keyboard focus, so each test starts by sending keys. Actions take effect
// some time after a key is sent, so results are polled with waitUntil or waitForWindow before they
// are compared. The tests share one icon pattern, from which both the file on disk and the
// expected pixels are made.
class KeyboardOnX : public testing::Test {
protected:
    // The icon is written before the browser opens on its folder, so that Down has an entry to
    // reach. The colour table is filled first because iconPicture looks its colours up there.
    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "xclip", "display"}))
            GTEST_SKIP() << "Xvfb, xdotool, xclip or ImageMagick is missing";
        FillColorTable();
        folder.write("a.ico", icon);
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
        // The pointer rests on the browser's preview; the keys go to the browser's window.
        x.run("xdotool mousemove " + at(previewAt()) + " windowfocus --sync " + std::to_string(browser.window));
    }

    void keys(const std::string& names) { x.run("xdotool key --delay 20 " + names); }
    std::string caption() { return x.windowName(browser.window); }
    // Reads the X= and Y= lines of xdotool's shell output and passes over the others; a coordinate
    // that is not reported stays -1.
    QPoint pointer() {
        std::istringstream shell(x.run("xdotool getmouselocation --shell"));
        QPoint p(-1, -1);
        for (std::string line; std::getline(shell, line);) {
            if (line.rfind("X=", 0) == 0)
                p.setX(std::stoi(line.substr(2)));
            if (line.rfind("Y=", 0) == 0)
                p.setY(std::stoi(line.substr(2)));
        }
        return p;
    }
    QPoint previewAt() const { return QPoint(browser.left + dialogX(151) + 16, browser.top + dialogY(11) + 16); }
    static std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

    // The arrow keys that take the pointer from `from` to `to`: tens with Shift, then ones.
    static std::string arrowsFrom(QPoint from, QPoint to) {
        // Each key is written with a space before it, so the result can follow another key name
        // directly, and equal points give an empty string. A delta of -23 across becomes two
        // shift+Left and three Left.
        std::string out;
        auto along = [&](int delta, const char* less, const char* more) {
            const char* name = delta < 0 ? less : more;
            int n = delta < 0 ? -delta : delta;
            for (int i = 0; i < n / 10; ++i)
                out += std::string(" shift+") + name;
            for (int i = 0; i < n % 10; ++i)
                out += std::string(" ") + name;
        };
        along(to.x() - from.x(), "Left", "Right");
        along(to.y() - from.y(), "Up", "Down");
        return out;
    }

    QImage iconPicture() const {
        QImage expected(32, 32, QImage::Format_RGB32);
        for (int i = 0; i < 32 * 32; ++i)
            expected.setPixel(i % 32, i / 32, rgbOf(ColorTable[pattern[std::size_t(i)]]));
        return expected;
    }

    // Declared before icon, which is built from it: members are initialised in the order of their
    // declaration.
    const std::vector<int> pattern = iconPattern(32, 32, 0, 7);
    const Bytes icon = makeIcon(16, 32, 32, pattern);
    TempFolder folder, config;
    // Declared after the folders, so it is destroyed before they are.
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(KeyboardOnX, TabToFilesDownAltCCopiesAndAltSSavesTheIcon) {
    keys("shift+Tab shift+Tab Down"); // from the edit back to Drives/Dir's, then Files
    ASSERT_TRUE(waitUntil([&] { return caption() == "Glyphwell - 16 Colors : 32 X 32"; })) << caption();

    keys("alt+c");
    QImage copied;
    // The assignment inside the condition keeps the very picture that passed the size check for
    // the comparison below.
    ASSERT_TRUE(waitUntil([&] { return (copied = x.clipboardPicture()).size() == QSize(32, 32); })) << "nothing copied";
    EXPECT_EQ(copied, iconPicture());

    keys("alt+s");
    ASSERT_NE(x.waitForWindow("^Save Icon As\\.\\.\\.$"), 0u) << "Save Icon As did not open";
    // Ctrl+A selects whatever name the dialog suggests, so the typed name replaces it.
    x.run("xdotool key ctrl+a type 'bykeys.ico'");
    keys("Return");
    // The expected file is the template's first 126 bytes, then the icon's 512 bytes of pixels (32
    // x 32 at half a byte each) from offset 22 + 104 = 126, then 128 zeros up to 766.
    Bytes expected(Color16Template, Color16Template + 126);
    expected.insert(expected.end(), icon.begin() + 22 + 104, icon.begin() + 22 + 104 + 512);
    expected.resize(766, 0);
    // Waits for the full length, since the file may be seen while it is still being written.
    ASSERT_TRUE(waitUntil([&] { return folder.read("bykeys.ico").size() == 766; })) << "nothing saved";
    EXPECT_EQ(folder.read("bykeys.ico"), expected);
}

TEST_F(KeyboardOnX, AltTArrowsAndSpaceGrabAnAreaOfAnotherProgramsPicture) {
    QImage picture = knownPicture(96, 64);
    std::string path = folder.host + "/known.png";
    picture.save(QString::fromStdString(path), "PNG");
    ASSERT_GT(x.start("/usr/bin/env", {"display", "-borderwidth", "0", "-geometry", "+40+40", path}, folder.host), 0);
    unsigned long shownBy = x.waitForWindow("known");
    ASSERT_NE(shownBy, 0u) << "display did not show the picture";
    int pictureX = 0, pictureY = 0;
    ASSERT_TRUE(x.windowPosition(shownBy, pictureX, pictureY));
    QImage before;
    ASSERT_TRUE(waitUntil([&] { return (before = x.screenshot()).copy(pictureX, pictureY, 96, 64) == picture; }));
    // The focus is set again now that another program's window has opened, so that the keys go to
    // the browser.
    x.run("xdotool mousemove " + at(previewAt()) + " windowfocus --sync " + std::to_string(browser.window));

    const QRect area(pictureX + 13, pictureY + 7, 48, 40);
    // Read before the capture starts, because the arrows only move the pointer relative to where
    // it is.
    const QPoint start = pointer();
    keys("alt+t");
    ASSERT_NE(x.waitForWindow("^Screen capture$"), 0u);
    // QRect's bottomRight is the last pixel inside, so the band ends one pixel beyond it: 48
    // across is four shift+Right and eight Right, 40 down is four shift+Down.
    keys(arrowsFrom(start, area.topLeft()) + " space" + arrowsFrom(area.topLeft(), area.bottomRight() + QPoint(1, 1)));
    QImage during;
    // The exclusive or flips red, green and blue and leaves alpha alone; two opposite corners
    // inverted show that the band spans the area.
    bool banded = waitUntil([&] {
        during = x.screenshot();
        return during.pixel(area.topLeft()) == (before.pixel(area.topLeft()) ^ 0x00FFFFFF) &&
               during.pixel(area.bottomRight()) == (before.pixel(area.bottomRight()) ^ 0x00FFFFFF);
    });
    EXPECT_EQ(pointer(), area.bottomRight() + QPoint(1, 1)) << "the arrows move the pointer itself";
    keys("space");
    // Asserted only after the second Space, so that a failure does not leave the test with the
    // band still open.
    ASSERT_TRUE(banded) << "no rubber band showed";
    EXPECT_TRUE(waitUntil([&] { return x.waitForWindow("^Screen capture$", 100) == 0; })) << "the capture window stays";
    QImage captured;
    ASSERT_TRUE(waitUntil([&] { return (captured = x.clipboardPicture()).size() == area.size(); })) << "nothing captured";
    EXPECT_EQ(captured, before.copy(area));
}

TEST_F(KeyboardOnX, AltTThenEscapeChangesNothingAndTheNextTabWorks) {
    // Copying first gives the clipboard known contents, which the cancelled capture must leave
    // alone.
    keys("shift+Tab shift+Tab Down alt+c");
    ASSERT_TRUE(waitUntil([&] { return x.clipboardPicture().size() == QSize(32, 32); })) << "nothing copied";
    keys("Tab Tab"); // from Copy, which Alt+C focused, to Paste and Cut, which Alt+T focuses anyway
    const QPoint start = pointer();
    QImage screenBefore;
    // Settled means two screenshots in a row are alike; the first has only a null image to compare
    // with, so it never passes.
    ASSERT_TRUE(waitUntil([&] { // painted as the keys left it
        QImage now = x.screenshot();
        bool settled = !now.isNull() && now == screenBefore;
        screenBefore = now;
        return settled;
    }));
    keys("alt+t");
    ASSERT_NE(x.waitForWindow("^Screen capture$"), 0u);
    // Escape comes after Space has set the band's first corner and the pointer has moved on, so a
    // capture already under way is given up.
    keys("shift+Left shift+Up space shift+Up Escape");
    EXPECT_TRUE(waitUntil([&] { return x.waitForWindow("^Screen capture$", 100) == 0; })) << "the capture window stays";
    EXPECT_EQ(pointer(), start) << "the pointer is back where it was";
    EXPECT_EQ(x.clipboardPicture(), iconPicture()) << "the clipboard is as it was";
    EXPECT_TRUE(waitUntil([&] { return x.screenshot() == screenBefore; })) << "the screen is as it was";
    // The focus is on Cut: Tab reaches Save >>, and Space presses it.
    keys("Tab space");
    EXPECT_NE(x.waitForWindow("^Save Icon As\\.\\.\\.$"), 0u) << "the keys no longer reach the browser";
}

} // namespace
