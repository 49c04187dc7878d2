// A screenshot portal for the tests, on their private session bus. Each request reads the mode
// file: "shot PNG" answers with a copy of PNG at once, "refuse" and "cancel" answer codes 2 and 1,
// "silent" never answers the call, "ask MS PNG" takes the request and answers after MS ms (as a
// desktop that asks the user), "late MS PNG" answers the call itself only after MS ms. "gnome deny"
// and "gnome allow PNG" do as GNOME's portal does with the permission store on the bus: a "no" kept
// there refuses at once; otherwise the user's answer (Deny, or Allow and the copy) is kept and
// given. Every copy made is named in FOLDER/made.
#include "permission_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    FakePortal(QString modes, QString into) : modeFile(std::move(modes)), folder(std::move(into)) {}

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& message) {
        QFile file(modeFile);
        file.open(QIODevice::ReadOnly);
        QStringList mode = QString::fromUtf8(file.readAll()).simplified().split(QLatin1Char(' '));
        QString sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QString how = mode.value(0);
        if (how == QLatin1String("gnome")) {
            if (keptScreenshotAnswer().value(0) == QLatin1String("no") || mode.value(1) == QLatin1String("deny")) {
                keep(QStringLiteral("no"));
                how = QStringLiteral("refuse");
            } else {
                keep(QStringLiteral("yes"));
                how = QStringLiteral("shot");
                mode.removeAt(0);
            }
        }
        if (how == QLatin1String("silent") || how == QLatin1String("late")) {
            message.setDelayedReply(true);
            if (how == QLatin1String("late"))
                QTimer::singleShot(mode.value(1).toInt(), Qt::PreciseTimer, this, [=, this] {
                    QDBusConnection::sessionBus().send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
                    answer(handle, 0, copyOf(mode.value(2)));
                });
            return {};
        }
        if (how == QLatin1String("ask"))
            QTimer::singleShot(mode.value(1).toInt(), Qt::PreciseTimer, this, [=, this] { answer(handle, 0, copyOf(mode.value(2))); });
        else
            QTimer::singleShot(0, this, [=, this] {
                answer(handle, how == QLatin1String("shot") ? 0 : how == QLatin1String("cancel") ? 1 : 2,
                       how == QLatin1String("shot") ? copyOf(mode.value(1)) : QString());
            });
        return QDBusObjectPath(handle);
    }

private:
    static void keep(const QString& answer) {
        QDBusMessage set = permissionStoreCall("SetPermission");
        set << QStringLiteral("screenshot") << true << QStringLiteral("screenshot") << QString() << QStringList{answer};
        QDBusConnection::sessionBus().call(set);
    }
    QString copyOf(const QString& picture) {
        QString copy = QStringLiteral("%1/shot%2.png").arg(folder).arg(++copies);
        QFile::copy(picture, copy);
        QFile made(folder + QStringLiteral("/made"));
        made.open(QIODevice::Append);
        QTextStream(&made) << copy << "\n";
        return copy;
    }
    static void answer(const QString& handle, uint code, const QString& file) {
        QDBusMessage response =
            QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        if (!file.isEmpty())
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
        response << code << results;
        QDBusConnection::sessionBus().send(response);
    }
    QString modeFile, folder;
    int copies = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    FakePortal portal(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    return app.exec();
}

#include "fake_portal.moc"
