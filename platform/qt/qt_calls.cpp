// The USER calls on dialogs and their controls: texts, focus, listing, painting, placement,
// metrics and cursors.
#include "qt_window.h"

#include "dir_listing.h"
#include "qt_capture.h"
#include "resource_objects.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <cstring>

namespace {

// Truncates to fit and terminates whenever it writes: with size 8, a ten-byte text yields seven
// bytes and the NUL. A null buffer or a size of zero or less leaves the caller's memory untouched,
// which also keeps `size - 1` from wrapping when it becomes unsigned.
void copyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return;
    std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// A dialog's title and an edit's text are read from the Qt widget, so what the user has typed is
// included. Other controls answer from `templateText`, the copy that SetWindowText keeps current.
// A null window reads as empty.
std::string textOf(Window* w) {
    if (!w)
        return {};
    if (w->isDialog)
        return qtwin::toAnsi(w->widget->windowTitle());
    if (w->kind == ControlKind::Edit)
        return qtwin::toAnsi(static_cast<QLineEdit*>(w->widget)->text());
    return w->templateText;
}

constexpr int kCaptionHeight = 20; // SM_CYCAPTION of a VGA screen

} // namespace

void SetWindowText(HWND window, const char* text) {
    if (!window)
        return;
    // A null text counts as an empty one.
    std::string t = text ? text : "";
    if (window->isDialog) {
        window->widget->setWindowTitle(qtwin::fromAnsi(t));
    } else if (window->kind == ControlKind::Edit) {
        auto* edit = static_cast<QLineEdit*>(window->widget);
        edit->setText(qtwin::fromAnsi(t));
        // setText leaves the cursor at the end, which would scroll a long text to its tail;
        // position 0 shows its beginning.
        edit->setCursorPosition(0);
    } else {
        // Stored for every remaining kind of control, because textOf reads it back from here and
        // not from the widget.
        window->templateText = t;
        // An owner-drawn button is not given the text in Qt; it stays in `templateText` alone.
        if (auto* button = qobject_cast<QAbstractButton*>(window->widget);
            button && window->kind != ControlKind::OwnerDrawButton)
            button->setText(qtwin::fromAnsi(t));
        window->widget->update();
    }
}

// Controls are looked up only in a dialog; any other window gives null, as does an unknown id.
// With duplicate ids the first in `controls` wins. The dialog keeps ownership of the returned
// pointer.
HWND GetDlgItem(HWND dialog, int id) {
    if (!dialog || !dialog->isDialog)
        return nullptr;
    for (const auto& c : dialog->controls)
        if (c->id == id)
            return c.get();
    return nullptr;
}

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    std::string text = textOf(GetDlgItem(dialog, id));
    copyOut(text, buffer, size);
    // Counts what arrived in the buffer, not the full text, so a truncated copy returns the
    // shortened length. A missing control gives an empty string and 0.
    return buffer && size > 0 ? int(std::strlen(buffer)) : 0;
}

void SetDlgItemText(HWND dialog, int id, const char* text) { SetWindowText(GetDlgItem(dialog, id), text); }

// Both ends of the range are included; ids in it that are missing or belong to other kinds of
// control are skipped.
void CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        if (Window* w = GetDlgItem(dialog, id); w && w->kind == ControlKind::RadioButton)
            static_cast<QAbstractButton*>(w->widget)->setChecked(id == checkId);
}

WORD IsDlgButtonChecked(HWND dialog, int id) {
    Window* w = GetDlgItem(dialog, id);
    return w && w->kind == ControlKind::RadioButton && static_cast<QAbstractButton*>(w->widget)->isChecked() ? 1 : 0;
}

// Only EM_SETSEL on an edit is handled; everything else returns 0.
LONG SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM, LPARAM lParam) {
    Window* w = GetDlgItem(dialog, id);
    if (!w || message != EM_SETSEL || w->kind != ControlKind::Edit)
        return 0;
    auto* edit = static_cast<QLineEdit*>(w->widget);
    int length = int(edit->text().size());
    // The low word is the start and the high word the end, each clamped to the text. For a
    // five-character text, 0xFFFF0000 gives start 0 and end min(65535, 5) = 5, selecting
    // everything.
    int start = std::min(int(LOWORD(DWORD(lParam))), length), end = std::min(int(HIWORD(DWORD(lParam))), length);
    edit->setSelection(start, end - start);
    return 1;
}

