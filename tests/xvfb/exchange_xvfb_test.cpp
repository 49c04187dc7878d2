// The real program on a real X display with other programs beside it: xclip reads what Copy put
// on the clipboard and offers what Paste takes, and ImageMagick's display shows the picture that
// a real drag with xdotool captures.
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>

#include <xcb/xcb.h>

#include <filesystem>
#include <memory>
#include <utility>

namespace fs = std::filesystem;

namespace {





class ExchangeOnX : public testing::Test {
protected:
    ExchangeOnX() = default;
    explicit ExchangeOnX(int monitors) : x(1024, 768, monitors) {}

    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "xclip", "display"}))
            GTEST_SKIP() << "Xvfb, xdotool, xclip or ImageMagick is missing";
        FillColorTable();
        folder.write("shown.ico", makeIcon(16, 32, 32, iconPattern()));
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
        click(3, 57, 20, 8); // the one entry of the Files list
        ASSERT_TRUE(waitUntil([&] { return x.windowName(browser.window) == "Glyphwell - 16 Colors : 32 X 32"; }));
    }

    void click(int unitsX, int unitsY, int dx, int dy) {
        x.run("xdotool mousemove " + std::to_string(browser.left + dialogX(unitsX) + dx) + " " +
              std::to_string(browser.top + dialogY(unitsY) + dy) + " click 1");
    }
    void clickButton(int unitsX, int unitsY) { click(unitsX + 19, unitsY + 7, 0, 0); } // a 38 x 14 button's centre

    std::string hostFile(const std::string& name, const QImage& image) {
        std::string path = folder.host + "/" + name;
        image.save(QString::fromStdString(path), "PNG");
        return path;
    }
    // Whether the preview comes to show `expected` at its top left; the pixels that differ, if not.
    testing::AssertionResult previewShows(const QImage& expected) {
        QImage shown;
        QRect at(previewX(), previewY(), expected.width(), expected.height());
        if (waitUntil([&] { return (shown = x.screenshot().copy(at)) == expected; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << differingPixels(shown, expected) << " preview pixels differ";
    }
    int previewX() const { return browser.left + dialogX(151); }
    int previewY() const { return browser.top + dialogY(11); }
    void mouse(const std::string& actions) { x.run("xdotool " + actions); }
    // ImageMagick's display showing `picture` (named `name`) with its top left at `at`: where it
    // shows it, empty if it does not.
    QRect show(const std::string& name, const QImage& picture, QPoint at) {
        const std::string geometry = "+" + std::to_string(at.x()) + "+" + std::to_string(at.y());
        pid_t viewer = x.start("/usr/bin/env",
                               {"display", "-borderwidth", "0", "-geometry", geometry, hostFile(name + ".png", picture)},
                               folder.host);
        unsigned long shownBy = viewer > 0 ? x.waitForWindow(name) : 0;
        int left = 0, top = 0;
        if (!shownBy || !x.windowPosition(shownBy, left, top))
            return {};
        return QRect(QPoint(left, top), picture.size());
    }
    static std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(ExchangeOnX, CopyGivesAnotherProgramTheIconsPixels) {
    clickButton(121, 78); // Copy
    QImage expected(32, 32, QImage::Format_RGB32);
    std::vector<int> p = iconPattern();
    for (int i = 0; i < 32 * 32; ++i)
        expected.setPixel(i % 32, i / 32, rgbOf(ColorTable[p[std::size_t(i)]]));
    QImage png;
    ASSERT_TRUE(waitUntil([&] { return (png = x.clipboardPicture("image/png")).size() == QSize(32, 32); }));
    EXPECT_EQ(png, expected);
    std::string targets = x.run("xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    EXPECT_EQ(x.clipboardPicture("image/bmp"), expected);
}

// A small picture, and one whose PNG is too large for one X request, so that xclip hands it
// over in parts (INCR).
TEST_F(ExchangeOnX, PasteShowsAnotherProgramsPictureInTableColours) {
    for (QSize size : {QSize(100, 50), QSize(4200, 2600)}) {
        SCOPED_TRACE(size.width());
        const int w = size.width(), h = size.height();
        QImage picture(size, QImage::Format_RGB32);
        std::minstd_rand noise(7); // table colours at random: no PNG squeezes them small
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                int index = w > 100 ? int(noise() % 16) : (xx / 6 + yy / 5) % 16;
                picture.setPixel(xx, yy, xx >= w * 4 / 5 ? qRgb(0x12, 0x34, 0x56) : rgbOf(ColorTable[index]));
            }
        const std::string file = hostFile("picture.png", picture);
        if (w > 100) {
            ASSERT_GT(fs::file_size(file), 4u << 20) << "past what xclip sends in one piece";
        }
        ASSERT_EQ(x.run("xclip -selection clipboard -t image/png -i " + file + " >/dev/null 2>&1; echo $?"), "0\n");
        clickButton(163, 78); // Paste
        QImage expected = sampledTo32(picture);
        for (int yy = 0; yy < 32; ++yy)
            for (int xx = 0; xx < 32; ++xx)
                if (expected.pixel(xx, yy) == qRgb(0x12, 0x34, 0x56))
                    expected.setPixel(xx, yy, qRgb(0, 0, 0x80)); // dark blue is nearest
        EXPECT_TRUE(previewShows(expected)) << "the whole picture, squeezed to 32 x 32, in the nearest table colours";
    }
}

struct Drag {
    const char* name;
    bool fromBottomRight;
};

void PrintTo(const Drag& d, std::ostream* out) { *out << d.name; }

class CaptureOnX : public ExchangeOnX, public testing::WithParamInterface<Drag> {};

TEST_P(CaptureOnX, ARealDragPutsTheAreaOnTheClipboardAndIntoTheIcon) {
    QImage picture = knownPicture(96, 64);
    const QRect shown = show("known", picture, QPoint(40, 40));
    ASSERT_FALSE(shown.isEmpty()) << "display did not show the picture";
    const int pictureX = shown.x(), pictureY = shown.y();
    QImage before;
    ASSERT_TRUE(waitUntil([&] {
        before = x.screenshot();
        return !before.isNull() && before.copy(pictureX, pictureY, 96, 64) == picture;
    })) << "the other program does not show the picture where it says";

    const QRect area(pictureX + 16, pictureY + 8, 64, 48);
    QPoint anchor = GetParam().fromBottomRight ? area.bottomRight() + QPoint(1, 1) : area.topLeft();
    QPoint end = GetParam().fromBottomRight ? area.topLeft() : area.bottomRight() + QPoint(1, 1);

    clickButton(121, 97); // Cut
    ASSERT_NE(x.waitForWindow("^Screen capture$"), 0u);
    ASSERT_TRUE(waitUntil([&] { return x.pointerGrabbed(); })) << "the capture holds the pointer";
    mouse("mousemove " + at(anchor) + " mousedown 1 mousemove " + at((anchor + end) / 2) + " mousemove " + at(end));

    // The rubber band: the area inverted on the screen, and nothing else but the crosshair, which
    // the capture window draws at the pointer.
    const QRect crosshair(end - QPoint(16, 15), QSize(32, 32));
    const auto inverted = [&](const QImage& shot, QPoint p) {
        return crosshair.contains(p) || shot.pixel(p) == (before.pixel(p) ^ 0x00FFFFFF);
    };
    // Two screenshots alike, so that the band is looked at once it is drawn to its end, not half-way.
    QImage during, previous;
    bool banded = waitUntil([&] {
        previous = std::exchange(during, x.screenshot());
        return !during.isNull() && during == previous && inverted(during, area.topLeft()) &&
               inverted(during, area.bottomRight());
    });
    mouse("mouseup 1");
    ASSERT_TRUE(banded) << "no rubber band showed";
    int wrong = 0;
    for (int yy = pictureY; yy < pictureY + 64; ++yy)
        for (int xx = pictureX; xx < pictureX + 96; ++xx) {
            QRgb was = before.pixel(xx, yy);
            wrong += !crosshair.contains(xx, yy) && during.pixel(xx, yy) != (area.contains(xx, yy) ? was ^ 0x00FFFFFF : was);
        }
    EXPECT_EQ(wrong, 0) << "the band is not exactly the area";

    EXPECT_TRUE(waitUntil([&] { return x.waitForWindow("^Screen capture$", 100) == 0; })) << "the capture window stays";
    EXPECT_FALSE(x.pointerGrabbed()) << "the pointer stays grabbed after the release";
    QImage expected = before.copy(area).mirrored(GetParam().fromBottomRight, GetParam().fromBottomRight);
    QImage captured;
    ASSERT_TRUE(waitUntil([&] { return (captured = x.clipboardPicture("image/png")).size() == area.size(); }));
    EXPECT_EQ(captured, expected) << "the area exactly, and turned by half a turn when dragged up and left";

    EXPECT_TRUE(previewShows(sampledTo32(expected))) << "the icon shows the area scaled to 32 x 32";
}

INSTANTIATE_TEST_SUITE_P(Directions, CaptureOnX,
                         testing::Values(Drag{"DownRight", false}, Drag{"UpLeft", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Two 1024 x 768 monitors side by side: each shows its own part of the frozen screen, pixel for
// pixel, and a band across the edge between them, or on the second, takes the pixels under it.
class CaptureOnTwoMonitors : public ExchangeOnX {
protected:
    CaptureOnTwoMonitors() : ExchangeOnX(2) {}
    void SetUp() override {
        if (!XvfbSession::monitorsAvailable())
            GTEST_SKIP() << "Xorg's dummy driver or xrandr is missing";
        ExchangeOnX::SetUp();
    }
};

TEST_F(CaptureOnTwoMonitors, EachShowsItsPartAndTheBandTakesThePixelsUnderIt) {
    const int edge = 1024;
    const QImage known = knownPicture(96, 64), mirrored = knownPicture(96, 64).mirrored(true, true);
    const QRect left = show("left", known, QPoint(edge - known.width(), 40));
    const QRect right = show("right", mirrored, QPoint(edge, 40));
    ASSERT_EQ(left, QRect(edge - 96, 40, 96, 64)) << "display did not show the picture by the first monitor's edge";
    ASSERT_EQ(right, QRect(edge, 40, 96, 64)) << "display did not show the picture on the second monitor";
    const QRect browserArea(browser.left, browser.top, browser.width, browser.height);
    ASSERT_TRUE(browserArea.right() < edge) << "the browser is not on the first monitor";

    for (const QRect area : {QRect(edge - 48, 48, 96, 40), QRect(edge + 20, 56, 48, 32)}) {
        SCOPED_TRACE(testing::Message() << "band " << area.x() << "," << area.y());
        QImage before;
        ASSERT_TRUE(waitUntil([&] {
            before = x.screenshot();
            return !before.isNull() && before.copy(left) == known && before.copy(right) == mirrored;
        }));
        clickButton(121, 97); // Cut
        const unsigned long first = x.waitForWindow("^Screen capture$");
        ASSERT_NE(first, 0u);
        ASSERT_NE(x.waitForWindow("^Screen capture$", 10000, first), 0u) << "no capture window on the second monitor";
        ASSERT_TRUE(waitUntil([&] { return x.pointerGrabbed(); })) << "the capture holds the pointer";
        // The screen as it was on both monitors, around the browser (whose Cut button shows pressed).
        int wrong = 0;
        EXPECT_TRUE(waitUntil([&] {
            QImage during = x.screenshot();
            wrong = 0;
            for (int yy = 0; yy < before.height(); ++yy)
                for (int xx = 0; xx < before.width(); ++xx)
                    wrong += !browserArea.contains(xx, yy) && during.pixel(xx, yy) != before.pixel(xx, yy);
            return wrong == 0;
        })) << wrong << " pixels of the frozen screen differ from the screen";
        mouse("mousemove " + at(area.topLeft()) + " mousedown 1 mousemove " + at(area.center()) + " mousemove " +
              at(area.bottomRight() + QPoint(1, 1)) + " mouseup 1");
        EXPECT_TRUE(waitUntil([&] { return x.waitForWindow("^Screen capture$", 100) == 0; }))
            << "the capture windows stay";
        const QImage expected = before.copy(area);
        QImage captured;
        ASSERT_TRUE(waitUntil([&] { return (captured = x.clipboardPicture("image/png")).size() == area.size(); }));
        EXPECT_EQ(differingPixels(captured, expected), 0) << "the area exactly";
        EXPECT_TRUE(previewShows(sampledTo32(expected))) << "the icon shows the area scaled to 32 x 32";
    }
}

} // namespace
