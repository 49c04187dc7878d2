// The benchmarks' X client over xcb and its XTEST extension.
#include "x_screen.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

// Drives a single xcb connection that the constructor opens and the destructor closes. The
// constructor selects substructure events on the root, so map notifications queue on the
// connection until waitForWindow moves them into `mapped`; forgetMapped empties both. geometryOf
// and pixels read the screen back for the waiting methods, while key, pointTo and click inject
// input through XTEST. An empty display name or a failed connection leaves `connection` null, and
// since only the destructor checks for that, callers must test connected() before anything else.
XScreen::XScreen(const std::string& display) {
    if (display.empty()) // never the desktop's own display
        return;
    int screenNumber = 0;
    connection = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect returns an object even when it fails, so that object still has to be
    // disconnected before the pointer is cleared.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return;
    }
    // The display name picks the screen: ":1.2" sets screenNumber to 2, and two steps from the
    // first root reach it.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    root = it.data->root;
    // Every map of a top-level window is reported to us.
    std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
    sync();
}

XScreen::~XScreen() {
    if (connection)
        xcb_disconnect(connection);
}

// The server answers a connection's requests in order, so this reply means that all earlier ones
// have been processed. The reply is heap memory that the caller must free.
void XScreen::sync() { free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }

void XScreen::fillRoot(std::uint32_t rgb) {
    xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXEL, &rgb);
    // A new background pixel shows only once the area is cleared; zero width and height extend the
    // area to the window's far edges.
    xcb_clear_area(connection, 0, root, 0, 0, 0, 0);
    sync();
}

void XScreen::forgetMapped() {
    // Brings in the notifications of maps already done, which could otherwise arrive after the
    // drain and pass for new windows.
    sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection))
        free(e);
    mapped.clear();
}

MappedWindow XScreen::waitForWindow(int minimum, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (map->event == root && !map->override_redirect)
                    mapped.push_back(map->window);
            }
            free(e);
        }
        // A window that is gone or too small is dropped for good; those queued behind a match stay
        // for the next call.
        while (!mapped.empty()) {
            std::uint32_t id = mapped.front();
            mapped.erase(mapped.begin());
            MappedWindow w{id};
            if (geometryOf(w) && w.width >= minimum && w.height >= minimum)
                return w;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {};
}

MappedWindow XScreen::waitForSettledWindow(int minimum, int milliseconds, std::uint32_t bareScreen,
                                           std::chrono::steady_clock::time_point& settledAt, int settleMilliseconds) {
    // The deadline is set before waiting for the window, so both phases share it: of 5000 ms, a
    // window found after 2000 leaves 3000 to settle.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    MappedWindow w = waitForWindow(minimum, milliseconds);
    std::vector<std::uint32_t> last;
    MappedWindow lastPlace;
    while (w.id && std::chrono::steady_clock::now() < end) {
        auto now = std::chrono::steady_clock::now();
        if (!geometryOf(w))
            return {};
        std::vector<std::uint32_t> seen = pixels(w.left, w.top, w.width, w.height);
        bool moved = w.left != lastPlace.left || w.top != lastPlace.top || w.width != lastPlace.width ||
                     w.height != lastPlace.height;
        // The first pass lands here because `lastPlace` is all zeros, which gives settledAt its
        // starting value. A still window that shows bareScreen keeps polling without restarting
        // the clock.
        if (moved || seen != last) {
            last = std::move(seen);
            lastPlace = w;
            settledAt = now;
        } else if (now - settledAt >= std::chrono::milliseconds(settleMilliseconds) &&
                   std::find(last.begin(), last.end(), bareScreen) == last.end()) {
            return w;
        }
    }
    return {};
}

bool XScreen::geometryOf(MappedWindow& w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, w.id), nullptr);
    if (!g)
        return false; // gone
    w = {w.id, g->x, g->y, g->width, g->height};
    free(g);
    return true;
}

std::vector<std::uint32_t> XScreen::pixels(int left, int top, int width, int height) {
    std::vector<std::uint32_t> out;
    // Reading from the root captures what is displayed there, overlapping windows included. A
    // rectangle reaching off the screen makes the request fail, and the result is empty.
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(left), std::int16_t(top),
                      std::uint16_t(width), std::uint16_t(height), ~0u),
        nullptr);
    if (!image)
        return out;
    // A 24-bit screen gives 32 bits a pixel, rows without padding.
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    if (xcb_get_image_data_length(image) >= width * height * 4)
        out.assign(data, data + std::size_t(width) * std::size_t(height));
    // The unused top byte has no defined value; clearing it lets pixels be compared with each
    // other and with a plain RGB colour.
    for (std::uint32_t& p : out)
        p &= 0x00FFFFFF;
    free(image);
    return out;
}

std::uint8_t XScreen::keycodeOf(std::uint32_t keysym) {
    if (auto known = keycodes.find(keysym); known != keycodes.end())
        return known->second;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_keycode_t first = setup->min_keycode;
    auto* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, std::uint8_t(setup->max_keycode - first + 1)), nullptr);
    std::uint8_t found = 0;
    if (map) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        int count = xcb_get_keyboard_mapping_keysyms_length(map);
        // Keysyms are listed in groups, one group per keycode: with first 8 and 7 per keycode,
        // index 30 gives 8 + 30 / 7 = 12. A match in a shifted column yields the same keycode,
        // without the modifier.
        for (int i = 0; i < count && !found; ++i)
            if (syms[i] == keysym)
                found = std::uint8_t(first + i / map->keysyms_per_keycode);
        free(map);
    }
    // A miss is cached as 0 too, so later keyboard mapping changes are not noticed.
    return keycodes[keysym] = found;
}

void XScreen::key(std::uint32_t keysym) {
    std::uint8_t code = keycodeOf(keysym);
    xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Sends the events without waiting for the server, unlike pointTo and click.
    xcb_flush(connection);
}

void XScreen::pointTo(int x, int y) {
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    sync();
}

void XScreen::click(int x, int y) {
    // Button events carry no position of their own and act where the pointer is, so it has to move
    // first.
    pointTo(x, y);
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}
