// The capture's side of the backend: the screen frozen into a surface (from the X root window, or
// from the desktop's screenshot portal where that cannot be read), and on each screen a frameless
// full-screen window on top that shows its part and hands every mouse event to the dialog manager.
#include "qt_backend.h"
#include "qt_message_box.h"
#include "resource_objects.h"
#include "qt_test_hooks.h"
#include "qt_widgets.h"

#include <QApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEnterEvent>
#include <QShowEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

QImage testScreen;

// What each screen showed when the capture began: its place in the layout (the screens' logical
// pixels), the picture of it in the picture's own pixels, and the size of the capture window that
// shows it, which is what the picture is placed against (a desktop may report a screen of
// another size than the window it gives a full-screen one).
struct FrozenPart {
    QScreen* screen = nullptr;
    QRect place;
    QImage picture;
    QSize window;
};
std::vector<FrozenPart> frozenParts;

// The cursor that the capture windows draw into the frozen screen themselves, with its inverting
// pixels, at the pointer as the mouse or the keys put it (in the layout): a desktop that cannot
// move the pointer (Wayland) still shows where the keys have it, and on a dark screen it shows.
// The window system's own pointer is blank over them meanwhile.
const CursorResource* drawnCursor = nullptr;
bool cursorDrawn = true; // false only in tests of the band alone
QPoint drawnAt;
bool pointerKnown = false;

QRect drawnCursorArea() {
    if (!drawnCursor || !pointerKnown || !cursorDrawn)
        return {};
    return QRect(drawnAt - QPoint(drawnCursor->hotX, drawnCursor->hotY), QSize(drawnCursor->width, drawnCursor->height));
}

void updateDrawnCursor();

// The layout as the capture windows cover it: each picture sampled into its window, one picture
// pixel for each of the window's (the top left one of each block); what no window covers is black.
void placeFrozenScreen(Surface& frozen, POINT& origin) {
    QRect layout;
    for (const FrozenPart& part : frozenParts)
        layout |= QRect(part.place.topLeft(), part.window);
    frozen.resize(layout.width(), layout.height(), RGB(0, 0, 0));
    frozen.trueColor = true; // the real screen; what is blitted from it into a bitmap is mapped
    for (const FrozenPart& part : frozenParts) {
        const QImage picture = part.picture.convertToFormat(QImage::Format_RGB32);
        const QPoint at = part.place.topLeft() - layout.topLeft();
        for (int y = 0; y < part.window.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(
                picture.constScanLine(int(qint64(y) * picture.height() / part.window.height())));
            COLORREF* out = &frozen.at(at.x(), at.y() + y);
            for (int x = 0; x < part.window.width(); ++x)
                out[x] = qtwin::fromQRgb(in[qint64(x) * picture.width() / part.window.width()]);
        }
    }
    origin = POINT{layout.left(), layout.top()};
}

class CaptureOverlay : public QWidget {
public:
    // The window that takes the input is modal, above the modal browser; the others are its own
    // windows, which it does not block.
    CaptureOverlay(Surface* screen, std::size_t index, QPoint frozenOrigin, CaptureOverlay* taking)
        : QWidget(taking, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::X11BypassWindowManagerHint),
          frozen(screen), part(index), origin(frozenOrigin) {
        setWindowTitle(QStringLiteral("Screen capture"));
        setAccessibleName(windowTitle());
        setAccessibleDescription(QStringLiteral("Drag over an area, or move the pointer with the arrow keys (Shift: "
                                                "ten pixels) and press Space at two corners. Escape cancels."));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        // Above the modal browser, and the only window that takes input meanwhile.
        takesInput = !taking;
        if (takesInput)
            setWindowModality(Qt::ApplicationModal);
    }
    ~CaptureOverlay() override { releaseGrab(); }

    // The one window that takes the pointer and the keys for all of them, once it shows.
    bool takesInput;

    std::size_t shownPart() const { return part; }

