// The real program as a native Wayland client on a headless sway: its app id, Cut over a picture
// that another Wayland client shows (the screen read through the screenshot portal), Copy read by
// wl-paste and Paste of what wl-copy offers.
#include "wayland_browser.h"
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

// One screenshot through the portal, waited for to its Response.
constexpr const char* kWarmUpPortal = R"(import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
loop = GLib.MainLoop()
path = '/org/freedesktop/portal/desktop/request/%s/warmup' % bus.get_unique_name()[1:].replace('.', '_')
bus.signal_subscribe('org.freedesktop.portal.Desktop', 'org.freedesktop.portal.Request', 'Response', path,
                     None, 0, lambda *answer: loop.quit())
bus.call_sync('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop',
              'org.freedesktop.portal.Screenshot', 'Screenshot',
              GLib.Variant('(sa{sv})', ('', {'handle_token': GLib.Variant('s', 'warmup'),
                                             'interactive': GLib.Variant('b', False)})),
              None, 0, 60000, None)
GLib.timeout_add(60000, loop.quit)
loop.run()
)";

struct Output {
    const char* name;
    int scale;       // of each 1024 x 768 screen
    int outputs = 1; // side by side
};

void PrintTo(const Output& o, std::ostream* out) { *out << o.name; }

class ExchangeOnWayland : public testing::TestWithParam<Output> {
protected:
    void SetUp() override {
        startDesktop(desktop, 1024, 768, GetParam().scale, GetParam().outputs);
        if (!desktop)
            return;
        FillColorTable();
        folder = desktop->scratch() + "/icons";
        fs::create_directories(folder);
        Bytes icon = makeIcon(16, 32, 32, iconPattern());
        std::ofstream(folder + "/shown.ico", std::ios::binary)
            .write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
        desktop->own(folder);
        program = desktop->start(desktop->runnable(GLYPHWELL_PROGRAM), {}, folder, {{"QT_QPA_PLATFORM", "wayland"}});
        // Found by its app id: a native Wayland client whose desktop entry is glyphwell's.
        ASSERT_TRUE(waitUntil([&] { return !(browser = desktop->windowRect("glyphwell")).isEmpty(); }))
            << "no window with the app id glyphwell";
        // The one entry of the Files list, clicked until it shows: the compositor may still be
        // placing the window when it first appears.
        // Each click waits longer than a double click lasts for the icon to show, since a double
        // click would start the editor.
        auto shown = [&] { return desktop->windowTitle("glyphwell") == "Glyphwell - 16 Colors : 32 X 32"; };
        ASSERT_TRUE(waitUntil([&] {
            browser = desktop->windowRect("glyphwell");
            return desktop->click(at(3, 57) + QPoint(20, 8)) && waitUntil(shown, 800);
        })) << desktop->windowTitle("glyphwell");
        EXPECT_EQ(browser.size(), QSize(dialogX(204), dialogY(140)));
        // The bus starts the screenshot portal, and the portal its wlroots backend, on the first
        // screenshot asked for, which on a busy machine takes longer than the five seconds a Cut
        // gives a portal that does not take its request: one is taken here first, to its answer
        // (the backend takes one request at a time).
        const std::string warmUp = desktop->scratch() + "/warm_up_portal.py";
        std::ofstream(warmUp) << kWarmUpPortal;
        desktop->own(warmUp);
        desktop->run("timeout 70 /usr/bin/python3 " + warmUp + " >/dev/null 2>&1"); // Debian's, with python3-gi
    }

