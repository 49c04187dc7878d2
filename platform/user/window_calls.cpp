// The USER calls on dialogs and their controls: texts, radio buttons, the edit's selection,
// directory lists, invalidation and painting, placement, metrics and the cursor.
#include "dialog_input.h"
#include "dialog_manager.h"
#include "dir_listing.h"
#include "host_files.h"
#include "resource_objects.h"
#include "results.h"
#include "window_backend.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kCaptionHeight = 20; // SM_CYCAPTION of a VGA screen
constexpr COLORREF kWhite = 0x00FFFFFF;

// BeginPaint and EndPaint leave this count alone.
int windowDCs = 0; // got by GetDC and not yet released

// Copies at most `size` - 1 bytes and always ends them with a zero: "README" into 5 bytes gives
// "READ". With a null buffer or no room nothing is written, not even the zero.
void copyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The kind is checked after the id, so callers can pass an id, or a range of them, that belongs to
// other controls and simply get null for those.
Window* control(HWND dialog, int id, ControlKind kind) {
    Window* w = GetDlgItem(dialog, id);
    return w && w->kind == kind ? w : nullptr;
}

// A list box holds what it is given, sorted when its style says so, with nothing selected.
void resetList(Window* list, std::vector<std::string> entries) {
    // Sorting comes before the strings are packed, because ListItems has no way to reorder what it
    // holds.
    if (list->style & LBS_SORT)
        sortEntries(entries);
    list->items = ListItems(entries);
    // Taken now, since the next step empties `entries`.
    const std::size_t count = entries.size();
    entries = {};
    host::returnFreedMemoryAfter(count);
    // A row number kept from the old contents would point at an unrelated string.
    list->selected = -1;
    // Raised before the backend is told, so that it finds the new version when it compares.
    ++list->itemsVersion;
    windowBackend().stateChanged(list);
}

} // namespace

int user::openWindowDCs() { return windowDCs; }

void SetWindowText(HWND window, const char* text) {
    if (!window)
        return;
    std::string before = std::move(window->text);
    window->text = text ? text : "";
    if (window->kind == ControlKind::Edit && !window->isDialog)
        window->selectionStart = window->selectionEnd = 0;
    // A caption "Program - what is shown" names a new icon: which file, and what the caption says of it.
    std::string::size_type dash = window->text.find(" - ");
    if (window->isDialog && dash != std::string::npos) {
        if (std::string chosen = user::chosenFile(window); !chosen.empty())
            window->shownFile = chosen;
        std::string shown = window->text.substr(dash + 3);
        user::noteResult(user::Result::Shown, window->shownFile.empty() ? shown : window->shownFile + ", " + shown);
    }
    windowBackend().textChanged(window);
}

HWND GetDlgItem(HWND dialog, int id) {
    if (!dialog || !dialog->isDialog)
        return nullptr;
    // When two controls share an id, the first in template order is found.
    for (const auto& c : dialog->controls)
        if (c->id == id)
            return c.get();
    return nullptr;
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    Window* w = GetDlgItem(dialog, id);
    copyOut(w ? w->text : std::string(), buffer, size);
    // The length of what was copied, not of the control's text: 10 characters into 8 bytes return
    // 7. The buffer is read only under the conditions in which copyOut has terminated it.
    return buffer && size > 0 ? int(std::strlen(buffer)) : 0;
}

void SetDlgItemText(HWND dialog, int id, const char* text) { SetWindowText(GetDlgItem(dialog, id), text); }

// Both ends of the range are included. A `checkId` outside it leaves every radio button in the
// range unchecked.
void CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        if (Window* w = control(dialog, id, ControlKind::RadioButton)) {
            w->checked = id == checkId;
            windowBackend().stateChanged(w);
        }
}

WORD IsDlgButtonChecked(HWND dialog, int id) {
    Window* w = control(dialog, id, ControlKind::RadioButton);
    return w && w->checked ? 1 : 0;
}

LONG SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM, LPARAM lParam) {
    Window* w = control(dialog, id, ControlKind::Edit);
    if (!w || message != EM_SETSEL)
        return 0;
    // Start and end come in the low and high words of `lParam` and are cut to the text: with 5
    // characters, 0x7FFF0000 selects 0 to 5, the whole text.
    int length = int(w->text.size());
    w->selectionStart = std::min(int(LOWORD(DWORD(lParam))), length);
    w->selectionEnd = std::min(int(HIWORD(DWORD(lParam))), length);
    windowBackend().stateChanged(w);
    return 1;
}

int DlgDirList(HWND dialog, char* spec, int listId, int staticId, UINT flags) {
    if (!dialog || !spec)
        return 0;
    // This runs first because it changes the current directory and cuts `spec` down in place; the
    // list and the path below both come from its one result. The caller's buffer must hold 128
    // bytes.
    DirListing listing = listDirectoryForDialog(spec, 128, flags);
    if (Window* list = control(dialog, listId, ControlKind::ListBox)) {
        // user::listsFiles looks for a value of 0 or more here to tell a list filled by directory;
        // flags of 0, plain files, count too.
        list->listedWith = long(flags);
        resetList(list, std::move(listing.entries));
    }
    if (Window* path = GetDlgItem(dialog, staticId)) {
        int room = path->width();
        std::string shown = shortenPath(listing.currentPath, [&](const std::string& t) {
            return windowBackend().textWidth(t) <= room;
        });
        SetWindowText(path, shown.c_str());
    }
    return 1;
}

