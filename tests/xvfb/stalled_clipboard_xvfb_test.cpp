// The real program on a real X display with a clipboard owner that does not answer (one of the
// test's own that takes every request and answers none, as a stopped or hung program does, or one
// that dies half-way): Paste gives up at its two seconds, changing nothing, and the window keeps
// painting meanwhile. One that sends without end gets no more of the program's memory than a
// picture may take.
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QBuffer>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Paste is tried against two clipboard owners that fail: one stopped after offering its picture,
// one that disconnects once a transfer has begun. Both tests time Paste from the outside, with a
// right click queued behind it: the system menu can open only when Paste has returned, and it
// shows up as one more visible window. The preview is compared with a screenshot taken beforehand.
// In the first test a window in this colour hides the preview for a while, so that the icon's
// return proves a repaint.
constexpr QRgb kCoverColour = qRgb(0x00, 0xFF, 0x00);

// How long Paste waits for the owner. The test measures from the owner's first request to the
// map of the menu that a right click queued meanwhile asks for once Paste has returned: the
// machine may add the program's return to its event loop and the menu's showing (kLate: half a
// second more fails), and the owner sees the request a little after the program's wait began.
constexpr milliseconds kPasteDeadline{2000}, kLate{300}, kEarly{200};

// The most of its memory the program may ever have held while another program's picture is read:
// the bytes it keeps of one (256 MiB) and room to spare, well below the gigabyte that an endless
// transfer gave it in two seconds when only time bounded the read.
constexpr long kMostPeakKiB = 400 * 1024;

// A value in kB of /proc/PID/status ("VmHWM", "VmRSS"); -1 when it cannot be read.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// A connection of the test's own whose events a thread takes as they arrive, with the time they
// arrived, whatever the test does meanwhile; the client closes its connection when `handle`
// returns false.
class ListeningClient {
public:
    explicit ListeningClient(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~ListeningClient() {
        stop = true;
        if (listening.joinable())
            listening.join();
        if (c)
            xcb_disconnect(c);
    }
    bool connected() const { return !xcb_connection_has_error(c); }
    xcb_connection_t* connection() const { return c; }
    xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
    bool closed() const { return gone; }
    void listen(std::function<bool(const xcb_generic_event_t*, Clock::time_point)> handle) {
        listening = std::thread([this, handle = std::move(handle)] {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            while (!stop && !xcb_connection_has_error(c)) {
                while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                    const bool more = handle(event, Clock::now());
                    std::free(event);
                    if (!more) {
                        xcb_disconnect(c);
                        c = nullptr;
                        gone = true;
                        return;
                    }
                }
                ::poll(&p, 1, 50);
            }
        });
    }

private:
    xcb_connection_t* c;
    std::thread listening;
    std::atomic<bool> stop{false}, gone{false};
};

Clock::time_point timeOf(const std::atomic<Clock::rep>& at) { return Clock::time_point(Clock::duration(at.load())); }

// The first window mapped on the screen from now on, and when.
class NextMappedWindow {
public:
    explicit NextMappedWindow(const std::string& display) : client(display) {
        if (!client.connected())
            return;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_connection_t* c = client.connection();
        std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, client.screen()->root, XCB_CW_EVENT_MASK,
                                                                            &events))); // watching from here
        client.listen([this](const xcb_generic_event_t* event, Clock::time_point arrived) {
            if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY)
                return true;
            at = arrived.time_since_epoch().count();
            window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
            return false;
        });
    }
    // Waits up to `timeout` for the map; the window, or 0.
    xcb_window_t wait(milliseconds timeout) {
        waitUntil([&] { return window != 0; }, int(timeout.count()));
        return window;
    }
    Clock::time_point mappedAt() const { return timeOf(at); }

private:
    std::atomic<Clock::rep> at{0};
    std::atomic<xcb_window_t> window{0};
    ListeningClient client; // last: its thread ends before the rest goes
};

