// A recording backend for the dialog manager, for tests of code below the Qt backend: dialogs
// with child controls that own pixel surfaces, no screen, and a record of every message box and
// of what the screen was asked to show.
#pragma once

#include "dialog_input.h"

#include <functional>
#include <string>
#include <vector>

namespace recording {

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

struct Log {
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<std::string> calls; // "SetWindowText Glyphwell - ...", "update 220", "repaint 0", ...
    std::function<void(const MessageBoxCall&)> onMessageBox; // runs while the box is "open"
    HWND activeWindow = nullptr;
};

Log& log();
void reset(); // installs the recording backend, with an empty log

// A dialog of `width` x `height` pixels with the given child control ids, each an icon static of
// `childSize` pixels square at the dialog's top left, made by the real dialog manager.
HWND makeDialog(int width, int height, std::vector<int> childIds, int childSize = 48);
void destroy(HWND dialog);

} // namespace recording