// With "[ICONS]" selected the buffer gets "ICONS\" and the result is TRUE; a file gives its name
// and FALSE. With nothing selected the buffer becomes empty, also with FALSE.
BOOL DlgDirSelect(HWND dialog, char* buffer, int listId) {
    Window* list = control(dialog, listId, ControlKind::ListBox);
    if (!list || !buffer)
        return FALSE;
    bool isDirectoryOrDrive = false;
    std::string chosen;
    if (list->selected >= 0 && list->selected < int(list->items.size()))
        chosen = selectionFromEntry(std::string(list->items[std::size_t(list->selected)]), isDirectoryOrDrive);
    copyOut(chosen, buffer, 128);
    return isDirectoryOrDrive ? TRUE : FALSE;
}

void InvalidateRect(HWND window, const RECT*, BOOL erase) {
    if (!window)
        return;
    // A request to erase stays until the window is painted; a later call without `erase` does not
    // cancel it.
    window->pendingErase = window->pendingErase || erase;
    windowBackend().update(window);
}

void UpdateWindow(HWND window) {
    if (!window)
        return;
    // A control that keeps its own pixels is erased in them, and the screen shows them as they
    // are when the handler returns: painting it now would only show the empty state for a moment.
    if (window->kind == ControlKind::Icon && !window->isDialog) {
        if (window->pendingErase)
            window->surface.fill(kWhite);
        window->pendingErase = false;
        windowBackend().update(window);
        return;
    }
    window->pendingErase = false;
    windowBackend().repaintNow(window);
}

HDC GetDC(HWND window) {
    if (!window)
        return nullptr;
    // Counted before the choice below, so a DC on the frozen screen counts like one on the
    // window's surface, and ReleaseDC takes off one for either.
    ++windowDCs;
    if (HDC screen = user::frozenScreenDC(window)) // a capturing dialog reads the screen
        return screen;
    return CreateSurfaceDC(&window->surface, 0, 0);
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc)
        return 0;
    --windowDCs;
    ReleaseSurfaceDC(dc);
    return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    HDC dc = window ? CreateSurfaceDC(&window->surface, 0, 0) : nullptr;
    if (paint) {
        paint->hdc = dc;
        paint->fErase = FALSE;
        paint->rcPaint = RECT{0, 0, window ? window->surface.width : 0, window ? window->surface.height : 0};
    }
    return dc;
}

void EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc)
        ReleaseSurfaceDC(paint->hdc);
}

void GetClientRect(HWND window, RECT* rect) {
    if (!rect)
        return;
    *rect = RECT{0, 0, window ? window->width() : 0, window ? window->height() : 0};
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!window)
        return FALSE;
    if (window->isDialog) {
        // The window manager draws the caption and frame: the client keeps the size the height
        // gives without its caption, and never shrinks below what the template asked for.
        double scale = windowBackend().scale();
        width = std::max(width, dialogUnitsToPixelsX(window->source.width, scale));
        // A height of 200 leaves a client area of 180, unless the template asks for more.
        height = std::max(height - kCaptionHeight, dialogUnitsToPixelsY(window->source.height, scale));
    }
    // Compared before `rect` is overwritten, as width() and height() are computed from it.
    bool resized = width != window->width() || height != window->height();
    window->rect = RECT{x, y, x + width, y + height};
    if (resized && window->isDialog)
        window->surface.resizeLazily(width, height, kWhite);
    else if (resized && window->surface.area() > 0)
        window->surface.resize(width, height, window->kind == ControlKind::OwnerDrawButton ? 0x00C0C0C0 : kWhite);
    windowBackend().place(window);
    return TRUE;
}

BOOL ShowWindow(HWND window, int show) { return window && window->isDialog ? windowBackend().show(window, show) : FALSE; }

BOOL IsIconic(HWND window) { return window && window->isDialog && windowBackend().isMinimized(window); }

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CYCAPTION:
        return kCaptionHeight;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

COLORREF GetSysColor(int index) {
    return index == COLOR_BACKGROUND ? RGB(0x00, 0x80, 0x80) : RGB(0xFF, 0xFF, 0xFF); // the desktop's teal
}

// In the units MoveWindow places in, so that the browser centres itself on any screen.
int GetDeviceCaps(HDC, int index) {
    RECT screen = windowBackend().screenRect();
    if (index == HORZRES)
        return screen.right - screen.left;
    if (index == VERTRES)
        return screen.bottom - screen.top;
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = nullptr;
    HCURSOR previous = current;
    current = cursor;
    // The stock arrow has no masks to draw, so the backend gets null for it, while `current` keeps
    // the real handle for the next caller to restore.
    windowBackend().setCursor(cursor && !cursor->stockArrow ? cursor : nullptr);
    return previous;
}
