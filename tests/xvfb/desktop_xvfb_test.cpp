// The real program on desktops as they are today, on Xvfb: HiDPI screens, scaled by Qt's factor,
// by a factor per screen, or by the Xft.dpi a desktop sets, and a window manager that takes
// Alt+Space for its own menu.
#include "xvfb_session.h"

#include "color_table.h"
#include "gdi_surface.h"
#include "icon_fixtures.h"


#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

constexpr QRgb kNotABlock = qRgb(0x01, 0x02, 0x03); // matches no colour the program shows

// The screen's picture at `scale` k read back in logical pixels: each k x k block of device pixels
// as its one colour, or kNotABlock where the block is not of one colour.
QImage logicalPixels(const QImage& screen, QPoint deviceTopLeft, QRect logical, int scale) {
    QImage out(logical.size(), QImage::Format_RGB32);
    for (int y = 0; y < logical.height(); ++y)
        for (int x = 0; x < logical.width(); ++x) {
            QPoint at = deviceTopLeft + (logical.topLeft() + QPoint(x, y)) * scale;
            QRgb colour = screen.pixel(at);
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (screen.pixel(at + QPoint(dx, dy)) != colour)
                        colour = kNotABlock;
            out.setPixel(x, y, colour);
        }
    return out;
}

QImage faceImage(const char* name) {
    HBITMAP face = LoadBitmap(nullptr, name);
    const Surface* s = SurfaceOf(face);
    QImage image(s ? s->width : 0, s ? s->height : 0, QImage::Format_RGB32);
    for (int y = 0; s && y < s->height; ++y)
        for (int x = 0; x < s->width; ++x)
            image.setPixel(x, y, rgbOf(s->at(x, y)));
    DeleteObject(face);
    return image;
}

// A one-pixel black frame around white: what the frame of the preview holds next to its edge.
QImage frameImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QImage inside(size - QSize(2, 2), QImage::Format_RGB32);
    inside.fill(Qt::white);
    for (int y = 0; y < inside.height(); ++y)
        for (int x = 0; x < inside.width(); ++x)
            image.setPixel(x + 1, y + 1, inside.pixel(x, y));
    return image;
}

struct Screen {
    const char* name;
    int width, height;
    std::map<std::string, std::string> environment;
    const char* resources; // X resources the desktop sets, or null
    int scale;             // device pixels per logical one that the program is to show
};

void PrintTo(const Screen& s, std::ostream* out) { *out << s.name; }

class HiDpiOnX : public testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        if (!XvfbSession::available())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        FillColorTable();
        folder.write("shown.ico", makeIcon(16, 32, 32, iconPattern()));
        ASSERT_TRUE(x.running());
        if (GetParam().resources) {
            ASSERT_TRUE(x.setResources(GetParam().resources));
        }
        browser = x.openGlyphwell(folder.host, config.host, GetParam().environment);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }
    QPoint client() const { return {browser.left, browser.top}; }
    // A logical rectangle of dialog units.
    static QRect units(int x, int y, int width, int height) {
        return {dialogX(x), dialogY(y), dialogX(width), dialogY(height)};
    }

    TempFolder folder, config;
    XvfbSession x{GetParam().width, GetParam().height};
    OpenedProgram browser;
};

