// Dialogs and controls as Qt widgets: each paints what the dialog manager holds and hands it the
// user's keys and mouse; an edit does its own typing, a list its own scrolling.
#include "qt_widgets.h"

#include "qt_accessible.h"
#include "qt_backend.h"
#include "qt_drag_drop.h"
#include "qt_look.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QTimer>

#include <algorithm>
#include <unordered_map>

namespace qtwin {

user::KeyPress translateKey(const QKeyEvent* e) {
    user::KeyPress k;
    Qt::KeyboardModifiers m = e->modifiers();
    k.modifiers = (m & Qt::ShiftModifier ? user::kShift : 0) | (m & Qt::ControlModifier ? user::kControl : 0) |
                  (m & Qt::AltModifier ? user::kAlt : 0);
    int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        k.letter = char('a' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        k.letter = char('0' + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        k.key = user::Key::Enter;
        break;
    case Qt::Key_Escape:
        k.key = user::Key::Escape;
        break;
    case Qt::Key_Backtab:
        k.modifiers |= user::kShift;
        k.key = user::Key::Tab;
        break;
    case Qt::Key_Tab:
        k.key = user::Key::Tab;
        break;
    case Qt::Key_Space:
        k.key = user::Key::Space;
        break;
    case Qt::Key_Up:
        k.key = user::Key::Up;
        break;
    case Qt::Key_Down:
        k.key = user::Key::Down;
        break;
    case Qt::Key_Left:
        k.key = user::Key::Left;
        break;
    case Qt::Key_Right:
        k.key = user::Key::Right;
        break;
    case Qt::Key_PageUp:
        k.key = user::Key::PageUp;
        break;
    case Qt::Key_PageDown:
        k.key = user::Key::PageDown;
        break;
    case Qt::Key_Home:
        k.key = user::Key::Home;
        break;
    case Qt::Key_End:
        k.key = user::Key::End;
        break;
    case Qt::Key_F4:
        k.key = user::Key::F4;
        break;
    case Qt::Key_F10:
        k.key = user::Key::F10;
        break;
    case Qt::Key_Menu:
        k.key = user::Key::Menu;
        break;
    default:
        break;
    }
    return k;
}

namespace {

user::Mouse mouseKind(const QMouseEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonDblClick:
        // A second right press soon after the first is still a right press, never the left one.
        return e->button() == Qt::RightButton ? user::Mouse::RightDown : user::Mouse::DoubleClick;
    case QEvent::MouseButtonRelease:
        return user::Mouse::Up;
    case QEvent::MouseMove:
        return user::Mouse::Move;
    default:
        return e->button() == Qt::RightButton ? user::Mouse::RightDown : user::Mouse::Down;
    }
}

// Every key goes to the dialog manager first, before Qt's own Tab and Escape handling; what it
// leaves is the widget's (an edit's typing), and goes no further.
class KeyRouter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        Window* w = windowOf(widget);
        if (!w)
            return false;
        auto* e = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyRelease) {
            if (!e->isAutoRepeat())
                user::keyUp(w, translateKey(e));
            return w->kind != ControlKind::Edit || w->isDialog;
        }
        if (user::keyDown(w, translateKey(e)))
            return true;
        return w->kind != ControlKind::Edit || w->isDialog;
    }
};

KeyRouter& keyRouter() {
    static KeyRouter router;
    return router;
}

// The left button on a control, and both buttons and every move on a dialog; a control leaves
// the rest to its dialog.
bool routeMouse(QWidget* widget, Window* w, QMouseEvent* e, int row = -1) {
    bool move = e->type() == QEvent::MouseMove;
    if (!w->isDialog && (move ? !(e->buttons() & Qt::LeftButton) : e->button() != Qt::LeftButton))
        return false;
    if (w->isDialog && !move && e->button() != Qt::LeftButton && e->button() != Qt::RightButton)
        return false;
    QPoint p = widget->mapFromGlobal(e->globalPosition().toPoint());
    user::mouse(w, mouseKind(e), p.x(), p.y(), row);
    return true;
}

