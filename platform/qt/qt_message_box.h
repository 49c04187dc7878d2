// The message box as Windows 3.0 draws it: a dialog of its own in the program's look, not the
// desktop's; tests find it among the open windows and answer it.
#pragma once

#include "qt_look.h"

#include <QDialog>

namespace qtwin {

class MessageBoxDialog : public QDialog {
public:
    MessageBoxDialog(QWidget* owner, const QString& text, const QString& caption, UINT style);

    const QString& text() const { return message; }
    UINT style() const { return boxStyle; }
    const MessageBoxLayout& shape() const { return layout; }
    void answer() { done(IDOK); } // OK, as a click on it gives it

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

    QString message;
    UINT boxStyle;
    const IconResource* picture;
    MessageBoxLayout layout;
    bool okDown = false, tracking = false;
};

// Shows the box modally over `owner` (null: over no window) until the user answers it; IDOK.
int runMessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT style);

} // namespace qtwin
