// The real program on a real X display with a clipboard owner that does not answer (an xclip
// stopped with SIGSTOP): Paste gives up after two seconds, changing nothing, and the window
// keeps painting meanwhile.
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"


#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <chrono>
#include <csignal>
#include <memory>

namespace {

// Paste is tried against two clipboard owners that fail: one stopped after offering its picture,
// one that disconnects once a transfer has begun. Both tests time Paste from the outside, with a
// right click queued behind it: the system menu can open only when Paste has returned, and it
// shows up as one more visible window. The preview is compared with a screenshot taken beforehand.
// In the first test a window in this colour hides the preview for a while, so that the icon's
// return proves a repaint.
constexpr QRgb kCoverColour = qRgb(0x00, 0xFF, 0x00);

// A plain window of our own over an area of the screen, shown until hide().
class Cover {
public:
    // If the connection fails, window stays 0 and hide() does nothing.
    Cover(const std::string& display, const QRect& area)
        : c(xcb_connect(display.c_str(), nullptr), xcb_disconnect) {
        if (xcb_connection_has_error(c.get()))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
        window = xcb_generate_id(c.get());
        // The values must follow the order of the mask bits, back pixel before override-redirect.
        // The mask drops Qt's alpha byte: 0xFF00FF00 becomes 0x00FF00. Override-redirect keeps a
        // window manager from moving or framing the window.
        const uint32_t values[] = {kCoverColour & 0xFFFFFF, 1}; // a 24-bit TrueColor pixel; override-redirect
        xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, window, screen->root, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c.get(), window);
        xcb_flush(c.get());
    }
    void hide() {
        if (!window)
            return;
        xcb_unmap_window(c.get(), window);
        // The server handles a connection's requests in order, so a reply to this one means that
        // the unmap has been carried out. The reply is allocated by xcb and must be freed.
        std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr)); // done when answered
    }

private:
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c;
    xcb_window_t window = 0;
};

// Colour indices in runs of five pixels, starting at 3 and wrapping after 15: pixels 60 to 64 get
// 12 + 3 = 15, pixels 65 to 69 get 16 % 16 = 0.
std::vector<int> iconPattern() {
    std::vector<int> p(32 * 32);
    for (int i = 0; i < 32 * 32; ++i)
        p[std::size_t(i)] = (i / 5 + 3) % 16;
    return p;
}

class StalledOwnerOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "xclip"}))
            GTEST_SKIP() << "Xvfb, xdotool, xclip or ImageMagick's import is missing";
        FillColorTable();
        folder.write("shown.ico", makeIcon(16, 32, 32, iconPattern()));
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
        x.clickAt(browser, 3, 57, 20, 8); // the one entry of the Files list
        ASSERT_TRUE(waitUntil([&] { return x.windowName(browser.window) == "Glyphwell - 16 Colors : 32 X 32"; }));
    }
    // A stopped process does not act on an ordinary termination signal until it is continued. The
    // check matters: owner is -1 when no xclip was started, and kill(-1, ...) would signal every
    // process the user may reach.
    void TearDown() override {
        if (owner > 0)
            ::kill(owner, SIGCONT);
    }

    QRect preview() const { return QRect(browser.left + dialogX(151), browser.top + dialogY(11), 32, 32); }
    QImage shownPreview() {
        return x.screenshot().copy(preview());
    }
    // xdotool prints one window id per line, so the newlines are the count.
    int visibleWindowsOfGlyphwell() {
        std::string ids = x.run("xdotool search --onlyvisible --pid " + std::to_string(browser.pid) + " 2>/dev/null");
        return int(std::count(ids.begin(), ids.end(), '\n'));
    }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
    pid_t owner = -1;
};

