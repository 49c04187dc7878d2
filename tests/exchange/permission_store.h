// The desktop's permission store as the tests read and write it: the answer GNOME's screenshot
// portal keeps for programs outside a sandbox (table "screenshot", entry "screenshot", app "").
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QStringList>

inline QDBusMessage permissionStoreCall(const char* method) {
    const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
    return QDBusMessage::createMethodCall(store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store,
                                          QLatin1String(method));
}

// Empty where nothing is kept.
inline QStringList keptScreenshotAnswer() {
    QDBusMessage lookup = permissionStoreCall("Lookup");
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    QDBusMessage reply = QDBusConnection::sessionBus().call(lookup);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QMap<QString, QStringList> answers;
    reply.arguments().constFirst().value<QDBusArgument>() >> answers;
    return answers.value(QString());
}
