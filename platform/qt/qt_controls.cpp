// The controls of the dialog templates as Qt widgets in the Windows 3.0 look, each telling its
// dialog procedure what the user did: edits, list boxes, statics, black bars, the icon static,
// push, owner-drawn and radio buttons, group boxes.
#include "qt_window.h"

#include "dir_listing.h"
#include "resource_objects.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

namespace qtwin {

namespace {

// createControl gives this palette to each widget it makes. Setting a role without naming a colour
// group sets it for active, inactive and disabled alike, so a list's selection stays dark blue
// when the focus is elsewhere.
QPalette windows30Palette() {
    QPalette p;
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Draws one line of text at the top of `area`, with no wrapping and no clipping of its own, so
// callers centre the area vertically and set a clip themselves. Centred text wider than the area
// sticks out on both sides: 50 pixels in 20 start at left - 15.
void drawMnemonicText(QPainter& painter, const QRect& area, const std::string& text, Qt::Alignment align) {
    QChar letter;
    int position = -1;
    QString shown = withoutMnemonic(text, &letter, &position);
    painter.setFont(dialogFont());
    painter.setPen(Qt::black);
    QFontMetrics fm(dialogFont());
    int width = fm.horizontalAdvance(shown);
    int x = align & Qt::AlignHCenter ? area.left() + (area.width() - width) / 2 : area.left();
    int baseline = area.top() + fm.ascent();
    painter.drawText(x, baseline, shown);
    if (position >= 0) {
        // The underline starts where the text before the letter ends. drawLine paints both end
        // points, hence right - 1: a letter 7 pixels wide after 10 pixels of text is underlined
        // from x + 10 to x + 16.
        int left = x + fm.horizontalAdvance(shown.left(position));
        int right = left + fm.horizontalAdvance(shown.mid(position, 1));
        painter.drawLine(left, baseline + 1, right - 1, baseline + 1);
    }
}

// An edit without automatic horizontal scrolling: what does not fit its width is refused.
class EditControl : public QLineEdit {
public:
    // Qt's frame is off because paintEvent draws its own. The margins of 2 pixels a side are the 4
    // that fits() subtracts, so the two must change together.
    explicit EditControl(Window* w) : window(w) {
        setFrame(false);
        setMaxLength(32767);
        setTextMargins(2, 0, 2, 0);
    }

protected:
    // QLineEdit handles the key first and the result is measured afterwards, which covers typing,
    // pasting by key and replacing a selection alike. Keys that leave the text as it was, such as
    // the arrows, pass without a beep even if the text is already too wide.
    void keyPressEvent(QKeyEvent* e) override {
        QString before = text();
        int cursor = cursorPosition();
        QLineEdit::keyPressEvent(e);
        if (text() != before && !fits(text())) {
            setText(before);
            // setText leaves the cursor at the end, so it is put back where it stood before the
            // refused key.
            setCursorPosition(cursor);
            QApplication::beep();
        }
    }
    void paintEvent(QPaintEvent* e) override {
        QLineEdit::paintEvent(e);
        QPainter p(this);
        p.setPen(Qt::black);
        // A one-pixel pen paints one pixel beyond the rectangle's width and height, so both are
        // reduced by 1 to keep the right and bottom edges inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    bool fits(const QString& t) const {
        // An edit 100 pixels wide has room for 92: text of exactly 92 pixels is kept, 93 is
        // refused.
        int room = width() - 2 - 4 - 2; // frame, margins, the caret
        return fontMetrics().horizontalAdvance(t) <= room;
    }
    Window* window;
};

// A list box that notifies its dialog of what the user changes, and of nothing the program does.
// Its strings live in a plain string model, which fills at once with a hundred thousand names.
class ListControl : public QListView {
public:
    explicit ListControl(Window* w) : window(w) {
        setModel(&strings);
        // The black border of WS_BORDER (a plain box in the text colour) and Windows 3.0's
        // dark blue selection, from the palette: a style sheet would cost every key press dearly.
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        // The items of a QStringListModel are editable by default; without this a double click
        // would open an editor on the name as well as notify the dialog.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The view measures one item and takes its size for all, which keeps layout quick for very
        // long lists.
        setUniformItemSizes(true);
        setFocusPolicy(Qt::ClickFocus); // not a tab stop
    }

    QStringListModel strings;

protected:
    // The base class runs first, so the selection has already moved when the dialog is told and
    // listSelection returns the new name. Pressing the row that is already selected notifies
    // again; pressing the empty space below the last row does not.
    void mousePressEvent(QMouseEvent* e) override {
        QListView::mousePressEvent(e);
        if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid())
            notify(LBN_SELCHANGE);
    }
    // Qt delivers an ordinary press before the double click, so the dialog gets LBN_SELCHANGE
    // first and LBN_DBLCLK after it.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QListView::mouseDoubleClickEvent(e);
        if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid())
            notify(LBN_DBLCLK);
    }
    // Dragging notifies once for each change of row, not for each movement of the mouse within
    // one.
    void mouseMoveEvent(QMouseEvent* e) override {
        int before = currentIndex().row();
        QListView::mouseMoveEvent(e);
        if (currentIndex().row() != before)
            notify(LBN_SELCHANGE);
    }
    void keyPressEvent(QKeyEvent* e) override {
        int before = currentIndex().row();
        bool hadSelection = selectionModel()->hasSelection();
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // An ignored key event goes on to the parent widget, which is how these keys leave the
            // list.
            e->ignore(); // the dialog's keys
            return;
        default:
            break;
        }
        QListView::keyPressEvent(e);
        QModelIndex now = currentIndex();
        // Qt can move the current row without selecting it. Here the two are kept together,
        // because listSelection reports a row that is both current and selected.
        if (now.isValid() && !selectionModel()->isSelected(now))
            selectionModel()->select(now, QItemSelectionModel::ClearAndSelect);
        // Without a current row, `before` is -1, so the first arrow key that lands on row 0
        // notifies. The second test covers a row that was already current but becomes selected
        // with this key.
        if (now.row() != before || (!hadSelection && selectionModel()->hasSelection()))
            notify(LBN_SELCHANGE);
    }

