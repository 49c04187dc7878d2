// Dialogs from templates as nested modal loops, the dialog manager's keys (Enter, Escape, Tab,
// mnemonics), the system menu, and message boxes.
#include "qt_window.h"

#include "resource_table.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QStyleFactory>
#include <QWindow>

#include <algorithm>
#include <cstring>

// The one program module: resources are built into it.
struct Module {
} theModule;

namespace {

// defaultSysCommand compares these after masking with 0xFFF0, so a new command needs its low four
// bits clear or it will not match.
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_RESTORE = 0xF120;

// The pointers are borrowed: each Window belongs to its DialogBox call, which takes the entry out
// before the Window goes away.
std::vector<Window*> openDialogs; // innermost last

QPoint clientPoint(QWidget* dialog, const QPointF& global) { return dialog->mapFromGlobal(global.toPoint()); }

// x goes in the low word and y in the high word, each cut to 16 bits, so negative positions
// survive: (-3, 5) packs as 0x0005FFFD.
LPARAM pointParam(QPoint p) { return MAKELONG(WORD(std::int16_t(p.x())), WORD(std::int16_t(p.y()))); }

// Turns Qt events into messages for the dialog procedure. The procedure may call EndDialog during
// such a message, so window->ended is tested before further commands, keys and painting.
class DialogWidget : public QDialog {
public:
    DialogWidget(Window* w, QWidget* owner) : QDialog(owner), window(w) {
        // Qt then leaves the background alone, which holds only because paintEvent fills the whole
        // rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, WM_MOUSEMOVE would be sent only while a button is held.
        setMouseTracking(true);
        setModal(true);
        // CustomizeWindowHint drops the default title bar buttons, so those shown follow from the
        // template's style bits below.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (w->source.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (w->source.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        setWindowFlags(flags);
    }

    void defaultSysCommand(UINT command) {
        // The mask lets variants through: 0xF012 & 0xFFF0 is 0xF010, which is SC_MOVE.
        switch (command & 0xFFF0) {
        // The procedure has already seen WM_SYSCOMMAND when this comes from sysCommand and may
        // have ended the dialog there, hence the test of ended.
        case SC_CLOSE:
            // As the dialog manager does: Close is the Cancel command.
            if (!window->ended)
                qtwin::sendMessage(window, WM_COMMAND, 2, MAKELONG(0, 0));
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        case SC_MOVE:
            // windowHandle() is null until the native window exists.
            if (windowHandle())
                windowHandle()->startSystemMove();
            break;
        default:
            break;
        }
    }

    // The procedure sees the command first, then the default action follows whatever it returned.
    // An appended item's id does nothing more here unless its masked value equals one of the SC_
    // commands.
    void sysCommand(UINT command) {
        if (window->ended)
            return;
        qtwin::sendMessage(window, WM_SYSCOMMAND, command, 0);
        defaultSysCommand(command);
    }

    void openSystemMenu(QPoint at) {
        if (!(window->source.style & WS_SYSMENU))
            return;
        QMenu menu(this);
        menu.setFont(qtwin::dialogFont());
        auto add = [&](const char* text, UINT id, bool enabled) {
            QAction* a = menu.addAction(QString::fromUtf8(text));
            a->setEnabled(enabled);
            // id is captured by value because the action fires from menu.exec, after this call of
            // add has returned.
            QObject::connect(a, &QAction::triggered, this, [this, id] { sysCommand(id); });
        };
        add("&Restore", SC_RESTORE, isMinimized());
        add("&Move", SC_MOVE, !isMinimized());
        if (window->source.style & WS_MINIMIZEBOX)
            add("Mi&nimize", SC_MINIMIZE, !isMinimized());
        menu.addSeparator();
        add("&Close\tAlt+F4", SC_CLOSE, true);
        // The menu object is null until GetSystemMenu is first called for this dialog.
        if (window->systemMenu)
            for (const MenuItem& item : window->systemMenu->appended) {
                if (item.flags & MF_SEPARATOR)
                    menu.addSeparator();
                else
                    add(item.text.c_str(), item.id, true);
            }
        menu.exec(at);
    }

