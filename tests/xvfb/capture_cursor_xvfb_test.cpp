// The real program on a real X display: while Cut waits for a drag, the capture window draws the
// CROSSHAIR resource at the pointer into the frozen screen, inverting what is under it (an X
// cursor cannot invert, and would show black on a dark desktop), and the X server's own pointer,
// read back with XFixes, is blank.
#include "xvfb_session.h"

#include "dialog_input.h"
#include "icon_fixtures.h"
#include "resource_objects.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct ShownCursor {
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<quint32> pixels; // ARGB, premultiplied, top row first
};

// The cursor the server shows now.
ShownCursor shownCursor(const std::string& display) {
    ShownCursor shown;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(display.c_str(), nullptr),
                                                                      xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return shown;
    std::free(xcb_xfixes_query_version_reply(c.get(), xcb_xfixes_query_version(c.get(), 4, 0), nullptr));
    xcb_xfixes_get_cursor_image_reply_t* reply =
        xcb_xfixes_get_cursor_image_reply(c.get(), xcb_xfixes_get_cursor_image(c.get()), nullptr);
    if (!reply)
        return shown;
    shown.width = reply->width;
    shown.height = reply->height;
    shown.hotX = reply->xhot;
    shown.hotY = reply->yhot;
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply);
    shown.pixels.assign(image, image + xcb_xfixes_get_cursor_image_cursor_image_length(reply));
    std::free(reply);
    return shown;
}

class CaptureCursorOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available({"xdotool"}))
            GTEST_SKIP() << "Xvfb or xdotool is missing";
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(CaptureCursorOnX, CutDrawsTheCrosshairResourceInvertingTheScreenOverABlankPointer) {
    HCURSOR crosshair = LoadCursor(glyphwellModule(), "crosshair");
    ASSERT_NE(crosshair, nullptr);
    const QPoint point(40, 40); // the black root window, away from the browser
    x.run("xdotool mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()));
    const QImage before = x.screenshot();
    ASSERT_FALSE(before.isNull());
    QImage expected = before.copy(QRect(point - QPoint(crosshair->hotX, crosshair->hotY),
                                        QSize(crosshair->width, crosshair->height)));
    for (int y = 0; y < crosshair->height; ++y)
        for (int x0 = 0; x0 < crosshair->width; ++x0) {
            const std::size_t i = std::size_t(y) * std::size_t(crosshair->width) + std::size_t(x0);
            const bool a = crosshair->andMask[i], xr = crosshair->xorMask[i];
            if (!a)
                expected.setPixel(x0, y, xr ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            else if (xr)
                expected.setPixel(x0, y, expected.pixel(x0, y) ^ 0x00FFFFFF);
        }
    ASSERT_NE(expected, before.copy(QRect(point - QPoint(crosshair->hotX, crosshair->hotY), expected.size())))
        << "the crosshair would not show here";

    x.clickButton(browser, 121, 97); // Cut
    ASSERT_NE(x.waitForWindow("^Screen capture$"), 0u);
    x.run("xdotool mousemove " + std::to_string(point.x() + 1) + " " + std::to_string(point.y()) + " mousemove " +
          std::to_string(point.x()) + " " + std::to_string(point.y()));
    QImage shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = x.screenshot().copy(QRect(point - QPoint(crosshair->hotX, crosshair->hotY), expected.size()));
        return shown == expected;
    })) << "the crosshair is not drawn at the pointer, inverting the screen";
    ShownCursor pointer;
    EXPECT_TRUE(waitUntil([&] {
        pointer = shownCursor(x.display());
        return !pointer.pixels.empty() &&
               std::all_of(pointer.pixels.begin(), pointer.pixels.end(), [](quint32 p) { return (p >> 24) == 0; });
    })) << "the X server's pointer is not blank over the frozen screen";
}

} // namespace