// The clipboard's owner, offering a PNG. A silent one takes every request and answers none, as a
// stopped or hung program does. A dying one answers TARGETS, starts the PNG's incremental transfer
// and closes its connection before the first part.
class ClipboardOwner {
public:
    // ManyTargets: a TARGETS list of a million atoms, image/png last, and a small PNG. Endlessly: an
    // incremental transfer announcing `announced` bytes whose parts never end, each sent as soon as
    // the one before is taken.
    enum class Answers { None, UntilTheTransferBegins, ManyTargets, Endlessly };
    ClipboardOwner(const std::string& display, Answers answering, uint32_t announcing = 1 << 20)
        : answers(answering), announced(announcing), client(display) {
        if (!client.connected())
            return;
        xcb_connection_t* c = client.connection();
        clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), png = atom("image/png"), incr = atom("INCR");
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.screen()->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
        owns = owner && owner->owner == window;
        std::free(owner);
        client.listen([this](const xcb_generic_event_t* event, Clock::time_point arrived) { return serve(event, arrived); });
    }
    bool ownsTheClipboard() const { return owns; }
    bool asked() const { return firstRequest != 0; }
    bool died() const { return client.closed(); }
    Clock::time_point firstAsked() const { return timeOf(firstRequest); }
    long long bytesSent() const { return sent; }