    void releaseGrab() {
        if (grabbed) {
            releaseKeyboard();
            releaseMouse();
        }
        grabbed = false;
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (part >= frozenParts.size()) // the capture has ended
            return;
        QPainter p(this);
        // This window's part of the frozen layout, which starts at `offset` of the window.
        const QPoint offset = origin - frozenParts[part].place.topLeft();
        QRect r = e->rect() & QRect(offset, QSize(frozen->width, frozen->height));
        if (!r.isEmpty()) {
            QImage shown(r.size(), QImage::Format_RGB32);
            for (int y = 0; y < r.height(); ++y) {
                auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
                for (int x = 0; x < r.width(); ++x)
                    out[x] = qtwin::toQRgb(frozen->at(r.x() - offset.x() + x, r.y() - offset.y() + y));
            }
            p.drawImage(r.topLeft(), shown);
        }
        paintCursor(p, e->rect());
        // The pointer grab needs a window on the screen: the first paint means it is there. An X
        // server refuses it while the window is not yet viewable, as a loaded machine paints
        // sooner: asked again shortly, until it holds.
        if (takesInput && !grabbed) {
            grabMouse();
            grabKeyboard();
            grabbed = true;
            QWindow* window = windowHandle();
            if (QGuiApplication::platformName() == QLatin1String("xcb") && window &&
                !(window->setMouseGrabEnabled(true) && window->setKeyboardGrabEnabled(true)) && ++grabTries < 400)
                QTimer::singleShot(25, this, [this] {
                    releaseGrab();
                    update();
                });
        }
    }
    // The window the desktop gave: the screen's picture is placed again against its size.
    void resizeEvent(QResizeEvent*) override {
        if (part >= frozenParts.size())
            return;
        FrozenPart& shown = frozenParts[part];
        if (size() == shown.window || size().isEmpty())
            return;
        shown.window = size();
        POINT unchanged;
        placeFrozenScreen(*frozen, unchanged);
        if (frozen->changed)
            frozen->changed();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            deliver(user::Mouse::Down, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override { deliver(user::Mouse::Move, e); }
    // Where a client learns the pointer only over its own windows (Wayland), the keys start
    // where it enters the frozen screen. Taken from the window itself: a widget that has grabbed
    // the mouse is not told of the entry, which came before or after the grab as it happened.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Enter && watched == windowHandle()) {
            auto* entered = static_cast<QEnterEvent*>(e);
            const QPoint at = onScreen(entered->position());
            qtwin::capturePointerMoved(POINT{at.x(), at.y()});
            user::captureMouse(user::Mouse::Move, at.x(), at.y(), entered->buttons() & Qt::LeftButton);
        }
        return QWidget::eventFilter(watched, e);
    }
    void showEvent(QShowEvent* e) override {
        if (QWindow* window = windowHandle())
            window->installEventFilter(this);
        QWidget::showEvent(e);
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

public:
    // Where a point of the layout is in this window: the window covers its screen's place.
    QPoint local(QPoint inLayout) const {
        return part < frozenParts.size() ? inLayout - frozenParts[part].place.topLeft() : inLayout;
    }

private:
    // The pointer on the screen from its place in this window, which covers the screen: not from
    // Qt's idea of where the window is, which a Wayland client is never told.
    QPoint onScreen(QPointF inWindow) const {
        return (part < frozenParts.size() ? frozenParts[part].place.topLeft() : QPoint()) + inWindow.toPoint();
    }
    void deliver(user::Mouse what, QMouseEvent* e) {
        const QPoint at = onScreen(e->position());
        qtwin::capturePointerMoved(POINT{at.x(), at.y()});
        user::captureMouse(what, at.x(), at.y(), e->buttons() & Qt::LeftButton);
    }
    // The cursor's pixels as Windows puts them on the screen: (screen AND a) XOR x, so that an
    // inverting pixel shows on any colour.
    void paintCursor(QPainter& p, const QRect& dirty) {
        const QRect area = drawnCursorArea();
        if (area.isEmpty() || !dirty.intersects(QRect(local(area.topLeft()), area.size())))
            return;
        const QPoint layoutTopLeft = origin;
        for (int y = 0; y < drawnCursor->height; ++y)
            for (int x = 0; x < drawnCursor->width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(drawnCursor->width) + std::size_t(x);
                const bool a = drawnCursor->andMask[i], xr = drawnCursor->xorMask[i];
                if (a && !xr)
                    continue;
                const QPoint at = area.topLeft() + QPoint(x, y);
                const int fx = at.x() - layoutTopLeft.x(), fy = at.y() - layoutTopLeft.y();
                if (fx < 0 || fy < 0 || fx >= frozen->width || fy >= frozen->height)
                    continue;
                const QRgb under = qtwin::toQRgb(frozen->at(fx, fy));
                const QRgb shown = a ? (~under | 0xFF000000u) : xr ? qRgb(0xFF, 0xFF, 0xFF) : qRgb(0, 0, 0);
                p.fillRect(QRect(local(at), QSize(1, 1)), QColor::fromRgb(shown));
            }
    }
    Surface* frozen;
    std::size_t part; // of frozenParts
    QPoint origin;    // the frozen surface's top left in the layout
    bool grabbed = false;
    int grabTries = 0;
};

std::vector<QPointer<CaptureOverlay>> overlays;

void updateDrawnCursor() {
    const QRect area = drawnCursorArea();
    if (area.isEmpty())
        return;
    for (CaptureOverlay* o : overlays)
        if (o)
            o->update(QRect(o->local(area.topLeft()), area.size()));
}

// The window system's pointer, blank over the capture windows; the cursor set before them again.
void showOwnPointer(bool blank) {
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (blank)
        QApplication::setOverrideCursor(Qt::BlankCursor);
}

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
                  "GNOME: xdg-desktop-portal-gnome must be installed.\n"
                  "KDE Plasma: make sure your Pictures folder exists, and that plasma-workspace and "
                  "qml-module-org-kde-kirigami2 are installed (the portal quits without them).\n"
                  "sway and other wlroots desktops: install xdg-desktop-portal with a screenshot backend "
                  "(xdg-desktop-portal-wlr).",
                  "Glyphwell", MB_OK | MB_ICONEXCLAMATION);
}