    // Enter: the focused push button, else the default push button, else IDOK; Escape: IDCANCEL.
    int enterCommand() const {
        // The focus may be on a widget inside a control, or nowhere; windowOf resolves the first
        // to its control and gives null for the second.
        Window* focused = qtwin::windowOf(focusWidget());
        if (focused && focused->dialog == window &&
            (focused->kind == ControlKind::PushButton || focused->kind == ControlKind::DefPushButton))
            return focused->id;
        for (const auto& c : window->controls)
            if (c->kind == ControlKind::DefPushButton)
                return c->id;
        return 1;
    }

    // Returns true when the key was used up. Controls are tried in template order and the first
    // enabled one with the letter decides, so a disabled control leaves its letter to a later one.
    bool mnemonic(QChar key) {
        auto& cs = window->controls;
        for (std::size_t i = 0; i < cs.size(); ++i) {
            QChar letter;
            qtwin::withoutMnemonic(cs[i]->templateText, &letter);
            if (letter.isNull() || letter.toLower() != key.toLower() || !cs[i]->widget->isEnabled())
                continue;
            Window* c = cs[i].get();
            switch (c->kind) {
            case ControlKind::OwnerDrawButton:
            case ControlKind::PushButton:
            case ControlKind::DefPushButton:
            case ControlKind::RadioButton:
                c->widget->setFocus(Qt::ShortcutFocusReason);
                // The cast relies on createControl making a QAbstractButton for each of the four
                // kinds above.
                static_cast<QAbstractButton*>(c->widget)->click();
                return true;
            // With a label "&Name" followed by an edit, N puts the focus in the edit. The search
            // starts after the label itself, and if nothing there takes Tab, the key counts as
            // unused.
            default:
                // A label hands the focus to the next control that takes it.
                for (std::size_t j = i + 1; j < cs.size(); ++j)
                    if (cs[j]->widget->focusPolicy() & Qt::TabFocus) {
                        cs[j]->widget->setFocus(Qt::ShortcutFocusReason);
                        return true;
                    }
                return false;
            }
        }
        return false;
    }

    // Alt with a letter is the dialog's before any control sees it, as the dialog manager has it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // DialogBox installs this filter on each control; returning true keeps the key from the
        // control. An Alt key that matches nothing goes on to the control as usual.
        if (event->type() == QEvent::KeyPress && !window->ended) {
            auto* e = static_cast<QKeyEvent*>(event);
            if (e->modifiers() & Qt::AltModifier) {
                // The letter comes from the key code, as Alt can change or empty the event's text:
                // Key_C - Key_A is 2, giving 'c'.
                if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z && mnemonic(QChar('a' + (e->key() - Qt::Key_A))))
                    return true;
                if (e->key() == Qt::Key_Space) {
                    openSystemMenu(mapToGlobal(QPoint(0, 0)));
                    return true;
                }
                if (e->key() == Qt::Key_F4) {
                    sysCommand(SC_CLOSE);
                    return true;
                }
            }
        }
        return QDialog::eventFilter(watched, event);
    }