private:
    void notify(UINT code) { sendCommand(window, code); }
    Window* window;
};

// Statics: text, black rectangles and frames, and the icon static that keeps what is drawn into it.
class StaticControl : public QWidget {
public:
    // With this attribute Qt does not erase the widget before painting, so every branch of
    // paintEvent has to cover the whole area itself.
    explicit StaticControl(Window* w) : window(w) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        switch (window->kind) {
        case ControlKind::BlackRect:
            p.fillRect(rect(), Qt::black);
            break;
        case ControlKind::BlackFrame:
            p.fillRect(rect(), faceColor());
            p.setPen(Qt::black);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
            break;
        case ControlKind::Icon:
            // The surface is the lasting copy of the picture. Whatever is drawn into it through a
            // DC appears at the next repaint, which the `changed` callback set in createControl
            // asks for.
            p.drawImage(0, 0, imageOf(window->surface));
            break;
        default:
            p.fillRect(rect(), faceColor());
            p.setClipRect(rect());
            // The low four bits of the style hold the kind of static, so they are masked out
            // before the comparison; any kind but SS_CENTER is drawn from the left.
            drawMnemonicText(p, rect(), window->templateText,
                             (window->style & 0xF) == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
            break;
        }
    }

private:
    Window* window;
};

// A frame with its title set into the top edge. It is painted from the template text and takes no
// focus.
class GroupBoxControl : public QWidget {
public:
    explicit GroupBoxControl(Window* w) : window(w) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFontMetrics fm(dialogFont());
        // The top edge runs through the middle of the title. With a font 16 high and a box 100
        // high, the frame goes from row 8 to row 99, the last one.
        int half = fm.height() / 2;
        p.setPen(Qt::black);
        p.drawRect(QRect(0, half, width() - 1, height() - half - 1));
        QString shown = withoutMnemonic(window->templateText);
        QRect label(6, 0, fm.horizontalAdvance(shown) + 4, fm.height());
        // This wipes the piece of the frame behind the title, so it must come after drawRect and
        // before the text. The patch is 2 pixels wider than the text on each side.
        p.fillRect(label, faceColor());
        drawMnemonicText(p, label.adjusted(2, 0, 0, 0), window->templateText, Qt::AlignLeft);
    }

private:
    Window* window;
};

