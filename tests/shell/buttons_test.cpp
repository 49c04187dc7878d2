// The browser's seven buttons on the screen: each shows its face pixel for pixel, the down face
// while the mouse holds it, the up face after release, after dragging off and on a full repaint,
// and a dotted focus mark inside the face while it has the focus.
#include "dialog_driver.h"

#include "face_pixels.h"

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

FacePixels shownAgainst(HWND dialog, int id, const char* name) {
    return facePixels(drive::widget(dialog, id)->grab().toImage(), QPoint(0, 0), name);
}

// How many pixels of the button's screen image differ from the face, the focus mark aside.
int pixelsDifferingFrom(HWND dialog, int id, const char* name) { return shownAgainst(dialog, id, name).stray; }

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

// Tab through every stop: the button area changes at each, only inside the button that has the
// focus and the one that had it, and a focused button shows a dotted rectangle inside its face.
TEST_F(ButtonsTest, TheFocusedButtonAloneShowsADottedRectangleInsideItsFace) {
    run([](HWND d) {
        QWidget* dialog = qtwin::widgetOf(d);
        QRect buttons;
        for (const ButtonCase& b : kButtons)
            buttons |= drive::widget(d, b.id)->geometry();
        auto buttonArea = [&] { return dialog->grab(buttons).toImage(); };
        auto focusedId = [&] { return qtwin::windowOf(dialog->focusWidget())->id; };
        ASSERT_EQ(focusedId(), kNameEditId);
        QImage before = buttonArea();
        int previous = kNameEditId;
        for (int stop = 0; stop < 9; ++stop) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            int now = focusedId();
            SCOPED_TRACE(now);
            QImage after = buttonArea();
            QRect allowed;
            for (int id : {previous, now})
                if (drive::widget(d, id)->geometry().intersects(buttons))
                    allowed |= drive::widget(d, id)->geometry().translated(-buttons.topLeft());
            int outside = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    outside += after.pixel(x, y) != before.pixel(x, y) && !allowed.contains(x, y);
            EXPECT_EQ(outside, 0) << "pixels changed outside the buttons that gained and lost the focus";
            EXPECT_EQ(after == before, allowed.isEmpty()) << "the button area changes with the focus of a button";
            for (const ButtonCase& b : kButtons) {
                FacePixels s = shownAgainst(d, b.id, b.up);
                EXPECT_EQ(s.stray, 0) << b.up;
                if (b.id != now) {
                    EXPECT_EQ(s.markPixels, 0) << b.up << " shows a focus mark without the focus";
                    continue;
                }
                // A rectangle round the label, every other pixel of it black.
                ASSERT_FALSE(s.mark.isEmpty()) << b.up << " shows no focus mark";
                EXPECT_GE(s.mark.width(), 40);
                EXPECT_GE(s.mark.height(), 12);
                // Dotted: at most every other pixel of the outline, fewer where the face is black.
                int outline = 2 * (s.mark.width() + s.mark.height()) - 4;
                EXPECT_LE(s.markPixels, outline / 2 + 2);
                EXPECT_GE(s.markPixels, outline / 3);
            }
            before = after;
            previous = now;
        }
        EXPECT_EQ(previous, kDrivesListId) << "the last stop is the Drives/Dir's list";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

} // namespace
