// The screen capture driven by mouse events and keys on its full-screen window, over a known
// picture as the screen: the rubber band, the state table, and what reaches the clipboard and the icon.
#include "exchange_fixture.h"

#include "qt_test_hooks.h"
#include "resource_objects.h"
#include "control_ids.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTest>

#include <functional>
#include <utility>

namespace {

// The screen: table colours that differ from each pixel to the next in both directions.
QImage screenPicture() {
    QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, rgbOf(ColorTable[(x / 3 + (y / 5) * 7) % 16]));
    return picture;
}

QWidget* overlay() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("Screen capture"))
            return w;
    return nullptr;
}

QImage shownOnScreen() { return overlay()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The capture windows draw the crosshair themselves, over a blank pointer of the window system's.
bool crosshairShown() {
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::BlankCursor && captureCursorForTests() == hCrossCursor;
}

// Real mouse events on the capture window, at screen points.
class Mouse {
public:
    void press(QPoint at) {
        QTest::mousePress(overlay(), Qt::LeftButton, {}, overlay()->mapFromGlobal(at));
        held = true;
    }
    void moveTo(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(overlay()->mapFromGlobal(at)), QPointF(at), Qt::NoButton,
                      held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(overlay(), &e);
    }
    void release(QPoint at) {
        QTest::mouseRelease(overlay(), Qt::LeftButton, {}, overlay()->mapFromGlobal(at));
        held = false;
    }

private:
    bool held = false;
};

QImage clipboardImage() { return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32); }

// The rectangle whose pixels differ between two pictures, each of them inverted; empty if any is not.
QRect invertedArea(const QImage& before, const QImage& after) {
    QRect area;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (a == b)
                continue;
            if ((a ^ b) != 0x00FFFFFF)
                return QRect(-1, -1, 0, 0);
            area |= QRect(x, y, 1, 1);
        }
    if (!area.isEmpty())
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (before.pixel(x, y) == after.pixel(x, y))
                    return QRect(-1, -1, 0, 0); // not a full rectangle
    return area;
}

class Capture : public ExchangeTest {
protected:
    QImage screen; // of table colours: made once the table is filled
    Mouse mouse;

    void SetUp() override {
        ExchangeTest::SetUp();
        screen = screenPicture();
        setScreenImageForTests(screen);
        drawCaptureCursorForTests(false); // the band alone, but where a test looks at the cursor
    }
    void TearDown() override {
        drawCaptureCursorForTests(true);
        setScreenImageForTests(QImage());
        ExchangeTest::TearDown();
    }

    // Cut, and the capture window up and holding the pointer.
    void cut(HWND d) {
        drive::click(d, kCutButtonId);
        ASSERT_TRUE(drive::waitFor([] { return overlay() && QWidget::mouseGrabber() == overlay(); }));
        EXPECT_TRUE(crosshairShown());
    }
    void expectModeEnded() {
        EXPECT_TRUE(drive::waitFor([] { return !overlay(); })) << "the capture window is still up";
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the pointer is still grabbed";
        EXPECT_FALSE(crosshairShown());
        EXPECT_EQ(captureState.armed, 0);
        EXPECT_EQ(captureState.dragging, 0);
    }
    // An icon shown and a text on the clipboard, which a capture that captures nothing leaves; the
    // preview as shown.
    QImage showWithTextOnClipboard(HWND d) {
        show(d, "c16.ico");
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        return preview(d, 32, 32);
    }
    void expectNothingCaptured(HWND d, const QImage& shownBefore) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
        EXPECT_EQ(preview(d, 32, 32), shownBefore);
    }
};

struct Drag {
    const char* name;
    QPoint anchor, end;
    bool mirrorX, mirrorY;
    const char* icon;
    int iconWidth, iconHeight, colours;
};

void PrintTo(const Drag& g, std::ostream* out) { *out << g.name; }

class Drags : public Capture, public testing::WithParamInterface<Drag> {};

