// Drag and drop between the real program and another native Wayland client on a headless sway (the
// data device protocol, the pointer a virtual one): a picture dropped on the browser is pasted, an
// icon file shown, and the preview drags the shown icon out as PNG.
#include "wayland_browser.h"
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

class DropOnWayland : public WaylandTest {
protected:
    void SetUp() override {
        WaylandTest::SetUp();
        if (!desktop)
            return;
        folder = iconFolder(*desktop, {{"shown.ico", makeIcon(16, 32, 32, iconPattern())}});
        browser = openBrowserOnFirstFile(*desktop, folder, "Glyphwell - 16 Colors : 32 X 32");
        ASSERT_FALSE(browser.isEmpty()) << "the browser did not show shown.ico: " << desktop->windowTitle("glyphwell");
    }
    QPoint at(int unitsX, int unitsY) const { return browser.topLeft() + QPoint(dialogX(unitsX), dialogY(unitsY)); }

    // Presses at `from`, moves to `to` in steps, and lets go once `taken` holds.
    void dragFromTo(QPoint from, QPoint to, const std::function<bool()>& taken) {
        ASSERT_TRUE(desktop->pointerTo(from));
        ASSERT_TRUE(desktop->pointerButton(true));
        for (int step = 1; step <= 10; ++step)
            ASSERT_TRUE(desktop->pointerTo(from + (to - from) * step / 10));
        EXPECT_TRUE(waitUntil([&] {
            desktop->pointerTo(to + QPoint(waggle ^= 1, 0)); // motion, so that the target answers again
            return taken();
        }, 5000)) << "the target does not take the drop";
        ASSERT_TRUE(desktop->pointerButton(false));
    }

    // The window of `appId` out of the tiles, beside the browser: its area once it is there, or
    // none. Asked again until it holds: on a loaded machine a client's first buffers can come after
    // the request, and the window stays tiled over the browser.
    QRect placed(const std::string& appId) {
        if (!waitUntil([&] { return !desktop->windowRect(appId).isEmpty(); }))
            return {};
        QRect area;
        if (!waitUntil([&] {
                desktop->run("swaymsg '[app_id=" + appId +
                             "] floating enable, resize set 80 80, move absolute position 20 20' >/dev/null");
                return (area = desktop->windowRect(appId)) == QRect(20, 20, 80, 80);
            }))
            return {};
        return area;
    }

    std::string folder;
    QRect browser;
    int waggle = 0;
};

// Pictures of table colours in blocks of 2 x 2 pixels, another for each: squeezed to 32 x 32 they
// are the picture of blocks of one pixel.
QImage blocks(int seed, int scale) {
    QImage picture(32 * scale, 32 * scale, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, rgbOf(ColorTable[(x / scale / 4 + y / scale / 4 * 3 + seed) % 16]));
    return picture;
}

// A picture file, picture data and an icon file of another folder, each from a source of its own.
TEST_F(DropOnWayland, APictureDroppedIsPastedAndAnIconFileShown) {
    const std::string file = desktop->scratch() + "/picture.dat", data = desktop->scratch() + "/data.png",
                      other = desktop->scratch() + "/other";
    ASSERT_TRUE(blocks(0, 2).save(QString::fromStdString(file), "PNG"));
    ASSERT_TRUE(blocks(1, 2).save(QString::fromStdString(data), "PNG"));
    fs::create_directories(other);
    writeFile(other + "/m.icn", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
    for (const std::string& path : {file, data, other})
        desktop->own(path);
    const struct {
        const char* name;
        std::vector<std::string> offer;
        QImage shows;
        const char* caption;
    } cases[] = {
        {"a PNG file", {file}, blocks(0, 1), "Glyphwell - 16 Colors : 32 X 32"},
        {"PNG data", {"--data", "image/png", data}, blocks(1, 1), "Glyphwell - 16 Colors : 32 X 32"},
        {"an icon file of another folder", {other + "/m.icn"}, shownIcon(std::vector<int>(32 * 16, 1), 32, 16, true),
         "Glyphwell - 2 Colors : 32 X 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"0", "0"};
        arguments.insert(arguments.end(), c.offer.begin(), c.offer.end());
        pid_t source = desktop->start(desktop->runnable(DRAG_SOURCE), arguments, folder, {{"QT_QPA_PLATFORM", "wayland"}});
        QRect area = placed("drag_source");
        ASSERT_FALSE(area.isEmpty()) << "no drag source";
        dragFromTo(area.center(), at(180, 40),
                   [&] { return desktop->windowTitle("drag_source") == "glyphwell-drag-source taken"; });
        EXPECT_EQ(desktop->comesToShow(at(151, 11), c.shows), 0);
        EXPECT_EQ(desktop->windowTitle("glyphwell"), c.caption);
        // Offered Copy, Move and Link with Move proposed, the browser answers Copy: it only read it.
        EXPECT_TRUE(waitUntil([&] { return desktop->windowTitle("drag_source").rfind("glyphwell-drag-source answered", 0) == 0; }, 5000));
        EXPECT_EQ(desktop->windowTitle("drag_source"), "glyphwell-drag-source answered copy");
        endProcess(source);
        ASSERT_TRUE(waitUntil([&] { return desktop->windowRect("drag_source").isEmpty(); }));
    }
}

TEST_F(DropOnWayland, ThePreviewDragsTheShownIconOutAsPng) {
    const std::string received = desktop->scratch() + "/received";
    fs::create_directories(received);
    desktop->own(received);
    desktop->start(desktop->runnable(DROP_TARGET), {"0", "0", received}, folder, {{"QT_QPA_PLATFORM", "wayland"}});
    QRect target = placed("drop_target");
    ASSERT_FALSE(target.isEmpty()) << "no drop target";
    dragFromTo(at(151, 11) + QPoint(16, 16), target.center(),
               [&] { return desktop->windowTitle("drop_target") == "glyphwell-drop-target over"; });
    ASSERT_TRUE(waitUntil([&] { return fs::exists(received + "/done"); }, 5000)) << "nothing dropped";
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(received + "/image.png"), "PNG")) << "no image/png";
    EXPECT_EQ(differingPixels(plain(png), shownIcon(iconPattern(), 32, 32, false)), 0);
}

} // namespace
