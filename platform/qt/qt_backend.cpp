// The dialog manager's backend on Qt Widgets: native windows for its windows, Qt's modal loop,
// message boxes, the popup system menu, the cursor, and measures of the font and the screen.
#include "qt_backend.h"

#include "dos_drives.h"
#include "host_trash.h"
#include "qt_accessible.h"
#include "results.h"
#include "qt_look.h"
#include "qt_message_box.h"
#include "qt_test_hooks.h"
#include "qt_widgets.h"
#include "resource_objects.h"

#include <QApplication>
#include <QPixmap>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace qtwin {

namespace {

const char* const kWindowProperty = "glyphwellWindow";
// Null means that beeps are not counted. The int belongs to the caller of countBeepsForTests and
// must stay alive while it is set here.
int* beepCounter = nullptr;

// The order matters: renewAccessible looks the window up from the widget and accepts it only if
// widgetOf leads back to the same widget, so both the native side and the property must be in
// place first.
void attach(Window* w, QWidget* widget) {
    w->native = new NativeWindow{widget};
    widget->setProperty(kWindowProperty, QVariant::fromValue(quintptr(w)));
    renewAccessible(widget);
}

// The cursor as a picture with alpha: opaque black and white where the cursor is, transparent
// elsewhere. Neither X11 nor Wayland cursors invert the screen: inverting pixels show black. Qt 6.4's
// Wayland plugin shows no cursor made of a bitmap and a mask, but shows this one.
QCursor cursorOf(const CursorResource& cursor) {
    QImage image(cursor.width, cursor.height, QImage::Format_ARGB32);
    for (int y = 0; y < cursor.height; ++y)
        for (int x = 0; x < cursor.width; ++x) {
            // The masks hold one entry per pixel, row after row: in a cursor 32 wide, x 3 of row 2
            // is entry 2 * 32 + 3 = 67.
            std::size_t i = std::size_t(y) * std::size_t(cursor.width) + std::size_t(x);
            bool a = cursor.andMask[i], xr = cursor.xorMask[i];
            // AND 0: XOR 0 black, XOR 1 white; AND 1: XOR 0 transparent, XOR 1 inverts (black).
            QRgb pixel = !a ? (xr ? qRgb(0xFF, 0xFF, 0xFF) : qRgb(0, 0, 0)) : xr ? qRgb(0, 0, 0) : qRgba(0, 0, 0, 0);
            image.setPixel(x, y, pixel);
        }
    return QCursor(QPixmap::fromImage(image), cursor.hotX, cursor.hotY);
}

class QtBackend : public WindowBackend {
public:
    void createDialog(Window* dialog, Window* owner) override {
        attach(dialog, makeDialogWidget(dialog, owner ? widgetOf(owner) : nullptr));
    }
    void createControl(Window* control) override {
        // The dialog must have been attached before its controls, since its widget is passed as
        // their parent.
        attach(control, makeControlWidget(control, widgetOf(control->dialog)));
    }
    // Only the native side goes; the Window objects stay. Deleting the dialog's widget deletes its
    // child widgets too, so each control's NativeWindow then holds a dangling pointer. Setting
    // native to null makes widgetOf answer null from there on.
    void destroyDialog(Window* dialog) override {
        QWidget* widget = widgetOf(dialog);
        widget->hide();
        delete widget; // its controls go with it
        for (const auto& c : dialog->controls) {
            delete c->native;
            c->native = nullptr;
        }
        delete dialog->native;
        dialog->native = nullptr;
    }
    void place(Window* w) override {
        QWidget* widget = widgetOf(w);
        // A dialog's position is on the screen and its size is fixed, so the user cannot resize
        // it; a control's rectangle is relative to its parent widget.
        if (w->isDialog) {
            widget->setFixedSize(w->width(), w->height());
            widget->move(w->rect.left, w->rect.top);
        } else {
            widget->setGeometry(w->rect.left, w->rect.top, w->width(), w->height());
        }
    }
    void textChanged(Window* w) override {
        if (w->isDialog)
            widgetOf(w)->setWindowTitle(fromAnsi(w->text));
        else
            syncControl(w);
        // Told last, so that a screen reader that asks at once finds the new text in the widget.
        accessibleTextChanged(w);
    }
    void stateChanged(Window* w) override {
        syncControl(w);
        accessibleStateChanged(w);
    }
    void update(Window* w) override { widgetOf(w)->update(); }
    void repaintNow(Window* w) override { widgetOf(w)->repaint(); }
    void focus(Window* w, bool byTab) override { widgetOf(w)->setFocus(byTab ? Qt::TabFocusReason : Qt::OtherFocusReason); }
    bool show(Window* dialog, int how) override {
        QWidget* widget = widgetOf(dialog);
        // Read before the switch changes it: the result is whether the dialog was visible before
        // the call, not whether it is now.
        bool wasVisible = widget->isVisible();
        switch (how) {
        case SW_RESTORE:
            widget->showNormal();
            widget->activateWindow();
            break;
        case SW_SHOWNA:
            widget->setAttribute(Qt::WA_ShowWithoutActivating);
            widget->show();
            break;
        default:
            widget->show();
            break;
        }
        return wasVisible;
    }
    bool isMinimized(Window* dialog) override { return widgetOf(dialog)->isMinimized(); }
    void minimize(Window* dialog) override { widgetOf(dialog)->showMinimized(); }
    void startMove(Window* dialog) override {
        // A widget has no window handle until its native window is made; until then there is
        // nothing to move. The window system carries out the drag itself.
        if (QWindow* handle = widgetOf(dialog)->windowHandle())
            handle->startSystemMove();
    }
    Window* activeDialog() override {
        // The active window may be one that was never attached, such as a message box; windowOf
        // then gives null, and so does this.
        Window* w = windowOf(QApplication::activeWindow());
        return w && w->isDialog ? w : nullptr;
    }

