// The offscreen dialog driver and message box answerer.
#include "dialog_driver.h"

#include "qt_message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Keeping the timer in this struct lets the header declare the class without including QTimer.
struct MessageBoxAnswerer::Impl {
    QTimer timer;
};

// A modal box runs its own event loop inside the call that shows it, so a timer that keeps polling
// can still reach the box while that call blocks.
MessageBoxAnswerer::MessageBoxAnswerer(int key) : impl(new Impl) {
    QObject::connect(&impl->timer, &QTimer::timeout, [this, key] {
        auto* box = dynamic_cast<qtwin::MessageBoxDialog*>(QApplication::activeModalWidget());
        // The dialog under test is a modal widget too; it fails the cast and is left alone.
        if (!box || !box->isVisible())
            return;
        // Recorded before the key press, which may close the box. The mask keeps the icon bits:
        // MB_OK with MB_ICONQUESTION gives 0x20.
        seen.push_back({box->windowTitle().toStdString(), box->text().toStdString(), int(box->style() & 0xF0)});
        QTest::keyClick(box, box->yesNo() ? Qt::Key(key) : Qt::Key_Return);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    });
    impl->timer.start(5);
}

// The timer goes with `impl`, so the lambda cannot run on a destroyed answerer.
MessageBoxAnswerer::~MessageBoxAnswerer() { delete impl; }

int runDialog(const char* templateName, DLGPROC procedure, const std::function<void(HWND)>& script, HWND owner) {
    bool scripted = false;
    // Queued before DialogBox blocks, so it fires inside the dialog's own loop.
    QTimer::singleShot(0, [&] {
        HWND dialog = GetActiveWindow();
        if (!dialog) {
            ADD_FAILURE() << "the dialog did not open";
            return;
        }
        script(dialog);
        scripted = true;
        // DialogBox returns once the dialog is ended, so one left open would hang the whole run.
        if (!dialog->ended) {
            ADD_FAILURE() << "the script left the dialog open";
            EndDialog(dialog, -99);
        }
    });
    int result = DialogBox(nullptr, templateName, owner, procedure);
    EXPECT_TRUE(scripted);
    return result;
}

namespace drive {

QWidget* widget(HWND dialog, int id) {
    HWND w = GetDlgItem(dialog, id);
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w ? qtwin::widgetOf(w) : nullptr;
}

// The kind is checked before the static_cast; another kind of control gives a failure and null.
QListView* list(HWND dialog, int id) {
    HWND w = GetDlgItem(dialog, id);
    EXPECT_TRUE(w && w->kind == ControlKind::ListBox) << "no list " << id;
    return w && w->kind == ControlKind::ListBox ? static_cast<QListView*>(qtwin::widgetOf(w)) : nullptr;
}

void typeInto(HWND dialog, int id, const QString& text) {
    QWidget* w = widget(dialog, id);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); // what is there is replaced
    QTest::keyClicks(w, text);
}

void key(HWND dialog, int id, int qtKey, Qt::KeyboardModifiers modifiers) {
    QWidget* w = id ? widget(dialog, id) : qtwin::widgetOf(dialog);
    // QTest sends the key to exactly the widget it is given, so a focus proxy has to be followed
    // by hand.
    QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    QTest::keyClick(target, Qt::Key(qtKey), modifiers);
    // Enter and Escape post their command: it arrives once the key is answered, as in the
    // program's own loop, before the script goes on.
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter || qtKey == Qt::Key_Escape)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

static QModelIndex indexOf(QListView* l, const QString& entry) {
    // The -1 asks for every match, so a duplicate entry is reported too; the first one is then
    // used.
    QModelIndexList found = l->model()->match(l->model()->index(0, 0), Qt::DisplayRole, entry, -1,
                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
    EXPECT_EQ(found.size(), 1) << "entry " << entry.toStdString();
    if (found.isEmpty())
        return {};
    // An entry scrolled out of view has its rectangle outside the viewport, where a click would
    // miss it.
    l->scrollTo(found[0]);
    return found[0];
}

void clickEntry(HWND dialog, int listId, const QString& entry) {
    QListView* l = list(dialog, listId);
    if (QModelIndex index = indexOf(l, entry); index.isValid())
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(index).center());
}

void doubleClickEntry(HWND dialog, int listId, const QString& entry) {
    QListView* l = list(dialog, listId);
    if (QModelIndex index = indexOf(l, entry); index.isValid()) {
        QPoint at = l->visualRect(index).center();
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, at);
    }
}

void click(HWND dialog, int id) {
    QWidget* w = widget(dialog, id);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

std::vector<std::string> entries(HWND dialog, int listId) {
    std::vector<std::string> out;
    QListView* l = list(dialog, listId);
    // A missing list has already been reported by `list` and gives an empty result here.
    for (int i = 0; l && i < l->model()->rowCount(); ++i)
        out.push_back(l->model()->index(i, 0).data().toString().toStdString());
    return out;
}

std::string text(HWND dialog, int id) {
    char buffer[1024];
    GetDlgItemText(dialog, id, buffer, sizeof buffer);
    return buffer;
}

COLORREF shownPixel(HWND dialog, int id, int x, int y) {
    QImage shot = widget(dialog, id)->grab().toImage();
    QRgb c = shot.pixel(x, y);
    // QRgb holds red in the high colour byte and COLORREF in the low one: 0xFF0000 becomes
    // 0x0000FF.
    return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c)));
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        // The condition is tested before the clock, so one that already holds succeeds even with
        // `ms` at 0.
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace drive
