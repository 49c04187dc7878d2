// The browser's seven buttons on the screen: each shows its face pixel for pixel, the down face
// while the mouse holds it, the up face after release, after dragging off and on a full repaint.
#include "dialog_driver.h"

#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "dos_drives.h"
#include "icon_fixtures.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_state.h"
#include "control_ids.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

struct ButtonCase {
    int id;
    const char* up;
    const char* down;
};

const ButtonCase kButtons[] = {{kOkId, "editup", "editdn"},
                               {kDeleteButtonId, "delup", "deldn"},
                               {kCopyButtonId, "copyup", "copydn"},
                               {kPasteButtonId, "pasteup", "pastedn"},
                               {kCutButtonId, "cutup", "cutdn"},
                               {kSaveButtonId, "saveup", "savedn"},
                               {kCancelId, "exitup", "exitdn"}};

// How many pixels of the button's screen image differ from the face resource `name`.
int pixelsDifferingFrom(HWND dialog, int id, const char* name) {
    HBITMAP face = LoadBitmap(nullptr, name);
    const Surface* s = SurfaceOf(face);
    QImage shown = drive::widget(dialog, id)->grab().toImage();
    int differing = 0;
    if (!s || shown.width() != s->width || shown.height() != s->height) {
        differing = -1;
    } else {
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                COLORREF c = s->at(x, y);
                differing += shown.pixel(x, y) != qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int(c >> 16));
            }
    }
    DeleteObject(face);
    return differing;
}

class ButtonsTest : public testing::Test {
protected:
    TempFolder folder, config;
    std::filesystem::path saved = std::filesystem::current_path();
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        startProgramAfresh(folder.host);
    }
    void TearDown() override { endProgram(saved); }
    void run(const std::function<void(HWND)>& script) { runDialog("FselInput", BLD_VIEWICONSDLGPROC, script); }
};

TEST_F(ButtonsTest, EveryButtonIs67By23AndShowsItsUpFacePixelForPixel) {
    run([](HWND d) {
        for (const ButtonCase& b : kButtons) {
            QWidget* w = drive::widget(d, b.id);
            EXPECT_EQ(w->size(), QSize(67, 23)) << b.id;
            EXPECT_EQ(pixelsDifferingFrom(d, b.id, b.up), 0) << b.up;
        }
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(ButtonsTest, HoldingTheMouseShowsTheDownFaceUntilReleasedOrDraggedOff) {
    run([](HWND d) {
        for (const ButtonCase& b : kButtons) {
            if (b.id == 2)
                continue; // releasing on Exit would end the dialog
            QWidget* w = drive::widget(d, b.id);
            QPoint inside = w->rect().center(), outside(w->width() + 30, inside.y());
            QTest::mousePress(w, Qt::LeftButton, {}, inside);
            EXPECT_EQ(pixelsDifferingFrom(d, b.id, b.down), 0) << b.down << " while held";
            // A full repaint shows the up face even while held down.
            w->repaint();
            EXPECT_EQ(pixelsDifferingFrom(d, b.id, b.up), 0) << b.up << " after a full repaint";
            QMouseEvent offButton(QEvent::MouseMove, QPointF(outside), w->mapToGlobal(QPointF(outside)), Qt::NoButton,
                                  Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &offButton);
            EXPECT_EQ(pixelsDifferingFrom(d, b.id, b.up), 0) << b.up << " dragged off";
            QMouseEvent backOn(QEvent::MouseMove, QPointF(inside), w->mapToGlobal(QPointF(inside)), Qt::NoButton,
                               Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &backOn);
            EXPECT_EQ(pixelsDifferingFrom(d, b.id, b.down), 0) << b.down << " dragged back on";
            QTest::mouseRelease(w, Qt::LeftButton, {}, outside); // released off the button: no command
            EXPECT_EQ(pixelsDifferingFrom(d, b.id, b.up), 0) << b.up << " released";
        }
        QWidget* exitButton = drive::widget(d, kCancelId);
        QTest::mousePress(exitButton, Qt::LeftButton, {}, exitButton->rect().center());
        EXPECT_EQ(pixelsDifferingFrom(d, 2, "exitdn"), 0);
        QTest::mouseRelease(exitButton, Qt::LeftButton, {}, exitButton->rect().center());
        EXPECT_TRUE(d->ended) << "a click on Exit ends the browser";
    });
}

TEST_F(ButtonsTest, MovingTheFocusBetweenButtonsChangesNothingOnScreen) {
    run([](HWND d) {
        drive::widget(d, kOkId)->setFocus();
        QImage before = drive::widget(d, kOkId)->grab().toImage();
        QTest::keyClick(drive::widget(d, kOkId), Qt::Key_Tab);
        ASSERT_TRUE(drive::widget(d, kDeleteButtonId)->hasFocus() || qtwin::widgetOf(d)->focusWidget() == drive::widget(d, kDeleteButtonId));
        EXPECT_EQ(drive::widget(d, kOkId)->grab().toImage(), before);
        EXPECT_EQ(pixelsDifferingFrom(d, 402, "delup"), 0);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

} // namespace