// GNOME's answer to "Allow Applications to Take Screenshots?", as its portal keeps it: in the
// permission store's table "screenshot", entry "screenshot", under the empty app id, which stands
// for every program outside a sandbox. A "no" there is given again at once to every later request,
// and Settings lists no application to change it under.
const char* const kPermissionStore = "org.freedesktop.impl.portal.PermissionStore";
const char* const kPermissionStorePath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr int kPermissionStoreMs = 2000;

QDBusMessage permissionStoreCall(const char* method) {
    return QDBusMessage::createMethodCall(QLatin1String(kPermissionStore), QLatin1String(kPermissionStorePath),
                                          QLatin1String(kPermissionStore), QLatin1String(method));
}

bool screenshotsDenied() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage lookup = permissionStoreCall("Lookup");
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply = bus.call(lookup, QDBus::Block, kPermissionStoreMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false; // no store, or nothing kept: the desktop asks
    QMap<QString, QStringList> answers;
    reply.arguments().constFirst().value<QDBusArgument>() >> answers;
    return answers.value(QString()).contains(QStringLiteral("no"));
}

// The store's own call, which leaves the desktop to ask again.
bool forgetScreenshotDenial() {
    QDBusMessage remove = permissionStoreCall("DeletePermission");
    remove << QStringLiteral("screenshot") << QStringLiteral("screenshot") << QString();
    return QDBusConnection::sessionBus().call(remove, QDBus::Block, kPermissionStoreMs).type() ==
           QDBusMessage::ReplyMessage;
}

const char* const kForgetByHand =
    "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore "
    "--object-path /org/freedesktop/impl/portal/PermissionStore "
    "--method org.freedesktop.impl.portal.PermissionStore.DeletePermission screenshot screenshot ''";

