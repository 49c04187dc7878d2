// The message box: white face, black frame, our own picture for its icon style, the text, and
// OK centred; Enter, Escape, Space, a click on OK and the window's close button answer it. A box
// that asks shows Yes and No: Enter, Space and Y say yes; N, Escape and the close button say no.
#include "qt_message_box.h"

#include "dialog_input.h"
#include "qt_accessible.h"
#include "qt_backend.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace qtwin {

namespace {

constexpr UINT kIconStyleMask = 0xF0;
constexpr UINT kIconStop = 0x10; // MB_ICONHAND

const IconResource* pictureOf(UINT style) {
    switch (style & kIconStyleMask) {
    case kIconStop:
        return LoadIcon(glyphwellModule(), "stop");
    case MB_ICONQUESTION:
        return LoadIcon(glyphwellModule(), "question");
    case MB_ICONEXCLAMATION:
        return LoadIcon(glyphwellModule(), "exclamation");
    default:
        return nullptr;
    }
}

} // namespace

MessageBoxDialog::MessageBoxDialog(QWidget* owner, const QString& text, const QString& caption, UINT style)
    : QDialog(owner), message(text), boxStyle(style), picture(pictureOf(style)),
      layout(layOutMessageBox(text, picture != nullptr, (style & 0x0F) == kMessageBoxYesNo)) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(dialogFont());
    setPalette(windows30Palette());
    setFixedSize(layout.size);
    // Centred on the screen, as Windows places a message box.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void MessageBoxDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMessageBox(p, layout, message, picture, okDown, noDown);
}

void MessageBoxDialog::press(bool down) {
    if (okDown != down) {
        okDown = down;
        update(layout.button);
    }
}

void MessageBoxDialog::pressNo(bool down) {
    if (noDown != down) {
        noDown = down;
        update(layout.no);
    }
}

void MessageBoxDialog::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        answer();
        break;
    case Qt::Key_Escape:
        done(declined());
        break;
    case Qt::Key_Y:
    case Qt::Key_N:
        if (yesNo())
            done(e->key() == Qt::Key_Y ? kAnswerYes : kAnswerNo);
        break;
    case Qt::Key_Space:
        if (!e->isAutoRepeat())
            press(true);
        break;
    default:
        break;
    }
}

void MessageBoxDialog::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && okDown && !tracking)
        answer();
}

void MessageBoxDialog::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    if (layout.button.contains(e->position().toPoint())) {
        tracking = true;
        press(true);
    } else if (layout.no.contains(e->position().toPoint())) {
        trackingNo = true;
        pressNo(true);
    }
}

// Held down only while the pointer is on it; let go elsewhere, nothing happens.
void MessageBoxDialog::mouseMoveEvent(QMouseEvent* e) {
    if (tracking)
        press(layout.button.contains(e->position().toPoint()));
    if (trackingNo)
        pressNo(layout.no.contains(e->position().toPoint()));
}

void MessageBoxDialog::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !(tracking || trackingNo))
        return;
    const bool yes = tracking && okDown, no = trackingNo && noDown;
    tracking = trackingNo = false;
    press(false);
    pressNo(false);
    if (yes)
        answer();
    else if (no)
        answerNo();
}

void MessageBoxDialog::closeEvent(QCloseEvent* e) {
    e->accept();
    done(declined());
}

void MessageBoxDialog::reject() { done(declined()); }

// OK has the keyboard whenever the box does: a screen reader hears so when the box comes up.
bool MessageBoxDialog::event(QEvent* e) {
    bool taken = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        accessibleFocusOnOk(this);
    return taken;
}

int runMessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT style) {
    MessageBoxDialog box(owner, fromAnsi(text), fromAnsi(caption), style);
    const int answer = box.exec();
    return answer == kAnswerYes || answer == kAnswerNo ? answer : IDOK;
}

} // namespace qtwin
