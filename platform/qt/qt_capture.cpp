// The mouse capture as region-grab tools do it: the screen frozen into an image, shown in a
// frameless full-screen window on top that takes every mouse event for the capturing dialog.
// The display DC draws into that image, and the dialog's DC reads from it.
#include "qt_capture.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

constexpr WPARAM kLeftButtonHeld = 0x0001; // MK_LBUTTON

QImage testScreen;

LPARAM pointParam(QPoint p) { return MAKELONG(WORD(std::int16_t(p.x())), WORD(std::int16_t(p.y()))); }

class CaptureOverlay;

struct Capture {
    Window* window = nullptr; // the capturing dialog
    bool holding = false;
    Surface frozen;    // the screen as it was when the capture began, rubber band and all
    QPoint origin;     // the frozen image's top left on the screen
    int generation = 0;
    QPointer<CaptureOverlay> overlay;
    QMetaObject::Connection windowGone;
} capture;

class CaptureOverlay : public QWidget {
public:
    CaptureOverlay()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint) {
        setWindowTitle(QStringLiteral("Screen capture"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        // Above the modal browser, and the only window that takes input meanwhile.
        setWindowModality(Qt::ApplicationModal);
    }
    ~CaptureOverlay() override { releaseGrab(); }

    void releaseGrab() {
        if (grabbed)
            releaseMouse();
        grabbed = false;
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        QRect r = e->rect() & QRect(0, 0, capture.frozen.width, capture.frozen.height);
        if (!r.isEmpty()) {
            QImage part(r.size(), QImage::Format_RGB32);
            for (int y = 0; y < r.height(); ++y) {
                auto* out = reinterpret_cast<QRgb*>(part.scanLine(y));
                for (int x = 0; x < r.width(); ++x) {
                    COLORREF c = capture.frozen.at(r.x() + x, r.y() + y);
                    out[x] = qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
                }
            }
            p.drawImage(r.topLeft(), part);
        }
        // The pointer grab needs a window on the screen: the first paint means it is there.
        if (!grabbed && capture.holding) {
            grabMouse();
            grabbed = true;
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            deliver(WM_LBUTTONDOWN, kLeftButtonHeld, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        deliver(WM_MOUSEMOVE, (e->buttons() & Qt::LeftButton) ? kLeftButtonHeld : 0, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            deliver(WM_LBUTTONUP, 0, e);
    }

private:
    static void deliver(UINT message, WPARAM keys, QMouseEvent* e) {
        Window* w = capture.window;
        if (!capture.holding || !w || !w->dialog)
            return;
        QPoint client = w->widget->mapFromGlobal(e->globalPosition().toPoint());
        qtwin::sendMessage(w->dialog, message, keys, pointParam(client));
    }
    bool grabbed = false;
};

bool onWayland(QScreen* screen) {
    // Under XWayland, X11 sees only its own clients' windows.
    return screen->name().startsWith(QLatin1String("XWAYLAND"));
}

QImage composedTestScreen(const QRect& geometry) {
    QImage shot = testScreen.convertToFormat(QImage::Format_RGB32);
    QPainter p(&shot);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !dynamic_cast<CaptureOverlay*>(w))
            p.drawPixmap(w->geometry().topLeft() - geometry.topLeft(), w->grab());
    return shot;
}

// The screen's pixels as they are now; false where they cannot be read.
bool freezeScreen(Surface& frozen, QPoint& origin) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    QRect geometry = screen->geometry();
    QImage shot;
    if (!testScreen.isNull())
        shot = composedTestScreen(geometry);
    else if (QGuiApplication::platformName() == QLatin1String("xcb") && !onWayland(screen))
        shot = screen->grabWindow(0).toImage();
    if (shot.isNull())
        return false;
    // Client coordinates are the screen's logical pixels.
    if (shot.size() != geometry.size())
        shot = shot.scaled(geometry.size());
    shot = shot.convertToFormat(QImage::Format_RGB32);
    frozen.resize(shot.width(), shot.height());
    frozen.trueColor = true; // the real screen; what is blitted from it into a bitmap is mapped
    for (int y = 0; y < shot.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        COLORREF* out = frozen.pixels.data() + std::size_t(y) * std::size_t(frozen.width);
        for (int x = 0; x < shot.width(); ++x)
            out[x] = RGB(BYTE(qRed(in[x])), BYTE(qGreen(in[x])), BYTE(qBlue(in[x])));
    }
    origin = geometry.topLeft();
    return true;
}

// The capture cannot run: its mode ends as a click without a move ends it, once the caller
// has finished starting it.
void endAsClick(Window* w) {
    QTimer::singleShot(0, w->widget, [w] {
        LPARAM at = pointParam(w->widget->mapFromGlobal(QCursor::pos()));
        qtwin::sendMessage(w->dialog, WM_LBUTTONDOWN, kLeftButtonHeld, at);
        qtwin::sendMessage(w->dialog, WM_LBUTTONUP, 0, at);
    });
}

} // namespace

namespace qtwin {

HDC frozenScreenDC(Window* dialog) {
    if (!dialog || dialog != capture.window || capture.frozen.pixels.empty())
        return nullptr;
    QPoint client = dialog->widget->mapToGlobal(QPoint(0, 0)) - capture.origin;
    return CreateSurfaceDC(&capture.frozen, client.x(), client.y());
}

} // namespace qtwin

void setScreenImageForTests(const QImage& screen) { testScreen = screen; }

HWND SetCapture(HWND window) {
    HWND previous = capture.holding ? capture.window : nullptr;
    if (!window || !window->dialog)
        return previous;
    if (capture.holding) {
        capture.window = window;
        return previous;
    }
    Surface frozen;
    QPoint origin;
    if (!freezeScreen(frozen, origin)) {
        MessageBeep(0);
        endAsClick(window);
        return previous;
    }
    ++capture.generation;
    capture.window = window;
    capture.holding = true;
    capture.frozen = std::move(frozen);
    capture.origin = origin;
    capture.frozen.changed = [] {
        if (capture.overlay)
            capture.overlay->update();
    };
    capture.windowGone = QObject::connect(window->widget, &QObject::destroyed, [] {
        capture.window = nullptr;
        ReleaseCapture();
    });
    auto* overlay = new CaptureOverlay;
    capture.overlay = overlay;
    overlay->setGeometry(QRect(origin, QSize(capture.frozen.width, capture.frozen.height)));
    overlay->show();
    return previous;
}

void ReleaseCapture() {
    if (!capture.holding)
        return;
    capture.holding = false;
    QObject::disconnect(capture.windowGone);
    if (CaptureOverlay* overlay = capture.overlay) {
        overlay->releaseGrab();
        overlay->hide();
        overlay->deleteLater();
    }
    capture.overlay = nullptr;
    // Until this message is answered the frozen image is what the screen shows without the
    // overlay, so the dialog's DC still reads it; back in the event loop it is let go.
    int generation = capture.generation;
    QTimer::singleShot(0, [generation] {
        if (capture.generation == generation && !capture.holding) {
            capture.frozen = Surface();
            capture.window = nullptr;
        }
    });
}

void ClientToScreen(HWND window, POINT* point) {
    if (!window || !point)
        return;
    QPoint p = window->widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
}

HDC CreateDC(const char* driver, const char*, const char*, const void*) {
    if (!driver || std::strcmp(driver, "DISPLAY") != 0 || !capture.holding)
        return nullptr;
    return CreateSurfaceDC(&capture.frozen, -capture.origin.x(), -capture.origin.y());
}