TEST_P(HiDpiOnX, TheWindowIsCentredOnTheScreenAndEachPixelIsAWholeBlock) {
    const int k = GetParam().scale;
    const Screen& s = GetParam();
    // The browser's client area: 204 x 140 dialog units, times the scale in device pixels.
    EXPECT_EQ(browser.width, dialogX(204) * k);
    EXPECT_EQ(browser.height, dialogY(140) * k);
    EXPECT_NEAR(browser.left, (s.width - browser.width) / 2, 2) << "centred across";
    EXPECT_NEAR(browser.top, (s.height - browser.height) / 2, 2) << "centred down";
    EXPECT_GE(browser.left, 0);
    EXPECT_GE(browser.top, 0);
    EXPECT_LE(browser.left + browser.width, s.width) << "wholly on the screen";
    EXPECT_LE(browser.top + browser.height, s.height) << "wholly on the screen";

    // The one entry of the Files list, clicked where the device shows it.
    QPoint entry = client() + (QPoint(dialogX(3), dialogY(57)) + QPoint(20, 8)) * k;
    x.run("xdotool mousemove " + std::to_string(entry.x()) + " " + std::to_string(entry.y()) + " click 1");
    ASSERT_TRUE(waitUntil([&] { return x.windowName(browser.window) == "Glyphwell - 16 Colors : 32 X 32"; }))
        << x.windowName(browser.window);

    QImage icon(32, 32, QImage::Format_RGB32);
    std::vector<int> p = iconPattern();
    for (int i = 0; i < 32 * 32; ++i)
        icon.setPixel(i % 32, i / 32, rgbOf(ColorTable[p[std::size_t(i)]]));
    const QRect preview(dialogX(151), dialogY(11), 32, 32);
    QImage shot;
    EXPECT_TRUE(waitUntil([&] {
        shot = x.screenshot();
        return differingPixels(logicalPixels(shot, client(), preview, k), icon) == 0;
    })) << differingPixels(logicalPixels(shot, client(), preview, k), icon) << " icon pixels are not their k x k block";

    struct Face {
        const char* name;
        int x, y;
    };
    for (Face f : {Face{"copyup", 121, 78}, Face{"delup", 163, 60}, Face{"cutup", 121, 97}}) {
        QImage face = faceImage(f.name);
        QRect at(QPoint(dialogX(f.x), dialogY(f.y)), face.size());
        EXPECT_EQ(differingPixels(logicalPixels(shot, client(), at, k), face), 0)
            << f.name << ": face pixels that are not their k x k block";
    }
    // The preview's one-pixel frame: every side a line k device pixels thick, white inside it.
    QRect frame = units(141, 8, 37, 26);
    QImage edge = logicalPixels(shot, client(), frame, k);
    QImage expected = frameImage(frame.size());
    int wrong = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int xx = 0; xx < frame.width(); ++xx) {
            bool nearEdge = xx <= 1 || y <= 1 || xx >= frame.width() - 2 || y >= frame.height() - 2;
            wrong += nearEdge && edge.pixel(xx, y) != expected.pixel(xx, y);
        }
    EXPECT_EQ(wrong, 0) << "pixels of the frame or just inside it that are not their block";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, HiDpiOnX,
    testing::Values(Screen{"ScaleFactor2", 1024, 768, {{"QT_SCALE_FACTOR", "2"}}, nullptr, 2},
                    Screen{"ScreenFactorOneAndAHalf", 1024, 768, {{"QT_SCREEN_SCALE_FACTORS", "1.5"}}, nullptr, 2},
                    Screen{"XftDpi192On4K", 3840, 2160, {}, "Xft.dpi:\t192\n", 2},
                    Screen{"XftDpi120StaysWhole", 1024, 768, {}, "Xft.dpi:\t120\n", 1}),
    [](const auto& test) { return std::string(test.param.name); });

// Openbox, as icewm does, takes Alt+Space for its own window menu.
class WindowManagerOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "openbox"}))
            GTEST_SKIP() << "Xvfb, xdotool or openbox is missing";
        ASSERT_TRUE(x.running());
        ASSERT_TRUE(x.startWindowManager("openbox")) << "openbox did not take the screen";
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == browser.window; })) << "the browser is not active";
    }
    unsigned long activeWindow() { return std::strtoul(x.run("xdotool getactivewindow").c_str(), nullptr, 10); }
    // A window of the program's besides the browser: the popup menu.
    bool menuShows() {
        std::istringstream ids(x.run("xdotool search --onlyvisible --class glyphwell 2>/dev/null"));
        unsigned long id = 0;
        while (ids >> id)
            if (id != browser.window)
                return true;
        return false;
    }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(WindowManagerOnX, ShiftF10AndTheMenuKeyOpenTheSystemMenuWithSetupAndAbout) {
    struct Entry {
        const char* opens; // the menu, with the focus in the mask edit
        const char* key;
        const char* dialog;
    };
    for (Entry e : {Entry{"shift+F10", "s", "^Install Icon Editor\\.\\.\\.$"},
                    Entry{"Menu", "a", "^About Glyphwell\\.\\.\\.$"}}) {
        // Keys go where the server's focus is: the browser's, once the window manager gave it.
        ASSERT_TRUE(waitUntil([&] { return x.focusWindow() == browser.window; })) << "the browser has no focus";
        x.run(std::string("xdotool key ") + e.opens);
        ASSERT_TRUE(waitUntil([&] { return menuShows(); })) << e.opens << " opened no menu";
        // The menu takes its mnemonic once it holds the keyboard.
        ASSERT_TRUE(waitUntil([&] { return x.keyboardGrabbed(); })) << "the menu does not hold the keyboard";
        x.run(std::string("xdotool key ") + e.key); // the entry's mnemonic
        unsigned long dialog = x.waitForWindow(e.dialog);
        ASSERT_NE(dialog, 0u) << "the system menu's entry \"" << e.key << "\" opened no dialog";
        x.run("xdotool key Escape");
        EXPECT_TRUE(waitUntil([&] { return x.waitForWindow(e.dialog, 1) == 0; })) << "Escape leaves the dialog open";
        ASSERT_TRUE(waitUntil([&] { return activeWindow() == browser.window; }));
    }
}

} // namespace
