// Window services for tests of code below the window stand-in: dialogs with child controls that
// own pixel surfaces, and a record of every message box and caption change.
#pragma once

#include "gdi_surface.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Window {
    int id = 0;
    std::string text;
    Surface surface;
    bool pendingErase = false;
    Window* parent = nullptr;
    std::map<int, std::unique_ptr<Window>> children;
};

namespace recording {

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption; // "<null>" when none was given
    UINT style;
};

struct Log {
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<std::string> calls; // "SetWindowText Glyphwell - ...", "InvalidateRect 220 erase", ...
    std::function<void(const MessageBoxCall&)> onMessageBox; // runs while the box is "open"
    HWND activeWindow = nullptr;
    int openDCs = 0;
};

Log& log();
void reset();

// A dialog of `width` x `height` pixels with the given child control ids, each `childSize` square.
HWND makeDialog(int width, int height, std::vector<int> childIds, int childSize = 48);
void destroy(HWND dialog);

} // namespace recording