TEST_F(StalledOwnerOnX, PasteGivesUpWithinTwoSecondsChangingNothingAndTheWindowKeepsPainting) {
    QImage offered(40, 40, QImage::Format_RGB32);
    offered.fill(qRgb(0xFF, 0, 0));
    std::string picture = folder.host + "/offered.png";
    ASSERT_TRUE(offered.save(QString::fromStdString(picture), "PNG"));
    // With -quiet xclip stays in the foreground instead of forking, and env replaces itself with
    // it, so the returned pid is the process that owns the clipboard and can be stopped.
    owner = x.start("/usr/bin/env", {"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture},
                    folder.host);
    // The offer must be up before the stop, or Paste might find no owner to wait for.
    ASSERT_TRUE(waitUntil([&] {
        return x.run("xclip -selection clipboard -t TARGETS -o 2>/dev/null").find("image/png") != std::string::npos;
    })) << "xclip does not offer the picture";
    const QImage icon = shownPreview();
    ASSERT_NE(icon.pixel(0, 0), kCoverColour);
    const int windowsBefore = visibleWindowsOfGlyphwell();
    ASSERT_GT(windowsBefore, 0);
    // From here on the owner still holds the clipboard but answers no request, not even for
    // TARGETS.
    ASSERT_EQ(::kill(owner, SIGSTOP), 0);

    // The preview covered before Paste and uncovered after it: only a repaint during the paste's
    // wait shows the icon again, since X keeps the cover's pixels there until the program paints.
    Cover cover(x.display(), preview());
    ASSERT_TRUE(waitUntil([&] { return shownPreview().pixel(16, 16) == kCoverColour; }));
    // Taken before the click, so the measured time also includes running xdotool and taking
    // screenshots.
    auto clicked = std::chrono::steady_clock::now();
    x.clickButton(browser, 163, 78); // Paste
    cover.hide();
    // A right click on the background, for the system menu: the program sees it once Paste returns.
    x.run("xdotool mousemove " + std::to_string(browser.left + dialogX(190)) + " " +
          std::to_string(browser.top + dialogY(48)) + " click 3");
    // The limit of 1500 ms is shorter than Paste's two seconds, so the repaint has to come during
    // the wait and not after it.
    EXPECT_TRUE(waitUntil([&] { return shownPreview() == icon; }, 1500)) << "the window does not paint while it waits";
    bool returned = waitUntil([&] { return visibleWindowsOfGlyphwell() > windowsBefore; }, 5000);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    ASSERT_TRUE(returned) << "Paste has not returned after " << waited.count() << " ms";
    // Two seconds of waiting and the time the machine takes around them; a frozen paste took 70 s.
    EXPECT_LT(waited.count(), 4500) << "Paste waits for the stopped owner far longer than 2 s";
    EXPECT_GT(waited.count(), 1500) << "Paste did not wait for the owner at all";
    x.run("xdotool key Escape"); // the system menu
    EXPECT_EQ(shownPreview(), icon) << "the icon changed";
}

// A clipboard owner that offers a PNG, answers TARGETS, starts the PNG's incremental transfer and
// dies before its first part: a connection of its own, closed half-way.
class OwnerThatDiesMidTransfer {
public:
    // Takes the clipboard before the thread starts; from then on only serve() uses the connection
    // until the destructor has joined it. On a failed connection no thread is started.
    explicit OwnerThatDiesMidTransfer(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(c);
        serving = std::thread([this] { serve(); });
    }
    // The join comes first because serve() may still be using c, or setting it to null after its
    // own disconnect.
    ~OwnerThatDiesMidTransfer() {
        if (serving.joinable())
            serving.join();
        if (c)
            xcb_disconnect(c);
    }
    bool died() const { return gone; }

private:
    // The 0 asks the server to create the atom if it does not exist yet. Without a reply the
    // result is XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void serve() {
        const xcb_atom_t targets = atom("TARGETS"), png = atom("image/png"), incr = atom("INCR");
        // A null event means that the connection is broken, which ends the loop. Each event is
        // allocated by xcb and freed here, on both ways out.
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            // The top bit marks events sent by another client; masking it off leaves the type.
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                // The answer repeats the request's fields, so that the requestor can match it. Its
                // property tells where the data lies, and XCB_NONE there means refused.
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = request->property;
                notify.time = request->time;
                const bool isPng = request->target == png;
                if (request->target == targets) {
                    const xcb_atom_t offered[] = {targets, png};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2,
                                        offered);
                } else if (isPng) {
                    // Under INCR the property holds only a lower bound of the size, here 1048576
                    // bytes. The requestor then waits for parts, and none will come.
                    const uint32_t size = 1 << 20;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &size);
                } else {
                    notify.property = XCB_NONE;
                }
                // Sent after the property is written, since the requestor reads it on this notice.
                xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                // The flush must precede the disconnect, or the answer could be lost in xcb's
                // buffer.
                xcb_flush(c);
                if (isPng) { // the transfer has begun: the owner goes
                    std::free(event);
                    xcb_disconnect(c);
                    // Null keeps the destructor from disconnecting a second time.
                    c = nullptr;
                    gone = true;
                    return;
                }
            }
            std::free(event);
        }
    }
    xcb_connection_t* c;
    xcb_window_t window = 0;
    std::thread serving;
    // Atomic because died() is called from the test's thread while serve() may still be running.
    std::atomic<bool> gone{false};
};

TEST_F(StalledOwnerOnX, AnOwnerThatDiesMidTransferIsGivenUpWithinTwoSeconds) {
    OwnerThatDiesMidTransfer dying(x.display());
    const QImage icon = shownPreview();
    const int windowsBefore = visibleWindowsOfGlyphwell();
    auto clicked = std::chrono::steady_clock::now();
    x.clickButton(browser, 163, 78); // Paste
    x.run("xdotool mousemove " + std::to_string(browser.left + dialogX(190)) + " " +
          std::to_string(browser.top + dialogY(48)) + " click 3");
    // The wait is longer than the 4000 ms allowed below, so a Paste that is merely late fails with
    // its measured time.
    bool returned = waitUntil([&] { return visibleWindowsOfGlyphwell() > windowsBefore; }, 8000);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    ASSERT_TRUE(returned) << "Paste has not returned after " << waited.count() << " ms";
    // Shows that Paste got as far as requesting the PNG; without it a Paste that gave up earlier
    // would pass too.
    EXPECT_TRUE(dying.died()) << "the owner was asked for its picture";
    EXPECT_LT(waited.count(), 4000) << "Paste waited for the dead owner past its 2 s";
    x.run("xdotool key Escape");
    EXPECT_EQ(shownPreview(), icon) << "the icon changed";
}

} // namespace
