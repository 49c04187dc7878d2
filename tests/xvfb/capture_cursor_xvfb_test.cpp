// The real program on a real X display: while Cut waits for a drag, the pointer the X server
// shows is the CROSSHAIR resource, read back from the server with XFixes.
#include "xvfb_session.h"

#include "dialog_input.h"
#include "icon_fixtures.h"
#include "resource_objects.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace {

// What an X cursor can show of a Windows cursor's pixel (AND, XOR): the screen as it is, black,
// white; an inverting pixel shows black, since X cursors cannot invert.
quint32 shownPixel(bool andBit, bool xorBit) {
    if (andBit)
        return xorBit ? 0xFF000000u : 0x00000000u;
    return xorBit ? 0xFFFFFFFFu : 0xFF000000u;
}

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

TEST_F(CaptureCursorOnX, CutShowsTheCrosshairResourceWithItsTransparentPartsTransparent) {
    HCURSOR crosshair = LoadCursor(glyphwellModule(), "crosshair");
    ASSERT_NE(crosshair, nullptr);
    std::vector<quint32> expected;
    for (std::size_t i = 0; i < crosshair->andMask.size(); ++i)
        expected.push_back(shownPixel(crosshair->andMask[i], crosshair->xorMask[i]));

    x.clickButton(browser, 121, 97); // Cut
    ASSERT_NE(x.waitForWindow("^Screen capture$"), 0u);
    x.run("xdotool mousemove 300 300");
    ShownCursor shown;
    bool same = waitUntil([&] {
        shown = shownCursor(x.display());
        return shown.width == crosshair->width && shown.height == crosshair->height && shown.pixels == expected;
    });
    ASSERT_EQ(shown.width, crosshair->width);
    ASSERT_EQ(shown.height, crosshair->height);
    if (!same) {
        int wrong = 0, opaque = 0;
        for (std::size_t i = 0; i < expected.size() && i < shown.pixels.size(); ++i) {
            wrong += shown.pixels[i] != expected[i];
            opaque += (shown.pixels[i] >> 24) != 0;
        }
        ADD_FAILURE() << wrong << " of " << expected.size() << " cursor pixels differ; " << opaque
                      << " are opaque";
    }
    EXPECT_EQ(shown.hotX, crosshair->hotX);
    EXPECT_EQ(shown.hotY, crosshair->hotY);
}

} // namespace
