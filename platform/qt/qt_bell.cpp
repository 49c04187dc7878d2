// The beep. X11 rings the server's bell; Qt 6.4's Wayland plugin has none, so there (and under
// XWayland, whose bell only a desktop's own helper would sound, as KDE's kaccess) the sound
// theme's bell plays through libcanberra, loaded at the first beep (start-up pays nothing for it),
// and where that gives no sound (no library, no sound device) the dialog flashes instead. The
// desktop's settings are honoured as GNOME's own programs honour them: no sound where the bell or
// event sounds are off, the flash where the visual bell is on.
#include "qt_backend.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <dlfcn.h>

namespace qtwin {
namespace {

constexpr int kFlashMilliseconds = 200;
const char* const kFlashName = "glyphwell-bell-flash";

// The few calls of libcanberra's that the bell needs, looked up once.
struct Canberra {
    struct Context;
    int (*create)(Context**) = nullptr;
    int (*changeProps)(Context*, ...) = nullptr;
    int (*play)(Context*, uint32_t, ...) = nullptr;
    Context* context = nullptr;

    Canberra() {
        void* library = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        create = reinterpret_cast<decltype(create)>(dlsym(library, "ca_context_create"));
        changeProps = reinterpret_cast<decltype(changeProps)>(dlsym(library, "ca_context_change_props"));
        play = reinterpret_cast<decltype(play)>(dlsym(library, "ca_context_play"));
        if (!create || !changeProps || !play || create(&context) != 0) {
            context = nullptr;
            return;
        }
        changeProps(context, "application.name", "Glyphwell", "application.id", "glyphwell", nullptr);
    }
    // Whether the sound is playing: libcanberra says so once it has opened the sound and the device.
    bool ring() {
        return context && play(context, 0, "event.id", "bell-window-system", "event.description",
                               "Glyphwell's beep", nullptr) == 0;
    }
};

// The window the user is at: the modal dialog on top (a message box, Save, the browser).
QWidget* windowToFlash() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QDialog*>(w))
            found = w;
    return found;
}

// The window shown inverted for a moment, as a visual bell: a picture of it over it.
void flash(QWidget* window) {
    if (!window || window->findChild<QLabel*>(QLatin1String(kFlashName), Qt::FindDirectChildrenOnly))
        return;
    QImage inverted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    inverted.invertPixels();
    auto* cover = new QLabel(window);
    cover->setObjectName(QLatin1String(kFlashName));
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(QPixmap::fromImage(inverted));
    cover->setGeometry(window->rect());
    cover->show();
    cover->raise();
    cover->repaint();
    QTimer::singleShot(kFlashMilliseconds, cover, &QObject::deleteLater);
}

// One of the desktop's settings through the Settings portal, which serves GNOME's own (GSettings)
// to programs outside GNOME's libraries; `otherwise` where the portal or the key is not there.
bool desktopSetting(const char* space, const char* key, bool otherwise) {
    constexpr int kSettingsMs = 300; // a beep waits no longer for them
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QLatin1String(space) << QLatin1String(key);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(read, QDBus::Block, kSettingsMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return otherwise;
    // Read answers a variant holding the value's variant.
    QVariant value = reply.arguments().constFirst();
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.userType() == QMetaType::Bool ? value.toBool() : otherwise;
}

// An X client of a Wayland desktop: XWayland's bell reaches no one but a helper of the desktop's.
bool underXWayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    QScreen* screen = QGuiApplication::primaryScreen();
    return (wayland && *wayland) || (screen && screen->name().startsWith(QLatin1String("XWAYLAND")));
}

} // namespace

void ringBell() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && !underXWayland()) {
        QApplication::beep();
        return;
    }
    const bool audible = desktopSetting("org.gnome.desktop.wm.preferences", "audible-bell", true) &&
                         desktopSetting("org.gnome.desktop.sound", "event-sounds", true);
    const bool visual = desktopSetting("org.gnome.desktop.wm.preferences", "visual-bell", false);
    static Canberra canberra;
    const bool sounded = audible && canberra.ring();
    if (visual || (audible && !sounded))
        flash(windowToFlash());
}

} // namespace qtwin