protected:
    // Gets keys pressed on the dialog itself and those a focused control left unhandled.
    void keyPressEvent(QKeyEvent* e) override {
        if (window->ended)
            return;
        const bool alt = e->modifiers() & Qt::AltModifier;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            qtwin::sendMessage(window, WM_COMMAND, WPARAM(enterCommand()), MAKELONG(0, 0));
            return;
        case Qt::Key_Escape:
            qtwin::sendMessage(window, WM_COMMAND, 2, MAKELONG(0, 0));
            return;
        case Qt::Key_Space:
            if (alt) {
                openSystemMenu(mapToGlobal(QPoint(0, 0)));
                return;
            }
            break;
        case Qt::Key_F4:
            if (alt) {
                sysCommand(SC_CLOSE);
                return;
            }
            break;
        default:
            break;
        }
        QString t = e->text();
        // Letters without Alt work as mnemonics only while a button has the focus; in an edit they
        // are text.
        bool plainLetterOnButton = !alt && !t.isEmpty() && t[0].isLetterOrNumber() && focusOnButton();
        if ((alt || plainLetterOnButton) && !t.isEmpty() && mnemonic(t[0]))
            return;
        // Second try by key code, for when Alt left the text empty or turned it into another
        // character.
        if (alt && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z && mnemonic(QChar('a' + (e->key() - Qt::Key_A))))
            return;
        QDialog::keyPressEvent(e);
    }

    void closeEvent(QCloseEvent* e) override {
        // Ignoring comes first, so the window stays open unless the procedure answers the Cancel
        // command with EndDialog.
        e->ignore(); // only EndDialog ends a dialog
        if (!window->ended)
            sysCommand(SC_CLOSE);
    }

    void reject() override {} // Escape and Close come through keyPressEvent and closeEvent

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), qtwin::faceColor());
        if (window->ended)
            return;
        // The procedure erases and paints through the dialog's surface, in that order. This
        // handler copies the surface to the widget only while the dialog is minimized.
        HDC dc = CreateSurfaceDC(&window->surface, 0, 0);
        qtwin::sendMessage(window, WM_ERASEBKGND, WPARAM(dc), 0);
        ReleaseSurfaceDC(dc);
        qtwin::sendMessage(window, WM_PAINT, 0, 0);
        if (isMinimized())
            p.drawImage(0, 0, qtwin::imageOf(window->surface));
    }

    void resizeEvent(QResizeEvent* e) override {
        // Keeps the surface the size of the widget, refilled with white.
        window->surface.resize(width(), height(), 0x00FFFFFF);
        QDialog::resizeEvent(e);
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) {
            openSystemMenu(e->globalPosition().toPoint());
            return;
        }
        if (e->button() == Qt::LeftButton)
            qtwin::sendMessage(window, WM_LBUTTONDOWN, 1, pointParam(clientPoint(this, e->globalPosition())));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        qtwin::sendMessage(window, WM_MOUSEMOVE, 0, pointParam(clientPoint(this, e->globalPosition())));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            qtwin::sendMessage(window, WM_LBUTTONUP, 0, pointParam(clientPoint(this, e->globalPosition())));
    }

private:
    // The kinds here are the same ones that mnemonic() clicks; keep the two in step.
    bool focusOnButton() const {
        Window* f = qtwin::windowOf(focusWidget());
        return f && (f->kind == ControlKind::OwnerDrawButton || f->kind == ControlKind::PushButton ||
                     f->kind == ControlKind::DefPushButton || f->kind == ControlKind::RadioButton);
    }
    Window* window;
};


} // namespace

