// The capture's side of the backend: the screen frozen into a surface (from the X root window, or
// from the desktop's screenshot portal where that cannot be read), and a frameless full-screen
// window on top that shows it and hands every mouse event to the dialog manager.
#include "qt_backend.h"
#include "qt_message_box.h"
#include "qt_test_hooks.h"
#include "qt_widgets.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

QImage testScreen;

class CaptureOverlay : public QWidget {
public:
    explicit CaptureOverlay(Surface* screen)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint),
          frozen(screen) {
        setWindowTitle(QStringLiteral("Screen capture"));
        setAccessibleName(windowTitle());
        setAccessibleDescription(QStringLiteral("Drag over an area, or move the pointer with the arrow keys (Shift: "
                                                "ten pixels) and press Space at two corners. Escape cancels."));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        // Above the modal browser, and the only window that takes input meanwhile.
        setWindowModality(Qt::ApplicationModal);
    }
    ~CaptureOverlay() override { releaseGrab(); }

    void releaseGrab() {
        if (grabbed) {
            releaseKeyboard();
            releaseMouse();
        }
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
            grabKeyboard();
            grabbed = true;
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            deliver(user::Mouse::Down, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override { deliver(user::Mouse::Move, e); }
    // Where a client learns the pointer only over its own windows (Wayland), the keys start
    // where it enters the frozen screen.
    void enterEvent(QEnterEvent* e) override {
        QPoint at = e->globalPosition().toPoint();
        user::captureMouse(user::Mouse::Move, at.x(), at.y(), e->buttons() & Qt::LeftButton);
    }
    void keyPressEvent(QKeyEvent* e) override { user::captureKey(qtwin::translateKey(e)); }
    // Tab and Backtab too, which Qt would take for moving the focus.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(e));
            return true;
        }
        return QWidget::event(e);
    }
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

// Whether the X server's root window shows the screen: not on Wayland, where XWayland's root
// holds only its own clients' windows.
bool rootWindowReadable(QScreen* screen) {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           !screen->name().startsWith(QLatin1String("XWAYLAND"));
}

// One request to the screenshot portal, waited for in a loop that keeps the windows painting.
// The user's input meanwhile is taken and dropped, so that nothing acts on the dialog while its
// command runs (as a capture's start is modal); Escape gives up.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Waiting, Shot, Refused, NoPortal, GivenUp };
    Outcome outcome = Outcome::Waiting;
    QString uri;
    bool requestOpen = false; // the portal has the request: the desktop may be asking the user
    QEventLoop loop;

    void finish(Outcome how) {
        if (outcome != Outcome::Waiting)
            return;
        outcome = how;
        if (loop.isRunning())
            loop.quit();
    }

public slots:
    void response(uint code, const QVariantMap& results) {
        QString file = results.value(QStringLiteral("uri")).toString();
        if (outcome != Outcome::Waiting) { // a late answer: its file is ours, and is not wanted
            if (code == 0 && QUrl(file).isLocalFile())
                QFile::remove(QUrl(file).toLocalFile());
            deleteLater();
            return;
        }
        uri = file;
        finish(code == 0 && !file.isEmpty() ? Outcome::Shot : Outcome::Refused);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                finish(Outcome::GivenUp);
            return true;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return QObject::eventFilter(watched, e);
        }
    }
};

// Nothing is shown by the desktop until the portal takes the request; a portal that has not
// taken it by then is not there.
constexpr int kPortalTakesRequestMs = 5000;

// The whole screen from org.freedesktop.portal.Screenshot, without asking the user where the
// desktop allows it. The portal's file is ours alone, so it does not stay, even when it comes late.
QImage portalScreenshot(PortalRequest::Outcome& outcome) {
    outcome = PortalRequest::Outcome::NoPortal;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    static int requests = 0;
    const QString token = QStringLiteral("glyphwell%1").arg(++requests);
    // The request's path is known before the call, so the answer cannot come before we listen.
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    const QString desktop = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
    auto* request = new PortalRequest;
    if (!bus.connect(desktop, path, requestInterface, QStringLiteral("Response"), request,
                     SLOT(response(uint, QVariantMap)))) {
        delete request;
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(desktop, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                     {QStringLiteral("interactive"), false},
                                     {QStringLiteral("modal"), false}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, -1), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* w) {
        if (w->isError())
            request->finish(w->error().type() == QDBusError::AccessDenied ? PortalRequest::Outcome::Refused
                                                                          : PortalRequest::Outcome::NoPortal);
        else
            request->requestOpen = true;
    });
    QTimer::singleShot(kPortalTakesRequestMs, Qt::PreciseTimer, request, [request] {
        if (!request->requestOpen)
            request->finish(PortalRequest::Outcome::NoPortal);
    });
    qApp->installEventFilter(request);
    if (request->outcome == PortalRequest::Outcome::Waiting)
        request->loop.exec();
    qApp->removeEventFilter(request);
    outcome = request->outcome;
    const QString uri = request->uri;
    if (outcome == PortalRequest::Outcome::Shot) {
        bus.disconnect(desktop, path, requestInterface, QStringLiteral("Response"), request,
                       SLOT(response(uint, QVariantMap)));
        delete request;
    } else {
        // It stays to remove the file of an answer that comes after all; a request the desktop
        // holds is closed, so that it stops asking the user.
        if (request->requestOpen)
            bus.asyncCall(QDBusMessage::createMethodCall(desktop, path, requestInterface, QStringLiteral("Close")));
        QTimer::singleShot(120000, request, &QObject::deleteLater);
        return {};
    }
    QUrl url(uri);
    if (!url.isLocalFile())
        return {};
    QImage shot(url.toLocalFile());
    QFile::remove(url.toLocalFile());
    if (shot.isNull())
        outcome = PortalRequest::Outcome::Refused;
    return shot;
}

// Where the desktop did not give the screen: what the user can do about it, on each desktop.
void reportScreenNotGiven() {
    QWidget* owner = QApplication::activeModalWidget();
    qtwin::runMessageBox(owner,
                  "The desktop did not give Glyphwell the screen, so Cut cannot take a picture of it.\n\n"
                  "GNOME: allow screenshots for Glyphwell (Settings, Apps, Glyphwell).\n"
                  "KDE Plasma: make sure your Pictures folder exists.\n"
                  "sway and other wlroots desktops: install xdg-desktop-portal with a screenshot backend "
                  "(xdg-desktop-portal-wlr).",
                  "Glyphwell", MB_OK | MB_ICONEXCLAMATION);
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
    else if (rootWindowReadable(screen))
        shot = screen->grabWindow(0).toImage();
    else {
        PortalRequest::Outcome outcome;
        shot = portalScreenshot(outcome);
        if (shot.isNull() && outcome != PortalRequest::Outcome::GivenUp)
            reportScreenNotGiven();
    }
    if (shot.isNull())
        return false;
    // Both pictures are in device pixels; client coordinates are the screen's logical ones, each a
    // whole block of device pixels: one pixel of each block stands for it.
    if (shot.size() != geometry.size())
        shot = shot.scaled(geometry.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    shot = shot.convertToFormat(QImage::Format_RGB32);
    frozen.resize(shot.width(), shot.height());
    frozen.trueColor = true; // the real screen; what is blitted from it into a bitmap is mapped
    for (int y = 0; y < shot.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        COLORREF* out = frozen.data() + std::size_t(y) * std::size_t(frozen.width);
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
    // A Wayland client cannot place a window: the compositor puts a full-screen one on the screen.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        o->showFullScreen();
    else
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

#include "qt_capture.moc"