// Every drag covers the 64 x 64 area at (40, 40), away from the dialog.
TEST_P(Drags, PutExactlyTheBandedAreaOnTheClipboardAndScaledIntoTheIcon) {
    const Drag& g = GetParam();
    const QRect area(40, 40, 64, 64);
    run([&](HWND d) {
        show(d, g.icon);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        cut(d);
        QImage frozen = shownOnScreen();
        EXPECT_EQ(frozen.copy(0, 0, 200, 150), screen.copy(0, 0, 200, 150)) << "the screen is shown as it was";

        mouse.press(g.anchor);
        EXPECT_EQ(shownOnScreen(), frozen) << "a band of no size inverts nothing";
        mouse.moveTo((g.anchor + g.end) / 2 + QPoint(7, -5));
        mouse.moveTo(g.end);
        EXPECT_EQ(invertedArea(frozen, shownOnScreen()), area) << "only the last band shows, inverted";
        mouse.release(g.end);
        expectModeEnded();

        QImage captured = clipboardImage();
        QImage expected = screen.copy(area).mirrored(g.mirrorX, g.mirrorY);
        ASSERT_EQ(captured.size(), area.size());
        EXPECT_EQ(captured, expected) << "the area without the band, turned as the drag went";

        QImage shown = preview(d, g.iconWidth, g.iconHeight);
        int wrong = 0;
        for (int y = 0; y < g.iconHeight; ++y)
            for (int x = 0; x < g.iconWidth; ++x) {
                COLORREF c = colorRefOf(expected.pixel(x * 64 / g.iconWidth, y * 64 / g.iconHeight));
                wrong += colorRefOf(shown.pixel(x, y)) != shownAs(c, g.colours);
            }
        EXPECT_EQ(wrong, 0) << "the icon shows the area scaled to its size";
        drive::click(d, kCancelId);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Directions, Drags,
    testing::Values(Drag{"DownRight", {40, 40}, {104, 104}, false, false, "c16.ico", 32, 32, 16},
                    Drag{"UpLeftTurnsByHalfATurn", {104, 104}, {40, 40}, true, true, "c16.ico", 32, 32, 16},
                    Drag{"DownLeftMirrorsLeftToRight", {104, 40}, {40, 104}, true, false, "c16.ico", 32, 32, 16},
                    Drag{"UpRightMirrorsTopToBottom", {40, 104}, {104, 40}, false, true, "c16.ico", 32, 32, 16},
                    Drag{"DownRightInto32x16", {40, 40}, {104, 104}, false, false, "m2.icn", 32, 16, 2}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Capture, AZeroSizeEndsTheModeAndCapturesNothing) {
    struct Case {
        const char* name;
        std::vector<QPoint> moves;
    };
    const std::vector<Case> cases = {
        {"click without a move", {}},
        {"last move on the anchor's row", {{90, 90}, {104, 40}}},
        {"last move on the anchor's column", {{90, 90}, {40, 104}}},
        {"back to the anchor", {{90, 90}, {40, 40}}},
    };
    run([&](HWND d) {
        QImage shownBefore = showWithTextOnClipboard(d);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            cut(d);
            QImage frozen = shownOnScreen();
            mouse.press({40, 40});
            for (QPoint p : c.moves)
                mouse.moveTo(p);
            EXPECT_EQ(shownOnScreen(), frozen) << "a band of no width or height inverts nothing";
            mouse.release({120, 130}); // the release's own point is not used
            expectModeEnded();
            expectNothingCaptured(d, shownBefore);
        }
        drive::click(d, kCancelId);
    });
}

TEST_F(Capture, TheSizeIsTheLastMovesNotTheRelease) {
    run([&](HWND d) {
        show(d, "c16.ico");
        cut(d);
        mouse.press({40, 40});
        mouse.moveTo({104, 72});
        mouse.release({300, 300});
        expectModeEnded();
        EXPECT_EQ(clipboardImage(), screen.copy(40, 40, 64, 32));
        drive::click(d, kCancelId);
    });
}

TEST_F(Capture, OnlyADragEndsTheMode) {
    run([&](HWND d) {
        QImage shownBefore = showWithTextOnClipboard(d);

        // Idle: the dialog's own mouse messages do nothing.
        QTest::mousePress(qtwin::widgetOf(d), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(qtwin::widgetOf(d), Qt::LeftButton, {}, QPoint(60, 60));
        EXPECT_EQ(captureState.dragging, 0);
        EXPECT_EQ(captureState.armed, 0);

        cut(d);
        QWidget* first = overlay();
        drive::click(d, kCutButtonId); // a second Cut does nothing
        EXPECT_EQ(overlay(), first);
        EXPECT_EQ(captureState.armed, 1);

        // Armed: a release alone keeps the mode, and every move brings the crosshair back.
        mouse.release({50, 50});
        EXPECT_EQ(overlay(), first);
        EXPECT_EQ(QWidget::mouseGrabber(), first);
        EXPECT_EQ(captureState.armed, 1);
        QApplication::restoreOverrideCursor();
        ASSERT_FALSE(crosshairShown());
        mouse.moveTo({60, 60});
        EXPECT_TRUE(crosshairShown());
        expectNothingCaptured(d, shownBefore);

        // Dragging: a second press keeps the first anchor.
        mouse.press({40, 40});
        mouse.moveTo({80, 70});
        mouse.press({80, 70});
        mouse.moveTo({104, 104});
        EXPECT_EQ(captureState.anchorX, qtwin::widgetOf(d)->mapFromGlobal(QPoint(40, 40)).x()) << "in client coordinates";
        mouse.release({104, 104});
        expectModeEnded();
        EXPECT_EQ(clipboardImage(), screen.copy(40, 40, 64, 64)) << "the capture replaced the text";
        drive::click(d, kCancelId);
    });
}

TEST_F(Capture, AnAreaOverTheDialogIsCapturedAsItLooksWithoutTheBand) {
    run([&](HWND d) {
        show(d, "c16.ico");
        // The dialog as it looks while it is the active window, as it is again once the capture ends.
        QImage looks = screen;
        {
            QPainter p(&looks);
            p.drawPixmap(qtwin::widgetOf(d)->geometry().topLeft(), qtwin::widgetOf(d)->grab());
        }
        cut(d);
        QPoint corner = qtwin::widgetOf(d)->mapToGlobal(QPoint(0, 0));
        QRect area(corner - QPoint(30, 20), QSize(230, 90)); // the preview and the frame's top left
        mouse.press(area.bottomRight() + QPoint(1, 1));
        mouse.moveTo(area.topLeft());
        mouse.release(area.topLeft());
        expectModeEnded();
        EXPECT_EQ(clipboardImage(), inDisplayColours(looks.copy(area).mirrored(true, true)))
            << "the screen's colours as the display's nearest";
        drive::click(d, kCancelId);
    });
}

TEST_F(Capture, WhereTheScreenCannotBeReadCutEndsAndChangesNothing) {
    setScreenImageForTests(QImage()); // the offscreen platform has no screen to read, nor a portal
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1); // read at the first use
    run([&](HWND d) {
        QImage shownBefore = showWithTextOnClipboard(d);
        MessageBoxAnswerer answers;
        drive::click(d, kCutButtonId);
        ASSERT_EQ(answers.seen.size(), 1u) << "the user is told why";
        EXPECT_EQ(answers.seen[0].title, "Glyphwell");
        EXPECT_EQ(answers.seen[0].icon, int(MB_ICONEXCLAMATION));
        EXPECT_NE(answers.seen[0].text.find("did not give Glyphwell the screen"), std::string::npos);
        EXPECT_NE(answers.seen[0].text.find("xdg-desktop-portal"), std::string::npos);
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_TRUE(drive::waitFor([] { return captureState.armed == 0; })) << "the mode ends";
        EXPECT_FALSE(crosshairShown());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        expectNothingCaptured(d, shownBefore);

        // Nor does a later drag on the dialog capture anything.
        QTest::mousePress(qtwin::widgetOf(d), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(qtwin::widgetOf(d), QPoint(60, 60));
        QTest::mouseRelease(qtwin::widgetOf(d), Qt::LeftButton, {}, QPoint(60, 60));
        expectNothingCaptured(d, shownBefore);
        drive::click(d, kCancelId);
    });
}

// Keys on the capture window, as a keyboard user gives them.
void press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (int i = 0; i < times; ++i)
        QTest::keyClick(overlay(), key, modifiers);
}

// Alt+T arms the capture; the arrows move the pointer by one pixel, by ten with Shift; Space or
// Enter press and release the button where the pointer is.
TEST_F(Capture, TheKeysMoveThePointerAndPressAndReleaseTheButton) {
    for (Qt::Key button : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(button == Qt::Key_Space ? "Space" : "Enter");
        run([&](HWND d) {
            show(d, "c16.ico");
            QCursor::setPos(29, 35);
            drive::key(d, kNameEditId, Qt::Key_T, Qt::AltModifier);
            ASSERT_TRUE(drive::waitFor([] { return overlay() != nullptr; }));
            QImage frozen = shownOnScreen();
            press(Qt::Key_Right, 1, Qt::ShiftModifier);
            press(Qt::Key_Right);
            press(Qt::Key_Down, 5);
            EXPECT_EQ(QCursor::pos(), QPoint(40, 40));
            press(button);
            press(Qt::Key_Right, 6, Qt::ShiftModifier);
            press(Qt::Key_Right, 4);
            press(Qt::Key_Down, 7, Qt::ShiftModifier);
            press(Qt::Key_Up, 6);
            press(Qt::Key_Left, 1, Qt::ShiftModifier);
            press(Qt::Key_Right, 10);
            EXPECT_EQ(QCursor::pos(), QPoint(104, 104));
            EXPECT_EQ(invertedArea(frozen, shownOnScreen()), QRect(40, 40, 64, 64)) << "the band follows the keys";
            press(button);
            expectModeEnded();
            EXPECT_EQ(clipboardImage(), screen.copy(40, 40, 64, 64));
            drive::click(d, kCancelId);
        });
    }
}

// What the screen shows with `cursor` at `at` over `bare`, as Windows puts a cursor on the screen:
// (screen AND a) XOR x, so that its inverting pixels show on any colour.
QImage withCursorAt(QImage bare, const CursorResource& cursor, QPoint at) {
    for (int y = 0; y < cursor.height; ++y)
        for (int x = 0; x < cursor.width; ++x) {
            const QPoint p = at - QPoint(cursor.hotX, cursor.hotY) + QPoint(x, y);
            if (!bare.rect().contains(p))
                continue;
            const std::size_t i = std::size_t(y) * std::size_t(cursor.width) + std::size_t(x);
            const bool a = cursor.andMask[i], xr = cursor.xorMask[i];
            if (!a)
                bare.setPixel(p, xr ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            else if (xr)
                bare.setPixel(p, bare.pixel(p) ^ 0x00FFFFFF);
        }
    return bare;
}

// The crosshair is the capture window's own drawing, where the mouse or the keys put it (a
// Wayland desktop moves no pointer for a program), inverting what is under it; the window
// system's pointer is blank over it meanwhile.
TEST_F(Capture, TheCrosshairIsDrawnWhereTheMouseOrTheKeysPutItInvertingTheScreen) {
    run([&](HWND d) {
        show(d, "c16.ico");
        QCursor::setPos(29, 35);
        drive::key(d, kNameEditId, Qt::Key_T, Qt::AltModifier);
        ASSERT_TRUE(drive::waitFor([] { return overlay() != nullptr; }));
        ASSERT_TRUE(crosshairShown());
        const auto shownWithAndWithout = [] {
            drawCaptureCursorForTests(true);
            QImage with = shownOnScreen();
            drawCaptureCursorForTests(false);
            QImage without = shownOnScreen();
            drawCaptureCursorForTests(true);
            return std::pair{with, without};
        };
        const struct {
            const char* name;
            std::function<void()> step;
            QPoint pointer;
        } steps[] = {
            {"where Cut began", [] {}, QPoint(29, 35)},
            {"moved by the keys", [] { press(Qt::Key_Right, 2, Qt::ShiftModifier); press(Qt::Key_Down, 3); },
             QPoint(49, 38)},
            {"the band begun and moved by the keys", [] { press(Qt::Key_Space); press(Qt::Key_Down, 4, Qt::ShiftModifier); },
             QPoint(49, 78)},
            {"moved by the mouse", [this] { mouse.moveTo(QPoint(150, 60)); }, QPoint(150, 60)},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.step();
            auto [with, without] = shownWithAndWithout();
            EXPECT_EQ(with, withCursorAt(without, *hCrossCursor, step.pointer));
            EXPECT_NE(with, without) << "the crosshair shows";
        }
        press(Qt::Key_Escape);
        expectModeEnded();
        drive::click(d, kCancelId);
    });
}

// Escape, or Alt+F4, ends the capture as if Cut had not been pressed: the pointer where it was,
// no grab, the clipboard and the icon as they were, and the keys back with the browser.
TEST_F(Capture, EscapeOrAltF4EndsTheCaptureChangingNothing) {
    struct Case {
        const char* name;
        std::function<void(Mouse&)> before; // what the user did before the key
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
    };
    const std::vector<Case> cases = {
        {"Escape at once", [](Mouse&) {}, Qt::NoModifier, Qt::Key_Escape},
        {"Escape after moves", [](Mouse&) { press(Qt::Key_Right, 3, Qt::ShiftModifier); }, Qt::NoModifier, Qt::Key_Escape},
        {"Escape with a band by keys",
         [](Mouse&) {
             press(Qt::Key_Space);
             press(Qt::Key_Down, 4, Qt::ShiftModifier);
             press(Qt::Key_Right, 5, Qt::ShiftModifier);
         },
         Qt::NoModifier, Qt::Key_Escape},
        {"Escape with a band by the mouse",
         [](Mouse& m) {
             m.press({40, 40});
             m.moveTo({90, 80});
         },
         Qt::NoModifier, Qt::Key_Escape},
        {"Alt+F4 with a band by keys",
         [](Mouse&) {
             press(Qt::Key_Return);
             press(Qt::Key_Down, 4, Qt::ShiftModifier);
         },
         Qt::AltModifier, Qt::Key_F4},
    };
    run([&](HWND d) {
        QImage shownBefore = showWithTextOnClipboard(d);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QCursor::setPos(60, 50);
            drive::key(d, kNameEditId, Qt::Key_T, Qt::AltModifier);
            ASSERT_TRUE(drive::waitFor([] { return overlay() != nullptr; }));
            c.before(mouse);
            press(c.key, 1, c.modifiers);
            expectModeEnded();
            expectNothingCaptured(d, shownBefore);
            EXPECT_EQ(QCursor::pos(), QPoint(60, 50)) << "the pointer is back where it was";
            EXPECT_FALSE(d->ended) << "the browser stays";
            QTest::keyClick(qtwin::widgetOf(d)->focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(qtwin::windowOf(qtwin::widgetOf(d)->focusWidget())->id, kSaveButtonId) << "Tab from Cut works again";
        }
        drive::click(d, kCancelId);
    });
}

} // namespace