    // A point of the browser's client area, in dialog units, on the screen.
    QPoint at(int unitsX, int unitsY) const { return browser.topLeft() + QPoint(dialogX(unitsX), dialogY(unitsY)); }
    QPoint button(int unitsX, int unitsY) const { return at(unitsX + 19, unitsY + 7); } // a 38 x 14 button's centre
    void key(char mnemonic) { desktop->run(std::string("wtype -M alt ") + mnemonic + " -m alt"); }
    QImage clipboard() {
        std::string bytes = desktop->run("wl-paste --no-newline --type image/png 2>/dev/null");
        return plain(QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size()))));
    }
    // Cut, and the frozen screen on every output.
    testing::AssertionResult startCut() {
        if (!desktop->click(button(121, 97)))
            return testing::AssertionFailure() << "no click";
        if (!waitUntil([&] {
                return int(desktop->windowRects("glyphwell", "Screen capture").size()) == GetParam().outputs;
            }))
            return testing::AssertionFailure()
                   << "not one capture window on each output (or the portal gave no picture); windows: "
                   << desktop->run("swaymsg -t get_tree | grep -o \"\\\"name\\\": \\\"[^\\\"]*\"");
        return testing::AssertionSuccess();
    }
    // What a capture of `area` gave, against the screen `before` it: the area's pixels exactly on
    // the clipboard, and in the icon scaled to 32 x 32.
    void expectCaptured(const QRect& area, const QImage& before) {
        EXPECT_TRUE(waitUntil([&] { return desktop->windowRect("glyphwell", "Screen capture").isEmpty(); }))
            << "the frozen screen stays";
        QImage expected = before.copy(area);
        QImage captured;
        ASSERT_TRUE(waitUntil([&] { return (captured = clipboard()).size() == area.size(); }))
            << "nothing on the clipboard";
        EXPECT_EQ(differingPixels(captured, expected), 0) << "the area exactly, as the other clients show it";
        EXPECT_TRUE(previewShows(sampledTo32(expected))) << "the icon shows the area scaled to 32 x 32";
    }
    // Another client showing `picture`, of table colours, which an icon holds exactly, its window's
    // top left at `at`; its window, empty if it does not come to show it.
    QRect show(const QImage& picture, QPoint at) {
        std::string file = desktop->scratch() + "/known" + std::to_string(++pictures) + ".png";
        if (!picture.save(QString::fromStdString(file), "PNG"))
            return {};
        desktop->own(file);
        pid_t pid = desktop->start(desktop->runnable(GLYPHWELL_SHOW_PICTURE), {file}, folder,
                                   {{"QT_QPA_PLATFORM", "wayland"}});
        const QRect place(at, picture.size());
        bool shown = waitUntil([&] {
            desktop->run("swaymsg '[pid=" + std::to_string(pid) + "] move absolute position " +
                         std::to_string(at.x()) + " " + std::to_string(at.y()) + "' >/dev/null 2>&1");
            return desktop->screenshot().copy(place) == picture;
        });
        return shown ? place : QRect();
    }

    // Whether `shot` shows the crosshair's lines around `point`: from hot spot (16, 15) of the 32 x 32
    // cursor, the vertical line above and below it, the horizontal line left and right, each pixel
    // the inverse of the screen `under` it (white where it is not given).
    static bool crosshairLinesAt(const QImage& shot, QPoint point, const QImage& under = {}) {
        const QPoint lines[] = {{0, -10}, {0, -3}, {0, 4}, {0, 12}, {-10, 0}, {-3, 0}, {4, 0}, {12, 0}};
        if (shot.isNull())
            return false;
        for (QPoint d : lines)
            if (shot.pixel(point + d) !=
                ((under.isNull() ? qRgb(0xFF, 0xFF, 0xFF) : under.pixel(point + d)) ^ 0x00FFFFFF))
                return false;
        return true;
    }
    // The pointer to `point` of a capture window: there once the window shows the crosshair for it.
    testing::AssertionResult captureMoveTo(QPoint point, const QImage& under = {}) {
        if (!desktop->pointerTo(point))
            return testing::AssertionFailure() << "no pointer";
        if (!waitUntil([&] { return crosshairLinesAt(desktop->screenshot(true), point, under); }))
            return testing::AssertionFailure() << "no crosshair at " << point.x() << "," << point.y();
        return testing::AssertionSuccess();
    }

    // Whether the preview comes to show `expected` at its top left; the pixels that differ, if not.
    testing::AssertionResult previewShows(const QImage& expected) {
        if (int differing = desktop->comesToShow(at(151, 11), expected))
            return testing::AssertionFailure() << differing << " preview pixels differ";
        return testing::AssertionSuccess();
    }

    std::unique_ptr<WaylandSession> desktop;
    std::string folder;
    pid_t program = -1;
    QRect browser;
    int pictures = 0;
};

