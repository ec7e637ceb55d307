#pragma once

// A message bus of the test's own and a small notification server on a second
// connection to it: the program under test talks to a real bus.

#include "support/PrivateBusConfig.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QVariantMap>

#include <sys/prctl.h>

#include <csignal>
#include <functional>

// Generous: the schedule is written with fsync, slow on a busy disk.
inline bool waitForCondition(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A bus without service folders, so no real notification server is started on it.
class PrivateBus {
public:
    bool start() {
        const QString dir = testsupport::makeTempDir(QStringLiteral("bus"));
        const QString config = testsupport::writePrivateBusConfig(dir);
        // Never deleted: the process ends the daemon when it ends.
        auto* daemon = new QProcess;
        daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                      QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                      QStringLiteral("--print-address=1")});
        if (!daemon->waitForStarted(30000)) return false;
        address = testsupport::waitForBusAddress(*daemon);
        return !address.isEmpty();
    }

    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }

    QString address;
};

// Answers as a desktop notification server does and records what it was asked.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit FakeNotificationServer(QStringList capabilities) : m_capabilities(std::move(capabilities)) {}

    bool registerOn(QDBusConnection connection) {
        m_connection = connection;
        return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<Shown> shown;
    QList<uint> closed;

    void invoke(uint id, const QString& action) { emit ActionInvoked(id, action); }
    void dismiss(uint id) { emit NotificationClosed(id, 2); }

public slots:
    QStringList GetCapabilities() { return m_capabilities; }
    uint Notify(const QString& appName, uint /*replacesId*/, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int /*timeout*/) {
        shown.append({appName, icon, summary, body, actions, hints});
        return uint(shown.size()) + 100;
    }
    void CloseNotification(uint id) {
        closed.append(id);
        emit NotificationClosed(id, 3);
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QStringList m_capabilities;
    QDBusConnection m_connection{QString()};
};
