// Driving a dialog that another dialog opens (Save Icon As from the browser, Setup and About
// from its system menu): the script runs once the new modal dialog's loop is up.
#pragma once

#include "dialog_driver.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace drive {

// While it lives, runs `script` on the next dialog that opens over `owner`, once its loop is up;
// do what opens it after making this. A script that leaves that dialog open fails the test and
// ends it.
class NextDialog {
public:
    NextDialog(HWND owner, std::function<void(HWND)> script) {
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [this, owner, script] {
            Window* top = qtwin::windowOf(QApplication::activeModalWidget());
            if (!top || !top->isDialog || top == owner || !top->running || top->ended)
                return;
            poll.stop();
            script(top);
            done = true;
            if (!top->ended) {
                ADD_FAILURE() << "the script left the dialog open";
                EndDialog(top, -99);
            }
        });
        poll.start();
    }
    bool ran() const { return done; }

private:
    QTimer poll;
    bool done = false;
};

// Right-clicks the background of `dialog` and clicks the entry `entry` of the system menu that
// opens; false when no menu opened or it had no such entry.
inline bool chooseFromSystemMenu(HWND dialog, const QString& entry) {
    bool chosen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, entry, &chosen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        menu->close();
    });
    poll.start();
    QTest::mouseClick(qtwin::widgetOf(dialog), Qt::RightButton, {}, QPoint(2, 2));
    return chosen;
}

} // namespace drive