private:
    xcb_atom_t atom(const char* name) {
        xcb_connection_t* c = client.connection();
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    bool serve(const xcb_generic_event_t* event, Clock::time_point arrived) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY)
            return sendPart(reinterpret_cast<const xcb_property_notify_event_t*>(event));
        if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST)
            return true;
        Clock::rep none = 0;
        firstRequest.compare_exchange_strong(none, arrived.time_since_epoch().count());
        if (answers == Answers::None)
            return true;
        xcb_connection_t* c = client.connection();
        auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = request->property;
        notify.time = request->time;
        const bool isPng = request->target == png;
        if (request->target == targets && answers == Answers::ManyTargets) {
            std::vector<xcb_atom_t> offered(kManyTargets, targets);
            for (std::size_t i = 0; i + 1 < offered.size(); ++i)
                offered[i] = xcb_atom_t(1 + i % 60); // the predefined atoms, none of them a picture type
            offered.back() = png;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32,
                                uint32_t(offered.size()), offered.data());
        } else if (request->target == targets) {
            const xcb_atom_t offered[] = {targets, png};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2,
                                offered);
        } else if (isPng && answers == Answers::ManyTargets) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, png, 8,
                                uint32_t(smallPng.size()), smallPng.constData());
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
            return true;
        } else if (isPng) {
            const uint32_t size = answers == Answers::Endlessly ? announced : 1 << 20;
            if (answers == Answers::Endlessly) { // the requestor's deletes ask for each next part
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                requestor = request->requestor;
                property = request->property;
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1, &size);
        } else {
            notify.property = XCB_NONE;
        }
        xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
        return !isPng || answers == Answers::Endlessly; // the transfer has begun: a dying owner goes
    }
    // The next part of an endless transfer, once the requestor has taken the one before (or the
    // INCR announcement): a PNG's signature, then bytes that never end it.
    bool sendPart(const xcb_property_notify_event_t* changed) {
        if (changed->window != requestor || changed->atom != property || changed->state != XCB_PROPERTY_DELETE)
            return true;
        static const std::vector<char> part = [] {
            std::vector<char> bytes(std::size_t(kPartBytes), 0x55);
            std::memcpy(bytes.data(), "\x89PNG\r\n\x1a\n", 8);
            return bytes;
        }();
        xcb_connection_t* c = client.connection();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, png, 8, uint32_t(part.size()), part.data());
        xcb_flush(c);
        sent += kPartBytes;
        return true;
    }
    static constexpr long long kPartBytes = 8 << 20;
    static constexpr std::size_t kManyTargets = 1000000;
    const Answers answers;
    const uint32_t announced;
    const QByteArray smallPng = [] {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(kCoverColour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, png = XCB_ATOM_NONE, incr = XCB_ATOM_NONE;
    bool owns = false;
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    std::atomic<long long> sent{0};
    std::atomic<Clock::rep> firstRequest{0};
    ListeningClient client; // last: its thread ends before the rest goes
};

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
        if (!XvfbSession::available({"xdotool", "import"}))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        FillColorTable();
        folder.write("shown.ico", makeIcon(16, 32, 32, iconPattern()));
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
        x.clickAt(browser, 3, 57, 20, 8); // the one entry of the Files list
        ASSERT_TRUE(waitUntil([&] { return x.windowName(browser.window) == "Glyphwell - 16 Colors : 32 X 32"; }));
    }

    QRect preview() const { return QRect(browser.left + dialogX(151), browser.top + dialogY(11), 32, 32); }
    QImage shownPreview() {
        return x.screenshot().copy(preview());
    }
    std::string visibleWindowsOfGlyphwell() {
        return x.run("xdotool search --onlyvisible --pid " + std::to_string(browser.pid) + " 2>/dev/null");
    }
    // Paste, and a right click on the background for the system menu, in one xdotool: the right
    // click is queued before Paste can return, however slowly the machine starts a command, and
    // the program takes it once Paste has returned.
    void pasteThenRightClickTheBackground() {
        auto at = [&](int unitsX, int unitsY) {
            return std::to_string(browser.left + dialogX(unitsX)) + " " + std::to_string(browser.top + dialogY(unitsY));
        };
        x.run("xdotool mousemove " + at(163 + 19, 78 + 7) + " click 1 mousemove " + at(190, 48) + " click 3");
    }
    // Paste gave up at its deadline, changing nothing: from the owner's first request until `next`
    // is mapped, the system menu that the program shows once Paste has returned.
    void expectGivenUpAtTheDeadline(NextMappedWindow& next, const ClipboardOwner& owner, const QImage& icon) {
        ASSERT_TRUE(waitUntil([&] { return owner.asked(); }, 8000)) << "Paste did not ask the owner for its picture";
        const xcb_window_t menu = next.wait(milliseconds(8000));
        ASSERT_NE(menu, 0u) << "Paste has not returned 8 s after the click";
        EXPECT_NE(("\n" + visibleWindowsOfGlyphwell()).find("\n" + std::to_string(menu) + "\n"), std::string::npos)
            << "the window mapped after Paste is not the program's menu";
        const auto waited = std::chrono::duration_cast<milliseconds>(next.mappedAt() - owner.firstAsked()).count();
        std::printf("Paste gave up %lld ms after its first request to the owner\n", static_cast<long long>(waited));
        EXPECT_LE(waited, (kPasteDeadline + kLate).count()) << "Paste waited " << waited << " ms for the owner, past its 2 s";
        EXPECT_GE(waited, (kPasteDeadline - kEarly).count()) << "Paste gave up after " << waited << " ms, before its 2 s";
        x.run("xdotool key Escape"); // the system menu
        EXPECT_EQ(shownPreview(), icon) << "the icon changed";
    }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(StalledOwnerOnX, PasteGivesUpWithinTwoSecondsChangingNothingAndTheWindowKeepsPainting) {
    ClipboardOwner silent(x.display(), ClipboardOwner::Answers::None);
    ASSERT_TRUE(silent.ownsTheClipboard());
    const QImage icon = shownPreview();
    ASSERT_NE(icon.pixel(0, 0), kCoverColour);

    // The preview covered before Paste and uncovered after it: only a repaint during the paste's
    // wait shows the icon again, since X keeps the cover's pixels there until the program paints.
    Cover cover(x.display(), preview());
    ASSERT_TRUE(waitUntil([&] { return shownPreview().pixel(16, 16) == kCoverColour; }));
    NextMappedWindow next(x.display());
    pasteThenRightClickTheBackground();
    cover.hide();
    EXPECT_TRUE(waitUntil([&] { return shownPreview() == icon; }, 1500)) << "the window does not paint while it waits";
    expectGivenUpAtTheDeadline(next, silent, icon);
}

TEST_F(StalledOwnerOnX, AnOwnerThatDiesMidTransferIsGivenUpWithinTwoSeconds) {
    ClipboardOwner dying(x.display(), ClipboardOwner::Answers::UntilTheTransferBegins);
    ASSERT_TRUE(dying.ownsTheClipboard());
    const QImage icon = shownPreview();
    NextMappedWindow next(x.display());
    pasteThenRightClickTheBackground();
    ASSERT_TRUE(waitUntil([&] { return dying.died(); }, 8000)) << "the owner was not asked for its picture";
    expectGivenUpAtTheDeadline(next, dying, icon);
}

