// The capture's side of the backend: the screen frozen into a surface, and a frameless
// full-screen window on top that shows it and hands every mouse event to the dialog manager.
#include "qt_backend.h"
#include "qt_test_hooks.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace {

QImage testScreen;

class CaptureOverlay : public QWidget {
public:
    explicit CaptureOverlay(Surface* screen)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint),
          frozen(screen) {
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
        QRect r = e->rect() & QRect(0, 0, frozen->width, frozen->height);
        if (!r.isEmpty()) {
            QImage part(r.size(), QImage::Format_RGB32);
            for (int y = 0; y < r.height(); ++y) {
                auto* out = reinterpret_cast<QRgb*>(part.scanLine(y));
                for (int x = 0; x < r.width(); ++x)
                    out[x] = qtwin::toQRgb(frozen->at(r.x() + x, r.y() + y));
            }
            p.drawImage(r.topLeft(), part);
        }
        // The pointer grab needs a window on the screen: the first paint means it is there.
        if (!grabbed) {
            grabMouse();
            grabbed = true;
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            deliver(user::Mouse::Down, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override { deliver(user::Mouse::Move, e); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            deliver(user::Mouse::Up, e);
    }

private:
    static void deliver(user::Mouse what, QMouseEvent* e) {
        QPoint at = e->globalPosition().toPoint();
        user::captureMouse(what, at.x(), at.y(), e->buttons() & Qt::LeftButton);
    }
    Surface* frozen;
    bool grabbed = false;
};

QPointer<CaptureOverlay> overlay;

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

} // namespace

namespace qtwin {

// The screen's pixels as they are now; false where they cannot be read.
bool freezeScreen(Surface& frozen, POINT& origin) {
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
            out[x] = fromQRgb(in[x]);
    }
    origin = POINT{geometry.left(), geometry.top()};
    return true;
}


void showFrozenScreen(Surface* frozen, POINT origin) {
    auto* o = new CaptureOverlay(frozen);
    overlay = o;
    frozen->changed = [] {
        if (overlay)
            overlay->update();
    };
    o->setGeometry(QRect(QPoint(origin.x, origin.y), QSize(frozen->width, frozen->height)));
    o->show();
}

void hideFrozenScreen() {
    if (CaptureOverlay* o = overlay) {
        o->releaseGrab();
        o->hide();
        o->deleteLater();
    }
    overlay = nullptr;
}

} // namespace qtwin

void setScreenImageForTests(const QImage& screen) { testScreen = screen; }
