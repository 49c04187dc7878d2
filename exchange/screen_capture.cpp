// The screen capture's state table: Cut arms it, the button going down anchors the rubber band,
// mouse moves redraw it, and the release copies the area to the clipboard and pastes it.
#include "screen_capture.h"

#include "clipboard_exchange.h"
#include "icon_workspace.h"
#include "program_objects.h"

#include <cstdint>

CaptureState captureState{};

namespace {

short pointX(LPARAM point) { return std::int16_t(LOWORD(DWORD(point))); }
short pointY(LPARAM point) { return std::int16_t(HIWORD(DWORD(point))); }
short magnitude(short v) { return short(v < 0 ? -v : v); }

} // namespace

void InvertTrackingRect(HWND window, int x, int y, int width, int height) {
    HDC screenDC = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    POINT corner{x, y};
    ClientToScreen(window, &corner);
    PatBlt(screenDC, corner.x, corner.y, width, height, DSTINVERT);
    DeleteDC(screenDC);
}

void StartScreenCapture(HWND dialog) {
    CaptureState& s = captureState;
    if (s.armed == 1)
        return;
    s.armed = 1;
    SetCapture(dialog);
    SetCursor(hCrossCursor);
    ShowWindow(dialog, SW_SHOWNA);
}

void CaptureButtonDown(HWND dialog, LPARAM point) {
    CaptureState& s = captureState;
    if (s.dragging == 1 || s.armed == 0)
        return;
    s.dragging = 1;
    s.anchorX = pointX(point);
    s.anchorY = pointY(point);
    s.width = s.height = s.shownWidth = s.shownHeight = 0;
    InvertTrackingRect(dialog, s.anchorX, s.anchorY, 0, 0);
}

void CaptureMouseMove(HWND dialog, LPARAM point) {
    CaptureState& s = captureState;
    if (s.armed == 1)
        SetCursor(hCrossCursor);
    if (s.dragging == 0)
        return;
    s.width = short(pointX(point) - s.anchorX);
    s.height = short(pointY(point) - s.anchorY);
    InvertTrackingRect(dialog, s.anchorX, s.anchorY, s.shownWidth, s.shownHeight);
    InvertTrackingRect(dialog, s.anchorX, s.anchorY, s.width, s.height);
    s.shownWidth = s.width;
    s.shownHeight = s.height;
}

// The size is the one of the last mouse move; the release's own point is not used.
void CaptureButtonUp(HWND dialog, LPARAM) {
    CaptureState& s = captureState;
    if (s.dragging == 0)
        return;
    s.dragging = 0;
    s.armed = 0;
    InvertTrackingRect(dialog, s.anchorX, s.anchorY, s.shownWidth, s.shownHeight);
    SetCursor(hArrowCursor);
    ReleaseCapture();
    // Repainted before the screen is read, so that the dialog is captured as it looks.
    ShowWindow(dialog, SW_RESTORE);
    UpdateWindow(dialog);
    if (s.width == 0 || s.height == 0)
        return;

    HDC dialogDC = GetDC(dialog);
    HDC memoryDC = CreateCompatibleDC(dialogDC);
    HBITMAP area = CreateCompatibleBitmap(dialogDC, magnitude(s.width), magnitude(s.height));
    if (!area) {
        MessageBeep(0);
        DeleteDC(memoryDC);
        ReleaseDC(dialog, dialogDC);
        return;
    }
    // Signed source extents against positive ones mirror: a drag up and to the left gives the
    // area turned by half a turn.
    SelectObject(memoryDC, area);
    StretchBlt(memoryDC, 0, 0, magnitude(s.width), magnitude(s.height), dialogDC, s.anchorX, s.anchorY, s.width,
               s.height, SRCCOPY);
    OpenClipboard(dialog);
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, area); // the clipboard's from here on
    CloseClipboard();
    DeleteDC(memoryDC);
    ReleaseDC(dialog, dialogDC);

    PasteIconFromClipboard(dialog, iconWorkspace.iconEntry, iconWorkspace.imageBits);
}
