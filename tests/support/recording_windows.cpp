// The recording window services: real pixel surfaces, no screen.
#include "recording_windows.h"

namespace recording {

Log& log() {
    static Log instance;
    return instance;
}

void reset() { log() = Log{}; }

HWND makeDialog(int width, int height, std::vector<int> childIds, int childSize) {
    auto* dialog = new Window;
    dialog->surface.resize(width, height, 0x00FFFFFF);
    for (int id : childIds) {
        auto child = std::make_unique<Window>();
        child->id = id;
        child->parent = dialog;
        child->surface.resize(childSize, childSize, 0x00FFFFFF);
        dialog->children[id] = std::move(child);
    }
    return dialog;
}

void destroy(HWND dialog) { delete dialog; }

} // namespace recording

using recording::log;

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    recording::MessageBoxCall call{owner, text ? text : "", caption ? caption : "<null>", style};
    log().messageBoxes.push_back(call);
    log().calls.push_back("MessageBox " + call.text);
    if (log().onMessageBox)
        log().onMessageBox(call);
    return IDOK;
}

void SetWindowText(HWND window, const char* text) {
    if (!window)
        return;
    window->text = text ? text : "";
    log().calls.push_back("SetWindowText " + window->text);
}

HWND GetDlgItem(HWND dialog, int id) {
    if (!dialog)
        return nullptr;
    auto it = dialog->children.find(id);
    return it == dialog->children.end() ? nullptr : it->second.get();
}

void InvalidateRect(HWND window, const RECT*, BOOL erase) {
    if (!window)
        return;
    window->pendingErase = window->pendingErase || erase;
    log().calls.push_back("InvalidateRect " + std::to_string(window->id) + (erase ? " erase" : ""));
}

void UpdateWindow(HWND window) {
    if (!window)
        return;
    if (window->pendingErase)
        std::fill(window->surface.pixels.begin(), window->surface.pixels.end(), 0x00FFFFFF);
    window->pendingErase = false;
    log().calls.push_back("UpdateWindow " + std::to_string(window->id));
}

HDC GetDC(HWND window) {
    if (!window)
        return nullptr;
    ++log().openDCs;
    return CreateSurfaceDC(&window->surface, 0, 0);
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc)
        return 0;
    --log().openDCs;
    ReleaseSurfaceDC(dc);
    return 1;
}

HWND GetActiveWindow() { return log().activeWindow; }
