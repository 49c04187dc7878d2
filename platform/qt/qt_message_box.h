// The message box as Windows 3.0 draws it: a dialog of its own in the program's look, not the
// desktop's; tests find it among the open windows and answer it.
#pragma once

#include "qt_look.h"

#include <QDialog>

namespace qtwin {

// Yes and No instead of OK, for the backend's own questions (the program asks none): Windows'
// MB_YESNO, IDYES and IDNO.
constexpr UINT kMessageBoxYesNo = 0x0004;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

class MessageBoxDialog : public QDialog {
public:
    MessageBoxDialog(QWidget* owner, const QString& text, const QString& caption, UINT style);

    const QString& text() const { return message; }
    UINT style() const { return boxStyle; }
    const MessageBoxLayout& shape() const { return layout; }
    void answer() { done(yesNo() ? kAnswerYes : IDOK); } // OK (or Yes), as a click on it gives it
    void answerNo() { done(kAnswerNo); }
    bool yesNo() const { return !layout.no.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    void reject() override;

private:
    void press(bool down);
    void pressNo(bool down);
    int declined() const { return yesNo() ? kAnswerNo : IDOK; } // Escape and the close button

    QString message;
    UINT boxStyle;
    const IconResource* picture;
    MessageBoxLayout layout;
    bool okDown = false, noDown = false, tracking = false, trackingNo = false;
};

// Shows the box modally over `owner` (null: over no window) until the user answers it; IDOK, or
// with kMessageBoxYesNo kAnswerYes or kAnswerNo (Escape and closing it: No).
int runMessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT style);

} // namespace qtwin