    double scale() override { return screenScale(); }
    int textWidth(const std::string& text) override { return QFontMetrics(dialogFont()).horizontalAdvance(fromAnsi(text)); }
    // The qtwin:: prefix is needed here and in the forwarding methods below: without it the name
    // would find the member itself.
    int listPageRows(Window* list) override { return qtwin::listPageRows(list); }
    RECT screenRect() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        QRect g = screen ? screen->geometry() : QRect(0, 0, 640, 480);
        // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last
        // pixel itself. A screen 640 wide at 0 gives right = 640, where QRect::right() would give
        // 639.
        return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    }
    POINT clientOrigin(Window* dialog) override {
        QPoint p = widgetOf(dialog)->mapToGlobal(QPoint(0, 0));
        return POINT{p.x(), p.y()};
    }
    POINT cursorPosition() override {
        QPoint p = QCursor::pos();
        return POINT{p.x(), p.y()};
    }
    void movePointer(POINT to) override {
        QCursor::setPos(to.x, to.y);
        capturePointerMoved(to);
    }

    void runModalLoop(Window* dialog) override { execDialog(dialog); }
    void endModalLoop(Window* dialog) override { doneDialog(dialog); }
    int messageBox(Window* owner, const std::string& text, const std::string& caption, UINT style) override {
        return runMessageBox(owner ? widgetOf(owner) : nullptr, text, caption, style);
    }
    // Blocks until the menu closes. The id travels in the action's data; 0 means that the menu was
    // dismissed, so an entry with id 0 could not be told from that.
    UINT popupMenu(Window* dialog, const std::vector<MenuItem>& entries, POINT at) override {
        QMenu menu(widgetOf(dialog));
        menu.setFont(dialogFont());
        for (const MenuItem& item : entries) {
            if (item.flags & MF_SEPARATOR) {
                menu.addSeparator();
                continue;
            }
            QAction* a = menu.addAction(fromAnsi(item.text));
            a->setEnabled(item.enabled);
            a->setData(item.id);
        }
        QAction* chosen = menu.exec(QPoint(at.x, at.y));
        return chosen ? chosen->data().toUInt() : 0;
    }
    void beep() override {
        // Counted before ringing, whether or not the bell can then be heard or seen.
        if (beepCounter)
            ++*beepCounter;
        ringBell();
    }
    void announce(Window* dialog, const std::string& text) override { accessibleAnnounce(dialog, fromAnsi(text)); }
    void setCursor(const CursorResource* cursor) override {
        // While the capture draws the cursor, the application's override cursor is left as it was.
        if (drawCaptureCursor(cursor))
            return;
        // Qt stacks override cursors, so the stack is emptied first; otherwise each call would add
        // one more. A null cursor thus ends with no override, and the widgets' own cursors show
        // again.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        if (cursor)
            QApplication::setOverrideCursor(cursorOf(*cursor));
    }
    // The task never runs inside this call: it waits for the event loop, a modal one included.
    // With qApp as its context, it is dropped if the application object goes first.
    void post(std::function<void()> task) override { QTimer::singleShot(0, qApp, std::move(task)); }

    bool freezeScreen(Surface& frozen, POINT& origin) override { return qtwin::freezeScreen(frozen, origin); }
    void showFrozenScreen(Surface* frozen, POINT origin) override { qtwin::showFrozenScreen(frozen, origin); }
    void hideFrozenScreen() override { qtwin::hideFrozenScreen(); }

    bool clipboardAvailable() override { return qtwin::clipboardAvailable(); }
    void clipboardClear() override { qtwin::clipboardClear(); }
    void clipboardOffer(HBITMAP bitmap, std::function<void()> released) override {
        qtwin::clipboardOffer(bitmap, std::move(released));
    }
    bool clipboardOfferIsCurrent() override { return qtwin::clipboardOfferIsCurrent(); }
    HBITMAP clipboardRead() override { return qtwin::clipboardRead(); }
};

} // namespace

void installBackend() {
    // Static, because setWindowBackend is given its address and the backend must outlive this
    // call.
    static QtBackend backend;
    setWindowBackend(&backend);
    installAccessibility();
    dos::setTrashHandler(user::moveToTrashAndTell);
}

// Null for a null window, and also for one not yet attached or already destroyed.
QWidget* widgetOf(HWND window) { return window && window->native ? window->native->widget : nullptr; }

Window* windowOf(QWidget* widget) {
    // Climbs from an inner widget, such as a list's viewport, to the one carrying the property. It
    // stops after the first top-level widget, so a message box is not taken for the dialog that
    // owns it.
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QVariant v = w->property(kWindowProperty);
        if (v.isValid())
            return reinterpret_cast<Window*>(v.value<quintptr>());
    }
    return nullptr;
}

// Copies the pixels, so the image does not depend on the surface afterwards. Red and blue change
// places and alpha becomes opaque: COLORREF 0x00112233 turns into 0xFF332211.
QImage imageOf(const Surface& surface) {
    QImage image(surface.width, surface.height, QImage::Format_RGB32);
    for (int y = 0; y < surface.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const COLORREF* in = surface.data() + std::size_t(y) * std::size_t(surface.width);
        for (int x = 0; x < surface.width; ++x)
            row[x] = toQRgb(in[x]);
    }
    return image;
}

} // namespace qtwin

// Passing null stops the counting.
void countBeepsForTests(int* counter) { qtwin::beepCounter = counter; }