// An owner-drawn push button: the dialog procedure paints its face on WM_DRAWITEM, for every full
// repaint (ODA_DRAWENTIRE) and every change of the pressed state (ODA_SELECT).
class OwnerDrawButton : public QAbstractButton {
public:
    explicit OwnerDrawButton(Window* w) : window(w) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(this, &QAbstractButton::clicked, this, [this] { sendCommand(window, 0); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // When track() has just had the face drawn for ODA_SELECT, the surface is up to date and
        // is merely copied. The flag counts for one paint; the next asks for the entire face
        // again.
        if (!pressedStatePainted)
            drawItem(ODA_DRAWENTIRE);
        pressedStatePainted = false;
        QPainter p(this);
        p.drawImage(0, 0, imageOf(window->surface));
    }
    void resizeEvent(QResizeEvent* e) override {
        window->surface.resize(width(), height(), 0x00C0C0C0);
        QAbstractButton::resizeEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override { track([&] { QAbstractButton::mousePressEvent(e); }); }
    void mouseMoveEvent(QMouseEvent* e) override { track([&] { QAbstractButton::mouseMoveEvent(e); }); }
    void mouseReleaseEvent(QMouseEvent* e) override { track([&] { QAbstractButton::mouseReleaseEvent(e); }); }
    void keyPressEvent(QKeyEvent* e) override { track([&] { QAbstractButton::keyPressEvent(e); }); }
    void keyReleaseEvent(QKeyEvent* e) override { track([&] { QAbstractButton::keyReleaseEvent(e); }); }
    void focusOutEvent(QFocusEvent* e) override { track([&] { QAbstractButton::focusOutEvent(e); }); }

private:
    // Wraps Qt's own handler and compares the pressed state before and after it, so ODA_SELECT is
    // sent for real changes alone, such as dragging off the held button and back.
    template <class F>
    void track(F baseHandler) {
        bool before = isDown();
        baseHandler();
        // The base handler of a release can emit clicked and so run the dialog procedure, which
        // may end the dialog; a dialog that has ended is not asked to draw.
        if (isDown() != before && window->dialog && !window->dialog->ended) {
            drawItem(ODA_SELECT);
            pressedStatePainted = true;
            // repaint() paints at once, unlike update(), so the new state shows without waiting
            // for the event loop. The flag has to be set before it, or paintEvent would ask for
            // the face a second time.
            repaint();
        }
    }
    void drawItem(UINT action) {
        if (window->surface.width != width() || window->surface.height != height())
            window->surface.resize(width(), height(), 0x00C0C0C0);
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = UINT(window->id);
        item.itemAction = action;
        item.itemState = (isDown() ? ODS_SELECTED : 0) | (hasFocus() ? 0x10 : 0);
        item.hwndItem = window;
        // The DC draws into the button's surface, not onto the screen. It and `item` last for this
        // one message, so the dialog procedure must not keep either.
        item.hDC = CreateSurfaceDC(&window->surface, 0, 0);
        item.rcItem = RECT{0, 0, width(), height()};
        sendMessage(window->dialog, WM_DRAWITEM, WPARAM(window->id), LPARAM(&item));
        ReleaseSurfaceDC(item.hDC);
    }
    Window* window;
    bool pressedStatePainted = false;
};

// A push button that keeps Qt's behaviour but paints itself completely; `isDefault` affects the
// thickness of its border.
class PushButtonControl : public QPushButton {
public:
    PushButtonControl(Window* w, bool isDefault) : window(w), isDefault(isDefault) {
        setAutoDefault(false);
        // Qt makes the Alt shortcut from the ampersand in this text. What is seen is drawn from
        // templateText instead, so a change of label has to reach both.
        setText(fromAnsi(w->templateText));
        connect(this, &QAbstractButton::clicked, this, [this] { sendCommand(window, 0); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QRect r = rect().adjusted(0, 0, -1, -1);
        // The dialog's colour goes under everything first, so that it shows outside the rounded
        // corners.
        p.fillRect(rect(), faceColor());
        p.fillRect(r.adjusted(1, 1, 0, 0), QColor(0xC0, 0xC0, 0xC0));
        // Raised edge, or sunk while held down.
        QColor light = isDown() ? QColor(0x80, 0x80, 0x80) : Qt::white;
        QColor dark = isDown() ? QColor(0xC0, 0xC0, 0xC0) : QColor(0x80, 0x80, 0x80);
        // The bevel lines start this far in, leaving the outer 1 or 2 pixels to the black outlines
        // drawn last.
        int border = isDefault ? 2 : 1;
        p.setPen(light);
        p.drawLine(border, border, r.right() - border, border);
        p.drawLine(border, border, border, r.bottom() - border);
        p.setPen(dark);
        p.drawLine(r.right() - border, border, r.right() - border, r.bottom() - border);
        p.drawLine(border, r.bottom() - border, r.right() - border, r.bottom() - border);
        p.setPen(Qt::black);
        for (int i = 0; i < border; ++i)
            p.drawRoundedRect(r.adjusted(i, i, -i, -i), 2, 2);
        // While the button is down the label's area is 2 pixels wider, which moves centred text 1
        // to the right: 30 pixels of text in 80 start at 25, in 82 at 26. The top edge drops by 1
        // as well.
        QRect label = rect().adjusted(0, isDown() ? 1 : 0, isDown() ? 2 : 0, 0);
        QFontMetrics fm(dialogFont());
        QRect textArea(label.left(), label.top() + (label.height() - fm.height()) / 2, label.width(), fm.height());
        drawMnemonicText(p, textArea, window->templateText, Qt::AlignHCenter);
        if (hasFocus()) {
            QPen dots(Qt::black, 1, Qt::DotLine);
            p.setPen(dots);
            QString shown = withoutMnemonic(window->templateText);
            int w = fm.horizontalAdvance(shown) + 4;
            p.drawRect(QRect(label.left() + (label.width() - w) / 2, textArea.top(), w - 1, fm.height() - 1));
        }
    }

private:
    Window* window;
    bool isDefault;
};

// A radio button whose group is found from the dialog's list of controls and their WS_GROUP
// styles, not from Qt's parent widget.
class RadioControl : public QRadioButton {
public:
    explicit RadioControl(Window* w) : window(w) {
        // Qt would treat all radio buttons under one parent as a single group, and every control
        // here has the dialog's widget as parent. With this off, a click on a checked button
        // unchecks it, until CheckRadioButtonInGroup checks it again.
        setAutoExclusive(false);
        setText(fromAnsi(w->templateText));
        connect(this, &QAbstractButton::clicked, this, [this] {
            // An automatic radio button checks itself and clears the others of its group.
            CheckRadioButtonInGroup();
            // Sent after the group is settled, so the dialog procedure sees the final checks.
            sendCommand(window, 0);
        });
    }

protected:
    // A Windows 3.0 radio button: a black circle on white, a black dot when checked, the label
    // with its mnemonic, and a dotted rectangle around the label while it has the focus.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), faceColor());
        p.setRenderHint(QPainter::Antialiasing);
        QFontMetrics fm(dialogFont());
        int diameter = std::min(12, height() - 1);
        // The half pixel puts the antialiased one-pixel outline on whole pixels. A diameter of 12
        // gives an outline from 0.5 to 11.5, covering pixels 0 to 11, and a dot 5 across.
        QRectF circle(0.5, (height() - diameter) / 2 + 0.5, diameter - 1, diameter - 1);
        p.setPen(QPen(isDown() ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black), 1));
        p.setBrush(Qt::white);
        p.drawEllipse(circle);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(circle.adjusted(3, 3, -3, -3));
        }
        p.setRenderHint(QPainter::Antialiasing, false);
        QRect label(diameter + 4, (height() - fm.height()) / 2, width() - diameter - 4, fm.height());
        drawMnemonicText(p, label, window->templateText, Qt::AlignLeft);
        if (hasFocus()) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            int w = fm.horizontalAdvance(withoutMnemonic(window->templateText)) + 2;
            p.drawRect(QRect(label.left() - 1, label.top(), w, fm.height() - 1));
        }
    }

private:
    // With radio buttons A (WS_GROUP), B, C, D (WS_GROUP), E in that order, a click on C walks
    // back to A, then forward over A, B and C, and stops at D. This relies on the order of
    // `controls`; a control of another kind also ends the group.
    void CheckRadioButtonInGroup() {
        Window* d = window->dialog;
        auto& cs = d->controls;
        auto self = std::find_if(cs.begin(), cs.end(), [&](const auto& c) { return c.get() == window; });
        auto first = self;
        while (first != cs.begin() && (*first)->kind == ControlKind::RadioButton && !((*first)->style & WS_GROUP) &&
               (*(first - 1))->kind == ControlKind::RadioButton)
            --first;
        for (auto it = first; it != cs.end() && (*it)->kind == ControlKind::RadioButton; ++it) {
            // The first button usually carries WS_GROUP itself, so the style ends the walk only on
            // a later one.
            if (it != first && ((*it)->style & WS_GROUP))
                break;
            // setChecked does not emit clicked, so the other buttons send no command and this
            // function is not entered again.
            static_cast<QAbstractButton*>((*it)->widget)->setChecked(it->get() == window);
        }
    }
    Window* window;
};

} // namespace