namespace qtwin {

namespace {

// Fusion without the theme's icons on message box buttons.
class Windows30Style : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style.
    Windows30Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// The application takes ownership of the style, so it is not deleted here.
void useWindows30Look() { QApplication::setStyle(new Windows30Style); }

const QColor& faceColor() {
    static const QColor white(Qt::white);
    return white;
}

const QFont& dialogFont() {
    // Stands in for 8-point Helv: a Helvetica-like sans serif that fits every template's texts.
    static const QFont font = [] {
        QFont f(QStringLiteral("Liberation Sans"));
        f.setStyleHint(QFont::SansSerif);
        // Rounds to the nearest pixel: scale 1.0 gives 11, scale 1.5 gives 16.5 and so 17. The
        // font is static, so the scale at the first call stays in force.
        f.setPixelSize(int(11 * screenScale() + 0.5));
        return f;
    }();
    return font;
}

// 96 dots per inch count as 1, so 120 give 1.25. Lower densities, or no screen at all, give 1.
double screenScale() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? std::max(1.0, s->logicalDotsPerInch() / 96.0) : 1.0;
}

QImage imageOf(const Surface& surface) {
    QImage image(surface.width, surface.height, QImage::Format_RGB32);
    for (int y = 0; y < surface.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const COLORREF* in = surface.pixels.data() + std::size_t(y) * std::size_t(surface.width);
        for (int x = 0; x < surface.width; ++x) {
            COLORREF c = in[x];
            // COLORREF keeps red in the low byte and QRgb keeps blue there, so the two swap:
            // 0x00102030 becomes 0xFF302010.
            row[x] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    }
    return image;
}

// A direct call, not a queued one: the procedure may end the dialog or run a nested one before
// this returns.
BOOL sendMessage(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!dialog || !dialog->procedure)
        return FALSE;
    return dialog->procedure(dialog, message, wParam, lParam);
}

// Drops notifications once the dialog has ended. The control's id travels in wParam and the code
// in the high word of lParam.
void sendCommand(Window* control, UINT code) {
    if (control && control->dialog && !control->dialog->ended)
        sendMessage(control->dialog, WM_COMMAND, WPARAM(control->id), MAKELONG(0, WORD(code)));
}

QString fromAnsi(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string toAnsi(const QString& text) { return text.toUtf8().toStdString(); }

// "Save && E&xit" gives "Save & Exit", letter x and position 8, counted in the result. Only the
// first mnemonic is reported; without one the letter is null and the position -1.
QString withoutMnemonic(const std::string& text, QChar* letter, int* position) {
    QString in = fromAnsi(text), out;
    if (letter)
        *letter = QChar();
    if (position)
        *position = -1;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // An ampersand at the very end has nothing to mark and stays in the text.
        if (in[i] == '&' && i + 1 < in.size()) {
            ++i;
            if (in[i] != '&') {
                if (letter && letter->isNull())
                    *letter = in[i];
                if (position && *position < 0)
                    *position = int(out.size());
            }
        }
        out += in[i];
    }
    return out;
}

// A widget nested inside a control counts as that control. Null, or a widget of no open dialog,
// gives null.
Window* windowOf(QWidget* widget) {
    for (Window* d : openDialogs) {
        if (d->widget == widget)
            return d;
        for (const auto& c : d->controls)
            if (c->widget == widget || (widget && c->widget->isAncestorOf(widget)))
                return c.get();
    }
    return nullptr;
}

Window* activeDialog() {
    // The active window may be something else, such as a message box; the innermost open dialog
    // then stands in.
    if (QWidget* active = QApplication::activeWindow())
        if (Window* w = windowOf(active); w && w->isDialog)
            return w;
    return openDialogs.empty() ? nullptr : openDialogs.back();
}

} // namespace qtwin

// The procedure can be called as it is, so nothing is allocated and FreeProcInstance has nothing
// to release.
FARPROC MakeProcInstance(DLGPROC procedure, HINSTANCE) { return procedure; }
void FreeProcInstance(FARPROC) {}