HWND SetFocus(HWND window) {
    // Read before the focus moves, since afterwards Qt would report the new widget. A null window
    // changes nothing and only reports the current holder.
    HWND previous = qtwin::windowOf(QApplication::focusWidget());
    if (window)
        window->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

int DlgDirList(HWND dialog, char* spec, int listId, int staticId, UINT flags) {
    if (!dialog || !spec)
        return 0;
    DirListing listing = listDirectoryForDialog(spec, 128, flags);
    if (Window* list = GetDlgItem(dialog, listId); list && list->kind == ControlKind::ListBox)
        qtwin::listReset(list, listing.entries);
    // The list and the path label are filled independently, so either may be absent. The path is
    // measured in the dialog font against the label's current width, and the predicate tells
    // shortenPath whether a candidate fits.
    if (Window* path = GetDlgItem(dialog, staticId)) {
        QFontMetrics fm(qtwin::dialogFont());
        int room = path->widget->width();
        SetWindowText(path, shortenPath(listing.currentPath, [&](const std::string& t) {
                                return fm.horizontalAdvance(qtwin::fromAnsi(t)) <= room;
                            }).c_str());
    }
    return 1;
}

// The caller's buffer must hold 128 bytes, as no size is passed. TRUE means a directory or drive;
// FALSE covers both a file and no selection, and in the latter case the buffer becomes an empty
// string.
BOOL DlgDirSelect(HWND dialog, char* buffer, int listId) {
    Window* list = GetDlgItem(dialog, listId);
    if (!list || list->kind != ControlKind::ListBox || !buffer)
        return FALSE;
    bool any = false;
    std::string entry = qtwin::listSelection(list, &any);
    bool isDirectoryOrDrive = false;
    std::string chosen = any ? selectionFromEntry(entry, isDirectoryOrDrive) : std::string();
    copyOut(chosen, buffer, 128);
    return isDirectoryOrDrive ? TRUE : FALSE;
}

void InvalidateRect(HWND window, const RECT*, BOOL erase) {
    if (!window)
        return;
    // The erase request accumulates: a later call with FALSE does not cancel an earlier TRUE
    // before UpdateWindow clears it. The rectangle is ignored and the whole widget is queued for
    // painting.
    window->pendingErase = window->pendingErase || erase;
    window->widget->update();
}

void UpdateWindow(HWND window) {
    if (!window)
        return;
    // A control that keeps its own pixels is erased in them, and the screen shows them as they
    // are when the handler returns: painting it now would only show the empty state for a moment.
    if (window->kind == ControlKind::Icon && !window->isDialog) {
        if (window->pendingErase)
            std::fill(window->surface.pixels.begin(), window->surface.pixels.end(), 0x00FFFFFF);
        window->pendingErase = false;
        window->widget->update();
        return;
    }
    window->pendingErase = false;
    // Unlike update(), this paints before returning.
    window->widget->repaint();
}

HDC GetDC(HWND window) {
    if (!window)
        return nullptr;
    // Asked first, because otherwise the dialog would get its own surface instead of the frozen
    // screen.
    if (HDC screen = qtwin::frozenScreenDC(window)) // a capturing dialog reads the screen
        return screen;
    return CreateSurfaceDC(&window->surface, 0, 0);
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc)
        return 0;
    ReleaseSurfaceDC(dc);
    return 1;
}

// Drawing goes into the window's surface, not straight to the widget, and the paint rectangle
// always spans that whole surface. A null window yields a null DC and an empty rectangle, which
// EndPaint then skips.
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
    *rect = RECT{0, 0, window ? window->widget->width() : 0, window ? window->widget->height() : 0};
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!window)
        return FALSE;
    if (window->isDialog) {
        // The window manager draws the caption and frame: the client keeps the size the height
        // gives without its caption, and never shrinks below what the template asked for.
        QWidget* w = window->widget;
        int clientWidth = std::max(width, w->minimumWidth());
        // A height of 220 leaves a client of 200 once the 20-pixel caption is taken off, unless
        // the widget's minimum is larger.
        int clientHeight = std::max(height - kCaptionHeight, w->minimumHeight());
        w->setFixedSize(clientWidth, clientHeight);
        w->move(x, y);
    } else {
        window->widget->setGeometry(x, y, width, height);
    }
    return TRUE;
}

BOOL ShowWindow(HWND window, int show) {
    if (!window)
        return FALSE;
    // Taken before the switch, since the result reports the earlier visibility, not success.
    bool wasVisible = window->widget->isVisible();
    switch (show) {
    case SW_RESTORE:
        window->widget->showNormal();
        window->widget->activateWindow();
        break;
    case SW_SHOWNA:
        // Has to be set before show(), which consults it when deciding whether to activate the
        // window.
        window->widget->setAttribute(Qt::WA_ShowWithoutActivating);
        window->widget->show();
        break;
    default:
        window->widget->show();
        break;
    }
    return wasVisible;
}

BOOL IsIconic(HWND window) { return window && window->widget->isMinimized(); }

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CYCAPTION:
        // The same constant that MoveWindow subtracts, so a caller that adds the caption to a
        // client height gets that client height back.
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

// The DC is ignored: the answer describes the primary screen in device pixels. A logical width of
// 1280 at a ratio of 1.5 gives 1920. Without a screen, 640 by 480 is assumed.
int GetDeviceCaps(HDC, int index) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect g = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    double ratio = screen ? screen->devicePixelRatio() : 1.0;
    if (index == HORZRES)
        return int(g.width() * ratio);
    if (index == VERTRES)
        return int(g.height() * ratio);
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = nullptr;
    HCURSOR previous = current;
    current = cursor;
    // Qt stacks override cursors, so the stack is emptied before one is pushed; otherwise each
    // call would add a layer. For null or the stock arrow nothing is pushed, and the widgets' own
    // cursors show again.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (cursor && !cursor->stockArrow) {
        QImage bitmap(cursor->width, cursor->height, QImage::Format_Mono), mask(cursor->width, cursor->height, QImage::Format_Mono);
        // Qt's cursor pixels: bitmap 1 and mask 1 black, bitmap 0 and mask 1 white, both 0
        // transparent. X11 cursors cannot invert the screen: inverting pixels show black.
        for (int y = 0; y < cursor->height; ++y)
            for (int x = 0; x < cursor->width; ++x) {
                std::size_t i = std::size_t(y) * std::size_t(cursor->width) + std::size_t(x);
                bool a = cursor->andMask[i], xr = cursor->xorMask[i];
                // By AND and XOR bits: 0,0 is black, 0,1 white, 1,0 transparent, and 1,1, the
                // inverting case, is opaque and drawn black.
                bool opaque = !a || xr;
                bitmap.setPixel(x, y, opaque && !(!a && xr) ? 1 : 0);
                mask.setPixel(x, y, opaque ? 1 : 0);
            }
        QApplication::setOverrideCursor(QCursor(QBitmap::fromImage(bitmap), QBitmap::fromImage(mask), cursor->hotX, cursor->hotY));
    }
    return previous;
}