// A refusal that GNOME keeps, whether from before this Cut or answered just now: said as such,
// with the way back, which Glyphwell takes itself on the user's yes.
void offerToForgetDenial(bool keptFromBefore) {
    QWidget* owner = QApplication::activeModalWidget();
    std::string text = keptFromBefore
                           ? "GNOME refused Glyphwell the screen without asking: it keeps an earlier answer of "
                             "Deny to \"Allow Applications to Take Screenshots?\", which counts for every program "
                             "not installed as a Flatpak. Settings does not show that answer."
                           : "You answered Deny to GNOME's \"Allow Applications to Take Screenshots?\" (Escape "
                             "answers Deny there), and GNOME keeps that answer for every program not installed as "
                             "a Flatpak: from now on it would refuse every Cut without asking.";
    text += "\n\nShall GNOME forget that answer and ask again at the next Cut?\n\n"
            "(The same from a terminal: ";
    text += kForgetByHand;
    text += ")";
    if (qtwin::runMessageBox(owner, text, "Glyphwell", qtwin::kMessageBoxYesNo | MB_ICONQUESTION) != qtwin::kAnswerYes)
        return;
    if (!forgetScreenshotDenial())
        qtwin::runMessageBox(owner,
                             std::string("GNOME's permission store did not answer, so the answer is kept. "
                                         "From a terminal: ") + kForgetByHand,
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

// Each screen's part of a picture of the whole layout, the picture placed by its own size.
std::vector<FrozenPart> partsOf(const QImage& shot, const QList<QScreen*>& screens, const QRect& layout) {
    std::vector<FrozenPart> parts;
    for (QScreen* screen : screens) {
        const QRect place = screen->geometry();
        const QRect in(int(qint64(place.x() - layout.x()) * shot.width() / layout.width()),
                       int(qint64(place.y() - layout.y()) * shot.height() / layout.height()),
                       int(qint64(place.width()) * shot.width() / layout.width()),
                       int(qint64(place.height()) * shot.height() / layout.height()));
        parts.push_back({screen, place, shot.copy(in), place.size()});
    }
    return parts;
}

} // namespace

namespace qtwin {

// The screens' pixels as they are now; false where they cannot be read.
bool freezeScreen(Surface& frozen, POINT& origin) {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return false;
    const QList<QScreen*> screens = primary->virtualSiblings();
    QRect layout;
    for (QScreen* screen : screens)
        layout |= screen->geometry();
    std::vector<FrozenPart> parts;
    if (!testScreen.isNull()) {
        parts = partsOf(composedTestScreen(layout), screens, layout);
    } else if (rootWindowReadable(primary)) {
        // Each screen in its device pixels.
        for (QScreen* screen : screens)
            parts.push_back({screen, screen->geometry(), screen->grabWindow(0).toImage(), screen->geometry().size()});
    } else {
        // One picture of the whole layout, in whatever pixels the desktop takes it.
        // A denial kept from before is told from one the user gives now by asking the store first.
        const bool deniedBefore = screenshotsDenied();
        PortalRequest::Outcome outcome;
        QImage shot = portalScreenshot(outcome);
        if (shot.isNull() && outcome == PortalRequest::Outcome::Refused && (deniedBefore || screenshotsDenied()))
            offerToForgetDenial(deniedBefore);
        else if (shot.isNull() && outcome != PortalRequest::Outcome::GivenUp)
            reportScreenNotGiven();
        if (!shot.isNull())
            parts = partsOf(shot, screens, layout);
    }
    for (const FrozenPart& part : parts)
        if (part.picture.isNull() || part.window.isEmpty())
            return false;
    if (parts.empty())
        return false;
    frozenParts = std::move(parts);
    placeFrozenScreen(frozen, origin);
    return true;
}

// One capture window on each screen, showing its part of the frozen layout; the one under the
// pointer takes the input.
void showFrozenScreen(Surface* frozen, POINT origin) {
    overlays.clear();
    const QPoint pointer = QCursor::pos();
    // Until the pointer enters a capture window, a Wayland client knows it only within the window
    // it was over: the cursor is drawn once it is known.
    drawnAt = pointer;
    pointerKnown = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    std::size_t taking = 0;
    for (std::size_t i = 0; i < frozenParts.size(); ++i)
        if (frozenParts[i].place.contains(pointer))
            taking = i;
    auto* first = new CaptureOverlay(frozen, taking, QPoint(origin.x, origin.y), nullptr);
    for (std::size_t i = 0; i < frozenParts.size(); ++i)
        overlays.push_back(i == taking ? first : new CaptureOverlay(frozen, i, QPoint(origin.x, origin.y), first));
    frozen->changed = [] {
        for (CaptureOverlay* o : overlays)
            if (o)
                o->update();
    };
    // The modal one first, so that its own windows show over it.
    std::rotate(overlays.begin(), overlays.begin() + std::ptrdiff_t(taking), overlays.begin() + std::ptrdiff_t(taking) + 1);
    for (CaptureOverlay* o : overlays) {
        const FrozenPart& part = frozenParts[o->shownPart()];
        o->setScreen(part.screen);
        o->setGeometry(part.place);
        // A Wayland client cannot place a window: the compositor puts a full-screen one on its screen.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            o->showFullScreen();
        else
            o->show();
    }
    showOwnPointer(true);
    // The keys go to the window that takes the input.
    first->raise();
    first->activateWindow();
}

void hideFrozenScreen() {
    for (CaptureOverlay* o : overlays)
        if (o) {
            o->releaseGrab();
            o->hide();
            o->deleteLater();
        }
    overlays.clear();
    frozenParts.clear();
    pointerKnown = false;
    const CursorResource* cursor = drawnCursor;
    drawnCursor = nullptr;
    windowBackend().setCursor(cursor);
}

bool drawCaptureCursor(const CursorResource* cursor) {
    if (overlays.empty())
        return false;
    updateDrawnCursor();
    drawnCursor = cursor;
    showOwnPointer(true);
    updateDrawnCursor();
    return true;
}

void capturePointerMoved(POINT to) {
    updateDrawnCursor();
    drawnAt = QPoint(to.x, to.y);
    pointerKnown = true;
    updateDrawnCursor();
}

} // namespace qtwin

void setScreenImageForTests(const QImage& screen) { testScreen = screen; }

const CursorResource* captureCursorForTests() { return overlays.empty() ? nullptr : drawnCursor; }

void drawCaptureCursorForTests(bool drawn) { cursorDrawn = drawn; }

#include "qt_capture.moc"