// `out` owns the Window, while the widget belongs to its Qt parent and keeps a bare pointer to the
// Window, which must therefore stay alive as long as the widget can get events. w->widget is set
// last, so nothing that runs earlier may rely on it.
void createControl(Window* dialog, const ControlTemplate& t, std::unique_ptr<Window>& out) {
    out = std::make_unique<Window>();
    Window* w = out.get();
    w->dialog = dialog;
    w->id = t.id;
    w->kind = t.kind;
    w->style = t.style;
    w->templateText = t.text;
    QWidget* widget = nullptr;
    switch (t.kind) {
    case ControlKind::Edit:
        widget = new EditControl(w);
        break;
    case ControlKind::ListBox:
        widget = new ListControl(w);
        break;
    case ControlKind::Static:
    case ControlKind::BlackRect:
    case ControlKind::BlackFrame:
    case ControlKind::Icon:
        widget = new StaticControl(w);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::GroupBox:
        widget = new GroupBoxControl(w);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
    case ControlKind::OwnerDrawButton:
        widget = new OwnerDrawButton(w);
        break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
        widget = new PushButtonControl(w, t.kind == ControlKind::DefPushButton);
        break;
    case ControlKind::RadioButton:
        widget = new RadioControl(w);
        break;
    }
    widget->setParent(dialog->widget);
    widget->setPalette(windows30Palette());
    widget->setAutoFillBackground(false);
    widget->setFont(dialogFont());
    double scale = screenScale();
    int x = dialogUnitsToPixelsX(t.x, scale), y = dialogUnitsToPixelsY(t.y, scale);
    int width = dialogUnitsToPixelsX(t.width, scale), height = dialogUnitsToPixelsY(t.height, scale);
    if (t.kind == ControlKind::Icon) {
        // The icon static sizes itself to hold a 32 x 32 icon, as Windows does.
        width = std::max(width, int(32 * scale));
        // At a scale of 1.5 the minimum is 48 x 48 pixels; a larger size from the template is
        // kept.
        height = std::max(height, int(32 * scale));
        w->surface.resize(width, height, 0x00FFFFFF);
        w->surface.changed = [widget] { widget->update(); };
        // The template text names the icon. If none is found the surface stays white, ready for
        // the program to draw into.
        if (HICON icon = LoadIcon(nullptr, t.text.c_str())) {
            HDC dc = CreateSurfaceDC(&w->surface, 0, 0);
            DrawIcon(dc, 0, 0, icon);
            ReleaseSurfaceDC(dc);
        }
    }
    // StrongFocus takes the focus by Tab and by click, ClickFocus by click alone. List boxes are
    // left out and keep the policy from their constructor.
    if (t.kind == ControlKind::OwnerDrawButton || t.kind == ControlKind::PushButton ||
        t.kind == ControlKind::DefPushButton || t.kind == ControlKind::RadioButton || t.kind == ControlKind::Edit)
        widget->setFocusPolicy((t.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    widget->setGeometry(x, y, width, height);
    widget->setProperty("glyphwellId", t.id);
    // setParent leaves a widget hidden, and a child added to a window already on screen does not
    // appear by itself.
    widget->show();
    w->widget = widget;
}

// Replaces the whole content and leaves nothing selected. `list` must be a ListBox control, since
// the cast is unchecked. No LBN_SELCHANGE results, because ListControl notifies from its mouse and
// key handlers alone.
void listReset(Window* list, const std::vector<std::string>& entries) {
    auto* widget = static_cast<ListControl*>(list->widget);
    std::vector<std::string> sorted = entries;
    // Sorting works on a copy, in the program's own byte strings before conversion, and entries
    // that compare equal keep the order they came in.
    if (list->style & LBS_SORT)
        std::stable_sort(sorted.begin(), sorted.end(), entryLess);
    QStringList items;
    items.reserve(qsizetype(sorted.size()));
    for (const std::string& e : sorted)
        items.push_back(fromAnsi(e));
    // Handing over the complete list resets the model once, instead of updating the view for each
    // row.
    widget->strings.setStringList(items);
    widget->setCurrentIndex(QModelIndex());
    widget->selectionModel()->clear();
}

// A current row that is not selected counts as no selection. `any` must not be null; it tells an
// empty entry from no selection, as both return an empty string.
std::string listSelection(Window* list, bool* any) {
    auto* widget = static_cast<ListControl*>(list->widget);
    QModelIndex current = widget->currentIndex();
    *any = current.isValid() && widget->selectionModel()->isSelected(current);
    return *any ? toAnsi(current.data().toString()) : std::string();
}

QListView* listView(Window* list) { return static_cast<ListControl*>(list->widget); }

} // namespace qtwin
