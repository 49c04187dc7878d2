// The mouse capture as region-grab tools do it: the screen frozen into a surface that a window
// over the whole screen shows, and whose mouse events go to the capturing window. The display
// DC draws into that surface, and the capturing window's DC reads from it.
#include "dialog_input.h"
#include "dialog_manager.h"
#include "window_backend.h"

#include <cstring>

namespace {

constexpr WPARAM kLeftButtonHeld = 0x0001; // MK_LBUTTON

struct Capture {
    Window* window = nullptr; // the capturing window
    bool holding = false;
    Surface frozen; // the screen as it was when the capture began, rubber band and all
    POINT origin{}; // the frozen surface's top left on the screen
    int generation = 0;
} capture;

LPARAM pointParam(int x, int y) { return MAKELONG(WORD(std::int16_t(x)), WORD(std::int16_t(y))); }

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
    POINT origin = screenOrigin(w);
    LPARAM point = pointParam(x - origin.x, y - origin.y);
    switch (what) {
    case Mouse::Down:
    case Mouse::DoubleClick:
        sendMessage(w->dialog, WM_LBUTTONDOWN, kLeftButtonHeld, point);
        break;
    case Mouse::Move:
        sendMessage(w->dialog, WM_MOUSEMOVE, leftHeld ? kLeftButtonHeld : 0, point);
        break;
    case Mouse::Up:
        sendMessage(w->dialog, WM_LBUTTONUP, 0, point);
        break;
    case Mouse::RightDown:
        break;
    }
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
