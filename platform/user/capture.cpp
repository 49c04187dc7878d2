// The mouse capture as region-grab tools do it: the screen frozen into a surface that a window
// over the whole screen shows, and whose mouse events go to the capturing window. The display
// DC draws into that surface, and the capturing window's DC reads from it.
#include "dialog_input.h"
#include "dialog_manager.h"
#include "results.h"
#include "window_backend.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

constexpr WPARAM kLeftButtonHeld = 0x0001; // MK_LBUTTON

struct Capture {
    Window* window = nullptr; // the capturing window
    bool holding = false;
    Surface frozen; // the screen as it was when the capture began, rubber band and all
    POINT origin{}; // the frozen surface's top left on the screen
    int generation = 0;
    // The keys' side: the pointer as they move it, where it was before, the band's button.
    POINT pointer{}, before{};
    bool buttonDown = false;
    POINT downAt{};
    std::deque<POINT> moved; // pointer moves of ours whose mouse events may still come
} capture;

LPARAM pointParam(int x, int y) { return MAKELONG(WORD(std::int16_t(x)), WORD(std::int16_t(y))); }

bool samePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

// A mouse message to the capturing window's dialog, at `at` on the screen.
void sendAt(Window* w, UINT message, WPARAM held, POINT at) {
    POINT origin = user::screenOrigin(w);
    user::sendMessage(w->dialog, message, held, pointParam(at.x - origin.x, at.y - origin.y));
}

void buttonTo(Window* w, bool down, POINT at) {
    capture.buttonDown = down;
    if (down)
        capture.downAt = at;
    sendAt(w, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? kLeftButtonHeld : 0, at);
}

// The desktop reports our own pointer moves back as mouse moves, maybe late: one of them is no
// news, and must not take the pointer back to where the keys had it before.
bool isOwnMove(POINT at) {
    auto it = std::find_if(capture.moved.begin(), capture.moved.end(), [&](POINT p) { return samePoint(p, at); });
    if (it == capture.moved.end()) {
        capture.moved.clear();
        return false;
    }
    capture.moved.erase(capture.moved.begin(), it + 1);
    return true;
}

// The capture cannot run: its mode ends as a click without a move ends it, once the caller has
// finished starting it.
void endAsClick(Window* w) {
    windowBackend().post([w] {
        if (!user::isOpen(w))
            return;
        POINT at = windowBackend().cursorPosition();
        POINT origin = user::screenOrigin(w);
        LPARAM point = pointParam(at.x - origin.x, at.y - origin.y);
        user::sendMessage(w->dialog, WM_LBUTTONDOWN, kLeftButtonHeld, point);
        user::sendMessage(w->dialog, WM_LBUTTONUP, 0, point);
    });
}

} // namespace

namespace user {

HDC frozenScreenDC(Window* window) {
    if (!window || window != capture.window || capture.frozen.area() == 0)
        return nullptr;
    POINT client = screenOrigin(window);
    return CreateSurfaceDC(&capture.frozen, client.x - capture.origin.x, client.y - capture.origin.y);
}

void releaseCaptureOf(Window* dialog) {
    if (capture.window && capture.window->dialog == dialog) {
        ReleaseCapture();
        capture.window = nullptr;
    }
}

void captureMouse(Mouse what, int x, int y, bool leftHeld) {
    Window* w = capture.window;
    if (!capture.holding || !w || !w->dialog)
        return;
    ResultScope results(w->dialog);
    nameCommand("Cut");
    const POINT at{x, y};
    switch (what) {
    case Mouse::Down:
    case Mouse::DoubleClick:
        capture.pointer = at;
        buttonTo(w, true, at);
        break;
    case Mouse::Move:
        if (isOwnMove(at))
            break;
        capture.pointer = at;
        sendAt(w, WM_MOUSEMOVE, leftHeld || capture.buttonDown ? kLeftButtonHeld : 0, at);
        break;
    case Mouse::Up:
        buttonTo(w, false, at);
        break;
    case Mouse::RightDown:
        break;
    }
}

bool captureKey(const KeyPress& k) {
    Window* w = capture.window;
    if (!capture.holding || !w || !w->dialog)
        return false;
    ResultScope results(w->dialog);
    nameCommand("Cut");
    if (k.key == Key::Escape || ((k.modifiers & kAlt) && k.key == Key::F4)) {
        // As a click without a move: the band, if one shows, first goes back to nothing.
        POINT at = capture.buttonDown ? capture.downAt : capture.pointer;
        if (capture.buttonDown)
            sendAt(w, WM_MOUSEMOVE, kLeftButtonHeld, at);
        else
            buttonTo(w, true, at);
        buttonTo(w, false, at);
        capture.moved.push_back(capture.before);
        windowBackend().movePointer(capture.before);
        return true;
    }
    if (k.key == Key::Space || k.key == Key::Enter) {
        buttonTo(w, !capture.buttonDown, capture.pointer);
        return true;
    }
    const int dx = k.key == Key::Left ? -1 : k.key == Key::Right ? 1 : 0;
    const int dy = k.key == Key::Up ? -1 : k.key == Key::Down ? 1 : 0;
    if (!dx && !dy)
        return true; // the capture has the keyboard: other keys do nothing
    const int step = k.modifiers & kShift ? 10 : 1;
    POINT to{capture.pointer.x + dx * step, capture.pointer.y + dy * step};
    to.x = std::clamp(to.x, capture.origin.x, capture.origin.x + std::max(0, capture.frozen.width - 1));
    to.y = std::clamp(to.y, capture.origin.y, capture.origin.y + std::max(0, capture.frozen.height - 1));
    capture.pointer = to;
    capture.moved.push_back(to);
    windowBackend().movePointer(to);
    sendAt(w, WM_MOUSEMOVE, capture.buttonDown ? kLeftButtonHeld : 0, to);
    return true;
}

} // namespace user

HWND SetCapture(HWND window) {
    HWND previous = capture.holding ? capture.window : nullptr;
    if (!window || !window->dialog)
        return previous;
    if (capture.holding) {
        capture.window = window;
        return previous;
    }
    Surface frozen;
    POINT origin{};
    if (!windowBackend().freezeScreen(frozen, origin)) {
        MessageBeep(0);
        endAsClick(window);
        return previous;
    }
    ++capture.generation;
    capture.window = window;
    capture.holding = true;
    capture.frozen = std::move(frozen);
    capture.origin = origin;
    capture.pointer = capture.before = windowBackend().cursorPosition();
    capture.buttonDown = false;
    capture.moved.clear();
    windowBackend().showFrozenScreen(&capture.frozen, origin);
    return previous;
}

void ReleaseCapture() {
    if (!capture.holding)
        return;
    capture.holding = false;
    windowBackend().hideFrozenScreen();
    // Until this message is answered the frozen surface is what the screen shows without the
    // overlay, so the window's DC still reads it; back in the event loop it is let go.
    int generation = capture.generation;
    windowBackend().post([generation] {
        if (capture.generation == generation && !capture.holding) {
            capture.frozen = Surface();
            capture.window = nullptr;
        }
    });
}

void ClientToScreen(HWND window, POINT* point) {
    if (!window || !point)
        return;
    POINT origin = user::screenOrigin(window);
    *point = POINT{origin.x + point->x, origin.y + point->y};
}

HDC CreateDC(const char* driver, const char*, const char*, const void*) {
    if (!driver || std::strcmp(driver, "DISPLAY") != 0 || !capture.holding)
        return nullptr;
    return CreateSurfaceDC(&capture.frozen, -capture.origin.x, -capture.origin.y);
}