TEST_P(ExchangeOnWayland, CopyGivesWlPasteTheIconsPixels) {
    key('c'); // Copy
    QImage expected(32, 32, QImage::Format_RGB32);
    std::vector<int> p = iconPattern();
    for (int i = 0; i < 32 * 32; ++i)
        expected.setPixel(i % 32, i / 32, rgbOf(ColorTable[p[std::size_t(i)]]));
    QImage png;
    ASSERT_TRUE(waitUntil([&] { return (png = clipboard()).size() == QSize(32, 32); })) << "wl-paste found no picture";
    EXPECT_EQ(differingPixels(png, expected), 0);
    std::string types = desktop->run("wl-paste --list-types");
    EXPECT_NE(types.find("image/bmp"), std::string::npos) << types;
}

TEST_P(ExchangeOnWayland, PasteShowsWlCopysPictureInTableColours) {
    QImage picture = knownPicture(64, 40);
    std::string file = desktop->scratch() + "/offered.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
    desktop->own(file);
    pid_t offer = desktop->start("/bin/sh", {"-c", "exec wl-copy --foreground --type image/png < " + file}, folder);
    ASSERT_TRUE(waitUntil([&] { return clipboard() == picture; })) << "wl-copy offers nothing";
    key('p'); // Paste
    EXPECT_TRUE(previewShows(sampledTo32(picture))) << "the whole picture, squeezed to 32 x 32";
    EXPECT_TRUE(desktop->alive(offer));
    // Another owner ends wl-copy as a user's next copy does: killed, it would leave its buffer in /tmp.
    desktop->run("wl-copy --clear");
    EXPECT_TRUE(waitUntil([&] { return !desktop->alive(offer); }));
}

TEST_P(ExchangeOnWayland, CutOverAnotherClientsPictureTakesItsPixels) {
    QImage picture = knownPicture(96, 64);
    std::string file = desktop->scratch() + "/known.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file), "PNG"));
    desktop->own(file);
    desktop->start(desktop->runnable(GLYPHWELL_SHOW_PICTURE), {file}, folder, {{"QT_QPA_PLATFORM", "wayland"}});
    QRect shown;
    QImage before;
    ASSERT_TRUE(waitUntil([&] {
        shown = desktop->windowRect("glyphwell-test-picture");
        before = desktop->screenshot();
        return shown.size() == picture.size() && before.copy(shown) == picture;
    })) << "the other client does not show the picture";
    ASSERT_FALSE(shown.intersects(browser)) << "the picture lies under the browser";

    const QRect area(shown.topLeft() + QPoint(16, 8), QSize(64, 48));
    ASSERT_TRUE(startCut());
    ASSERT_TRUE(desktop->pointerTo(area.topLeft()));
    ASSERT_TRUE(desktop->pointerButton(true));
    ASSERT_TRUE(desktop->pointerTo(area.center()));
    ASSERT_TRUE(desktop->pointerTo(area.bottomRight() + QPoint(1, 1)));

    // The rubber band: the area inverted on the frozen screen, and nothing else around it.
    QImage during;
    bool banded = waitUntil([&] {
        during = desktop->screenshot();
        return !during.isNull() && during.pixel(area.topLeft()) == (before.pixel(area.topLeft()) ^ 0x00FFFFFF) &&
               during.pixel(area.bottomRight()) == (before.pixel(area.bottomRight()) ^ 0x00FFFFFF);
    });
    ASSERT_TRUE(desktop->pointerButton(false));
    ASSERT_TRUE(banded) << "no rubber band showed";
    // The compositor draws the crosshair into the screen: its 32 x 32 square (hot spot 16, 15) is
    // the pointer's, not the band's.
    const QRect pointer(area.bottomRight() + QPoint(1, 1) - QPoint(16, 15), QSize(32, 32));
    int wrong = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        for (int x = shown.left(); x <= shown.right(); ++x) {
            if (pointer.contains(x, y))
                continue;
            QRgb was = before.pixel(x, y);
            wrong += during.pixel(x, y) != (area.contains(x, y) ? was ^ 0x00FFFFFF : was);
        }
    EXPECT_EQ(wrong, 0) << "the band is not exactly the area";
    expectCaptured(area, before);
}

