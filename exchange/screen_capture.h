// The Cut command: a rubber band dragged anywhere on the screen, whose area becomes the icon
// by way of the clipboard.
#pragma once

#include "windows.h"

// 16-bit fields, all 0 at start-up.
struct CaptureState {
    short armed;    // from Cut until the button is released after a drag
    short dragging; // from the button going down, while armed, until it is released
    short anchorX, anchorY; // where the button went down, in the dialog's client coordinates
    short width, height;    // last pointer position minus the anchor, signed
    short shownWidth, shownHeight; // the rectangle now shown inverted at the anchor
};

extern CaptureState captureState;

// Inverts, on the screen, the rectangle at (x, y) of `window`'s client area with signed extents;
// the same call erases it.
void InvertTrackingRect(HWND window, int x, int y, int width, int height);

// Command 404 and the three mouse messages while the browser holds the capture; `point` is the
// message's lParam.
void StartScreenCapture(HWND dialog);
void CaptureButtonDown(HWND dialog, LPARAM point);
void CaptureMouseMove(HWND dialog, LPARAM point);
void CaptureButtonUp(HWND dialog, LPARAM point);