class DialogWidget : public QDialog {
public:
    DialogWidget(Window* w, QWidget* owner) : QDialog(owner), window(w) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setModal(true);
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (w->source.style & WS_SYSMENU)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (w->source.style & WS_MINIMIZEBOX)
            flags |= Qt::WindowMinimizeButtonHint;
        setWindowFlags(flags);
        setAcceptDrops(true);
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore(); // only EndDialog ends a dialog
        user::closeRequested(window);
    }
    void reject() override {} // Escape and Close reach the dialog manager instead

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), faceColor());
        user::paint(window);
        if (isMinimized() && !window->ended)
            p.drawImage(0, 0, imageOf(window->surface));
    }
    void mousePressEvent(QMouseEvent* e) override { routeMouse(this, window, e); }
    void mouseMoveEvent(QMouseEvent* e) override { routeMouse(this, window, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { routeMouse(this, window, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { routeMouse(this, window, e); }

    // Files, folders and pictures from other programs (our own drag is not dropped back).
    // What is dragged stays the same while it moves: it is looked at (a picture file read) once, on entering.
    void dragEnterEvent(QDragEnterEvent* e) override {
        takingDrag = !e->source() && takesDrop(window, e->mimeData()) && acceptAsCopy(e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (takingDrag)
            acceptAsCopy(e);
    }
    void dropEvent(QDropEvent* e) override {
        if (e->source() || !takesDrop(window, e->mimeData()) || !acceptAsCopy(e))
            return;
        drop(this, window, e->mimeData());
    }

private:
    Window* window;
    bool takingDrag = false;
};

// An edit without automatic horizontal scrolling: the dialog manager refuses what does not fit.
class EditControl : public QLineEdit {
public:
    explicit EditControl(Window* w) : window(w) {
        // It paints every pixel of its own (below), so the dialog is not painted under it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFrame(false);
        setMaxLength(32767);
        setTextMargins(2, 0, 2, 0);
        // The Menu key (and a right click) is the dialog's, for its system menu: Qt's own edit
        // menu would take it first while the edit has the focus.
        setContextMenuPolicy(Qt::NoContextMenu);
        connect(this, &QLineEdit::textEdited, this, [this](const QString& now) {
            if (user::editChanged(window, editedAnsi(window->text, now), cursorPosition(), cursorPosition()))
                return;
            setText(fromAnsi(window->text));
            setCursorPosition(cursorBefore);
        });
        // The caret blinks by a timer of Qt's line control, a child of the edit.
        for (QObject* child : children())
            child->installEventFilter(this);
    }

protected:
    // Qt can take the focus from an edit without its focus-out (seen when the browser, starting on
    // a named file, moves the focus to the list as its window becomes active): its caret then
    // blinks on where no caret belongs, repainting the edit twice a second. The first blink after
    // the focus has gone tells it so; the selection stays shown.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Timer || hasFocus())
            return false;
        QFocusEvent gone(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QLineEdit::focusOutEvent(&gone);
        return true;
    }
    void keyPressEvent(QKeyEvent* e) override {
        cursorBefore = cursorPosition();
        QLineEdit::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        {
            QPainter background(this); // the style's panel leaves its rounded corners unpainted
            background.fillRect(e->rect(), palette().color(QPalette::Base));
        }
        QLineEdit::paintEvent(e);
        QPainter p(this);
        paintFrame(p, rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            user::mouse(window, user::Mouse::Down, 0, 0);
        cursorBefore = cursorPosition();
        QLineEdit::mousePressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        user::focusChanged(window);
        QLineEdit::focusInEvent(e);
    }
    // Qt drops an unfocused edit's selection when its window is active again (after a capture, or
    // another program): it shows what it showed before.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::WindowDeactivate)
            shownSelection = {selectionStart(), selectionLength()};
        bool taken = QLineEdit::event(e);
        if (e->type() == QEvent::WindowActivate && !hasFocus() && shownSelection.second > 0)
            QTimer::singleShot(0, this, [this, shown = shownSelection] {
                if (!hasFocus() && !hasSelectedText())
                    setSelection(shown.first, shown.second);
            });
        return taken;
    }

private:
    Window* window;
    int cursorBefore = 0;
    std::pair<int, int> shownSelection{0, 0};
};

// A list box's strings as the view asks for them: the dialog manager holds them, and only the
// rows on the screen are ever converted.
class ItemsModel : public QAbstractListModel {
public:
    explicit ItemsModel(const Window* w) : window(w) {}

    // Takes the dialog manager's strings as they now are.
    void refill() {
        beginResetModel();
        rows = int(window->items.size());
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows; }
    QVariant data(const QModelIndex& index, int role) const override {
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || index.row() < 0 || index.row() >= rows ||
            std::size_t(index.row()) >= window->items.size())
            return {};
        return fromAnsi(window->items[std::size_t(index.row())]);
    }

private:
    const Window* window;
    int rows = 0; // what the view was last told, until the next refill
};

// Rows of one height whatever the script of the name: a fallback font (CJK, say) is taller than
// the dialog font, and would make every row of the list taller.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem latin = option;
        initStyleOption(&latin, index);
        latin.text = QStringLiteral("Xg");
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        size.setHeight(style->sizeFromContents(QStyle::CT_ItemViewItem, &latin, QSize(), widget).height());
        return size;
    }
};

// A list box showing the dialog manager's strings and selection; it scrolls by itself, and
// reports which entry the mouse is on.
class ListControl : public QListView {
public:
    explicit ListControl(Window* w) : strings(w), window(w) {
        setModel(&strings);
        // The black border of WS_BORDER (a plain box in the text colour) and Windows 3.0's
        // dark blue selection, from the palette: a style sheet would cost every key press dearly.
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setUniformItemSizes(true);
        setItemDelegate(new RowHeightDelegate(this));
        // Qt's view asks the X server where the pointer is at every scroll, for hover effects
        // this list has none of, and offers to fetch rows the model has all of already.
        QObject::disconnect(verticalScrollBar(), SIGNAL(valueChanged(int)), this,
                            SLOT(verticalScrollbarValueChanged(int)));
    }

    void sync() {
        if (window->native->shownItems != window->itemsVersion) {
            strings.refill();
            window->native->shownItems = window->itemsVersion;
            scrollToTop(); // a refilled list shows its first entry, as after LB_RESETCONTENT
        }
        if (window->selected < 0) {
            // With none selected the caret stays on the first entry, where a Windows list box
            // draws its focus rectangle and a screen reader finds the focused entry.
            selectionModel()->clearSelection();
            if (QModelIndex caret = strings.index(0, 0); currentIndex() != caret)
                selectionModel()->setCurrentIndex(caret, QItemSelectionModel::NoUpdate);
            return;
        }
        QModelIndex at = strings.index(window->selected, 0);
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
        scrollTo(at);
    }

    int pageRows() {
        // Every row is as high as the first (uniform item sizes, one font): measured once.
        if (rowHeight <= 0)
            rowHeight = sizeHintForRow(0);
        return rowHeight > 0 ? std::max(1, viewport()->height() / rowHeight) : 1;
    }

    ItemsModel strings;
    int rowHeight = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override { route(e); }
    void mouseMoveEvent(QMouseEvent* e) override { route(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { route(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { route(e); }
    void focusInEvent(QFocusEvent* e) override {
        user::focusChanged(window);
        QListView::focusInEvent(e);
        QTimer::singleShot(0, this, [this] { accessibleFocusOnEntry(this); }); // after Qt tells the list's focus
    }
    // Qt's list tells a screen reader that its current entry has the focus at every move of it,
    // also while another control has the focus (a refill of Files after Delete).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        QAbstractItemView::currentChanged(current, previous);
        accessibleFocusOnEntry(this);
    }
    // The rows as Windows 3.0 draws them: black on white, the selection white on dark blue, a
    // dotted rectangle on the current row while the list has the focus. Each row's text is laid
    // out once and kept, so that a scroll by one row lays out only the row it brings in.
    void paintEvent(QPaintEvent* e) override {
        QPainter p(viewport());
        const QRect area = e->rect();
        p.fillRect(area, Qt::white);
        if (laidOutItems != window->itemsVersion) {
            texts.clear();
            laidOutItems = window->itemsVersion;
        }
        const QPalette& colours = windows30Palette();
        const QFontMetrics fm(font());
        const int current = currentIndex().row();
        const int rows = strings.rowCount(QModelIndex());
        for (int row = std::max(0, indexAt(QPoint(0, area.top())).row()); row < rows; ++row) {
            QRect r = visualRect(strings.index(row, 0));
            if (r.top() > area.bottom())
                break;
            r.setLeft(0);
            r.setRight(viewport()->width() - 1);
            const bool selected = row == window->selected;
            if (selected)
                p.fillRect(r, colours.color(QPalette::Highlight));
            p.setPen(selected ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::Text));
            p.drawStaticText(r.left() + 2, r.top() + (r.height() - fm.height()) / 2, textOf(row));
            if (row == current && hasFocus()) {
                p.setPen(QPen(selected ? Qt::white : Qt::black, 1, Qt::DotLine));
                p.drawRect(r.adjusted(0, 0, -1, -1));
            }
        }
    }

private:
    const QStaticText& textOf(int row) {
        constexpr std::size_t kKept = 512; // a few screens of rows
        if (texts.size() > kKept)
            texts.clear();
        auto [at, made] = texts.try_emplace(row);
        if (made) {
            at->second.setTextFormat(Qt::PlainText);
            at->second.setText(std::size_t(row) < window->items.size() ? fromAnsi(window->items[std::size_t(row)]) : QString());
            at->second.prepare(QTransform(), font());
        }
        return at->second;
    }
    std::unordered_map<int, QStaticText> texts;
    unsigned laidOutItems = ~0u;

    void route(QMouseEvent* e) {
        QPoint at = viewport()->mapFromGlobal(e->globalPosition().toPoint());
        if (!routeMouse(this, window, e, indexAt(at).row()))
            e->ignore();
    }
    Window* window;
};

bool isButtonKind(ControlKind k) {
    return k == ControlKind::PushButton || k == ControlKind::DefPushButton || k == ControlKind::OwnerDrawButton ||
           k == ControlKind::RadioButton;
}

// Statics, group boxes and every kind of button: painted from the dialog manager's state. A
// label, so that a static's text names the control it labels to a screen reader as Qt's own do.
class PaintedControl : public QLabel {
public:
    explicit PaintedControl(Window* w) : window(w) { setAttribute(Qt::WA_OpaquePaintEvent, w->kind != ControlKind::GroupBox); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        bool focused = window->dialog->focus == window;
        switch (window->kind) {
        case ControlKind::OwnerDrawButton:
            user::paint(window);
            p.drawImage(0, 0, imageOf(window->surface));
            if (focused)
                paintFocusMark(p, rect());
            break;
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            paintPushButton(p, rect(), *window, focused);
            break;
        case ControlKind::RadioButton:
            paintRadioButton(p, rect(), *window, focused);
            break;
        case ControlKind::GroupBox:
            paintGroupBox(p, rect(), *window);
            break;
        default:
            paintStatic(p, rect(), *window);
            break;
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressedAt = e->button() == Qt::LeftButton && dragsPicture(window) ? e->position().toPoint() : QPoint(-1, -1);
        route(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // The picture drags out once the pointer has moved far enough with the button held.
        if (pressedAt.x() >= 0 && (e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
            pressedAt = QPoint(-1, -1);
            dragPicture(this, window);
            return;
        }
        route(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        pressedAt = QPoint(-1, -1);
        route(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { route(e); }
    void focusInEvent(QFocusEvent*) override { user::focusChanged(window); }

private:
    QPoint pressedAt{-1, -1}; // where the left button went down on a picture to drag
    // Statics take no mouse: a click on one is a click on the dialog.
    void route(QMouseEvent* e) {
        if (!isButtonKind(window->kind) || !routeMouse(this, window, e))
            e->ignore();
    }
    Window* window;
};

} // namespace

QWidget* makeDialogWidget(Window* w, QWidget* owner) {
    auto* widget = new DialogWidget(w, owner);
    widget->setWindowTitle(fromAnsi(w->text));
    widget->setFont(dialogFont());
    widget->setPalette(windows30Palette());
    widget->setFixedSize(w->width(), w->height());
    widget->move(w->rect.left, w->rect.top);
    widget->installEventFilter(&keyRouter());
    return widget;
}

QWidget* makeControlWidget(Window* c, QWidget* dialogWidget) {
    QWidget* widget = nullptr;
    switch (c->kind) {
    case ControlKind::Edit:
        widget = new EditControl(c);
        break;
    case ControlKind::ListBox:
        widget = new ListControl(c);
        break;
    default:
        widget = new PaintedControl(c);
        break;
    }
    widget->setParent(dialogWidget);
    widget->setPalette(windows30Palette());
    widget->setAutoFillBackground(false);
    widget->setFont(dialogFont());
    // The dialog manager moves the focus for Tab and mnemonics; Qt only for a click.
    bool focusable = isButtonKind(c->kind) || c->kind == ControlKind::Edit || c->kind == ControlKind::ListBox;
    widget->setFocusPolicy(focusable ? Qt::ClickFocus : Qt::NoFocus);
    widget->setGeometry(c->rect.left, c->rect.top, c->width(), c->height());
    widget->installEventFilter(&keyRouter());
    if (c->kind == ControlKind::Static)
        static_cast<QLabel*>(widget)->setText(accessibleLabel(c->text));
    if (c->kind == ControlKind::Icon)
        c->surface.changed = [widget] { widget->update(); };
    widget->show();
    return widget;
}

void syncControl(Window* c) {
    QWidget* widget = widgetOf(c);
    if (!widget)
        return;
    switch (c->kind) {
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        QString text = fromAnsi(c->text);
        const bool selects = c->selectionEnd > c->selectionStart;
        if (edit->text() != text) {
            edit->setText(text);
            if (!selects) // a selection puts the cursor at its end
                edit->setCursorPosition(0);
        }
        if (selects)
            edit->setSelection(c->selectionStart, c->selectionEnd - c->selectionStart);
        break;
    }
    case ControlKind::ListBox:
        static_cast<ListControl*>(widget)->sync();
        break;
    case ControlKind::Static:
        static_cast<QLabel*>(widget)->setText(accessibleLabel(c->text));
        widget->update();
        break;
    default:
        widget->update();
        break;
    }
}

QString accessibleLabel(const std::string& text) {
    // Without its mnemonic: the dialog manager has the keys, Qt would make a shortcut of it.
    return fromAnsi(user::labelText(text)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int listPageRows(Window* list) {
    auto* widget = static_cast<ListControl*>(widgetOf(list));
    return widget ? widget->pageRows() : 1;
}

void execDialog(Window* dialog) {
    tieLabels(dialog);
    static_cast<QDialog*>(widgetOf(dialog))->exec();
}

void doneDialog(Window* dialog) { static_cast<QDialog*>(widgetOf(dialog))->done(dialog->result); }

} // namespace qtwin