// The crosshair shows during Cut: its lines black around the hot spot, which stays clear.
TEST_P(ExchangeOnWayland, CutShowsTheCrosshairWhereThePointerIs) {
    const QPoint point = at(190, 48); // the dialog's white background
    ASSERT_TRUE(startCut());
    ASSERT_TRUE(desktop->pointerTo(point));
    // The gap of two pixels around the hot spot, and the background further off.
    const QPoint white[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {5, 5}, {-6, -7}};
    QImage shot;
    auto crosshair = [&] {
        shot = desktop->screenshot(true);
        if (!crosshairLinesAt(shot, point))
            return false;
        for (QPoint d : white)
            if (shot.pixel(point + d) != qRgb(0xFF, 0xFF, 0xFF))
                return false;
        return true;
    };
    EXPECT_TRUE(waitUntil(crosshair, 5000)) << "no crosshair at the pointer";
    ASSERT_TRUE(desktop->click(point + QPoint(2, 2))); // a capture of nothing ends the mode
}

// Two outputs side by side: each shows its own part of the frozen layout, pixel for pixel, and a
// band across the edge between them, or on the second, takes the pixels under it.
class CutOnTwoOutputs : public ExchangeOnWayland {};

TEST_P(CutOnTwoOutputs, EachOutputShowsItsPartAndTheBandTakesThePixelsUnderIt) {
    const int edge = 1024 / GetParam().scale; // the first output's width
    const QImage known = knownPicture(96, 64);
    const QRect left = show(known, QPoint(edge - known.width(), 4));
    const QRect right = show(known.mirrored(true, true), QPoint(edge, 4));
    ASSERT_FALSE(left.isEmpty()) << "no picture by the edge of the first output";
    ASSERT_FALSE(right.isEmpty()) << "no picture on the second output";
    ASSERT_FALSE(left.intersects(browser)) << "the picture lies under the browser";

    for (const QRect area : {QRect(edge - 48, 12, 96, 40), QRect(edge + 20, 20, 48, 32)}) {
        SCOPED_TRACE(testing::Message() << "band " << area.x() << "," << area.y() << " " << area.width() << "x"
                                        << area.height());
        QImage before;
        ASSERT_TRUE(waitUntil([&] {
            before = desktop->screenshot();
            return before.copy(left) == known && before.copy(right) == known.mirrored(true, true);
        }));
        ASSERT_TRUE(startCut());
        // Each output shows its capture window once the pointer over it takes the crosshair; then
        // both show the screen as it was, around the browser (whose Cut button shows pressed now)
        // and the pointer.
        const QPoint onFirst(100, 300), onSecond(edge + 300, 300);
        ASSERT_TRUE(captureMoveTo(onFirst, before));
        ASSERT_TRUE(captureMoveTo(onSecond, before));
        // The headless compositor draws the pointer into the screen's pixels, and on a loaded machine
        // leaves it drawn on the output it left until that output repaints: both places are its.
        const auto pointerAt = [](QPoint at) { return QRect(at - QPoint(16, 15), QSize(32, 32)); };
        const QRect pointer = pointerAt(onSecond), leftBehind = pointerAt(onFirst);
        int wrong = 0;
        EXPECT_TRUE(waitUntil([&] {
            QImage during = desktop->screenshot();
            wrong = 0;
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    wrong += !browser.contains(x, y) && !pointer.contains(x, y) && !leftBehind.contains(x, y) &&
                             during.pixel(x, y) != before.pixel(x, y);
            return wrong == 0;
        })) << wrong << " pixels of the frozen screen differ from the screen";
        // The drag starts where a capture window has the pointer (it may still be mapping).
        ASSERT_TRUE(captureMoveTo(area.topLeft(), before));
        ASSERT_TRUE(desktop->pointerButton(true));
        ASSERT_TRUE(desktop->pointerTo(area.center()));
        ASSERT_TRUE(desktop->pointerTo(area.bottomRight() + QPoint(1, 1)));
        ASSERT_TRUE(desktop->pointerButton(false));
        expectCaptured(area, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CutOnTwoOutputs,
                         testing::Values(Output{"TwoAtScale1", 1, 2}, Output{"TwoAtScale2", 2, 2}),
                         [](const auto& test) { return std::string(test.param.name); });

// The portal's picture is in device pixels: at scale 2 each logical pixel is read from its block.
INSTANTIATE_TEST_SUITE_P(Outputs, ExchangeOnWayland, testing::Values(Output{"Scale1", 1}, Output{"Scale2", 2}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