// An owner that offers a million types (a 4 MB TARGETS list) and then its PNG: Paste looks through
// the list for the few types it reads and takes the picture at once, so a key pressed meanwhile
// (Shift+F10, the system menu) takes effect within half a second of Paste's first request.
TEST_F(StalledOwnerOnX, AMillionTargetsAreLookedThroughAtOnceAndTheKeysWaitNoLonger) {
    ClipboardOwner many(x.display(), ClipboardOwner::Answers::ManyTargets);
    ASSERT_TRUE(many.ownsTheClipboard());
    NextMappedWindow next(x.display());
    const auto at = [&](int unitsX, int unitsY) {
        return std::to_string(browser.left + dialogX(unitsX)) + " " + std::to_string(browser.top + dialogY(unitsY));
    };
    x.run("xdotool mousemove " + at(163 + 19, 78 + 7) + " click 1 key shift+F10");
    ASSERT_TRUE(waitUntil([&] { return many.asked(); }, 8000)) << "Paste did not ask the owner";
    ASSERT_NE(next.wait(milliseconds(8000)), 0u) << "the key did not take effect in 8 s";
    const auto waited = std::chrono::duration_cast<milliseconds>(next.mappedAt() - many.firstAsked()).count();
    std::printf("the key took effect %lld ms after Paste's first request\n", static_cast<long long>(waited));
    EXPECT_LT(waited, 500) << "a key waited " << waited << " ms for Paste";
    x.run("xdotool key Escape");
    EXPECT_TRUE(waitUntil([&] { return shownPreview().pixel(16, 16) == kCoverColour; }, 3000)) << "the PNG was not pasted";
}

// An owner whose transfer never ends, announcing 2 GB or understating it as 1 MiB: Paste stops
// reading at what it keeps of a picture (an announcement past it at once, the keys waiting no
// longer), gives up within its two seconds with the icon as it was, and the program never held
// more than kMostPeakKiB, however fast the parts came.
TEST_F(StalledOwnerOnX, AnEndlessTransferIsGivenUpInBoundedMemory) {
    const struct {
        const char* name;
        uint32_t announced;
        milliseconds givenUpWithin;
    } cases[] = {
        {"2 GB announced", 2000000000u, milliseconds(500)},
        {"1 MiB announced", 1u << 20, kPasteDeadline + kLate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardOwner endless(x.display(), ClipboardOwner::Answers::Endlessly, c.announced);
        ASSERT_TRUE(endless.ownsTheClipboard());
        const QImage icon = shownPreview();
        // The peak counted from here: clear_refs' 5 sets it to what the program holds now.
        std::ofstream(("/proc/" + std::to_string(browser.pid) + "/clear_refs").c_str()) << "5";
        const long before = statusKiB(browser.pid, "VmHWM");
        ASSERT_GT(before, 0) << "no VmHWM in the program's /proc status";
        NextMappedWindow next(x.display());
        pasteThenRightClickTheBackground();
        ASSERT_TRUE(waitUntil([&] { return endless.asked(); }, 8000)) << "Paste did not ask the owner";
        const xcb_window_t menu = next.wait(milliseconds(8000));
        ASSERT_NE(menu, 0u) << "the window does not answer 8 s after Paste (" << (endless.bytesSent() >> 20)
                            << " MiB sent, the program's peak " << statusKiB(browser.pid, "VmHWM") / 1024 << " MiB)";
        EXPECT_NE(("\n" + visibleWindowsOfGlyphwell()).find("\n" + std::to_string(menu) + "\n"), std::string::npos)
            << "the window mapped after Paste is not the program's menu";
        const auto waited = std::chrono::duration_cast<milliseconds>(next.mappedAt() - endless.firstAsked()).count();
        const long peak = statusKiB(browser.pid, "VmHWM");
        std::printf("%s: Paste gave up %lld ms after its first request, %lld MiB sent; the program's peak %ld MiB "
                    "(%ld MiB before Paste)\n",
                    c.name, static_cast<long long>(waited), endless.bytesSent() >> 20, peak / 1024, before / 1024);
        EXPECT_LE(waited, c.givenUpWithin.count()) << "Paste read on for " << waited << " ms";
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kMostPeakKiB) << "the program held " << peak / 1024 << " MiB";
        x.run("xdotool key Escape"); // the system menu
        EXPECT_EQ(shownPreview(), icon) << "the icon changed";
    }
}

} // namespace