int DialogBox(HINSTANCE, const char* templateName, HWND owner, FARPROC procedure) {
    std::span<const BYTE> bytes = findResource("DIALOG", templateName);
    std::optional<DialogTemplate> source =
        bytes.empty() ? std::nullopt
                      : parseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!source)
        return -1; // as when Windows cannot create the dialog

    // Must outlive the widget, which keeps a bare pointer to it.
    auto window = std::make_unique<Window>();
    Window* w = window.get();
    w->isDialog = true;
    // A dialog is its own dialog, so code can go through ->dialog from a control or the dialog
    // alike.
    w->dialog = w;
    w->procedure = procedure;
    w->source = *source;
    auto* widget = new DialogWidget(w, owner ? owner->widget : nullptr);
    w->widget = widget;
    widget->setWindowTitle(qtwin::fromAnsi(source->caption));
    widget->setFont(qtwin::dialogFont());
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    double scale = qtwin::screenScale();
    int width = dialogUnitsToPixelsX(source->width, scale), height = dialogUnitsToPixelsY(source->height, scale);
    widget->setFixedSize(width, height);
    w->surface.resize(width, height, 0x00FFFFFF);
    // The template's position counts from the owner's client area, or from the screen.
    QPoint origin = owner ? owner->widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    widget->move(origin + QPoint(dialogUnitsToPixelsX(source->x, scale), dialogUnitsToPixelsY(source->y, scale)));

    for (const ControlTemplate& t : source->controls) {
        w->controls.emplace_back();
        qtwin::createControl(w, t, w->controls.back());
        w->controls.back()->widget->installEventFilter(widget);
    }
    QWidget* previous = nullptr;
    for (const auto& c : w->controls)
        if (c->widget->focusPolicy() & Qt::TabFocus) {
            // Links neighbours pairwise in template order, A to B and then B to C, passing over
            // controls that Tab does not reach.
            if (previous)
                QWidget::setTabOrder(previous, c->widget);
            previous = c->widget;
        }

    // Entered after the controls have their widgets, which windowOf dereferences, and before
    // WM_INITDIALOG, so that the procedure's calls can already find the dialog.
    openDialogs.push_back(w);
    BOOL focusDefault = qtwin::sendMessage(w, WM_INITDIALOG, 0, 0);
    // The procedure may call EndDialog during WM_INITDIALOG; the modal loop is then never entered.
    if (!w->ended) {
        // A nonzero answer asks for the default focus, the first control Tab reaches; zero leaves
        // the focus as the procedure set it.
        if (focusDefault)
            for (const auto& c : w->controls)
                if (c->widget->focusPolicy() & Qt::TabFocus) {
                    c->widget->setFocus(Qt::TabFocusReason);
                    break;
                }
        w->running = true;
        widget->exec();
        w->running = false;
    }
    // Taken from the Window rather than from exec(), which does not run when initialization ended
    // the dialog.
    int result = w->result;
    // Must come before the delete, or lookups during destruction would still find this dialog.
    openDialogs.erase(std::find(openDialogs.begin(), openDialogs.end(), w));
    widget->hide();
    delete widget; // its controls go with it
    return result;
}

void EndDialog(HWND dialog, int result) {
    if (!dialog || !dialog->isDialog || dialog->ended)
        return;
    // Set before done(), so events raised while the dialog closes find it ended. The first call
    // wins; later ones return above and cannot change the result.
    dialog->ended = true;
    dialog->result = result;
    // Only a running loop needs stopping; before exec() the flag alone is enough for DialogBox.
    if (dialog->running)
        static_cast<QDialog*>(dialog->widget)->done(result);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Only the icon bits of the style count here; the box has a single OK button, and IDOK is
    // returned however it is closed.
    switch (style & 0xF0) {
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case 0x10:
        icon = QMessageBox::Critical;
        break;
    case 0x40:
        icon = QMessageBox::Information;
        break;
    }
    QWidget* parent = owner ? owner->widget : nullptr;
    QMessageBox box(icon, caption ? QString::fromUtf8(caption) : QStringLiteral("Error"),
                    text ? QString::fromUtf8(text) : QString(), QMessageBox::Ok, parent);
    box.setFont(qtwin::dialogFont());
    box.exec();
    return IDOK;
}

void MessageBeep(UINT) { QApplication::beep(); }

// Creates the menu on first use and returns the same one afterwards. The Window owns it, so the
// handle is good only until DialogBox returns.
HMENU GetSystemMenu(HWND window, BOOL) {
    if (!window || !window->isDialog)
        return nullptr;
    if (!window->systemMenu)
        window->systemMenu = std::make_unique<Menu>();
    return window->systemMenu.get();
}

// Appending is the one change supported; other requests return FALSE. A separator or a null text
// is stored with an empty string.
BOOL ChangeMenu(HMENU menu, UINT, const char* text, UINT id, UINT flags) {
    if (!menu || !(flags & MF_APPEND))
        return FALSE;
    menu->appended.push_back(MenuItem{(flags & MF_SEPARATOR) || !text ? "" : text, id, flags});
    return TRUE;
}

HWND GetActiveWindow() { return qtwin::activeDialog(); }

// Only the address matters, as a handle: Module has no members and DialogBox ignores its instance
// argument.
HINSTANCE glyphwellModule() { return &theModule; }
