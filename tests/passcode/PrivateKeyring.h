#pragma once

// A keyring of the test's own: a private message bus with a gnome-keyring
// daemon on it. A test can end that daemon half-way, as when a keyring goes
// away under a running program, without touching the session keyring that
// the other tests share. Start it before anything in the process reached a
// keyring: the first connection to the bus is kept for the process's life.

#include "support/PrivateBusConfig.h"
#include "support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>

class PrivateKeyring {
public:
    // Starts the bus and the keyring and points this process at that bus.
    // With an X display, the bus starts the desktop's prompter there when
    // the keyring asks for one ("Unlock Login Keyring"), as a desktop
    // session does; without one the keyring's prompts fail as dismissed.
    bool start(const QString& promptDisplay = QString()) {
        const QString dir = testsupport::makeTempDir(QStringLiteral("keyring"));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment busEnv = QProcessEnvironment::systemEnvironment();
        m_dir = dir;
        QString& services = m_services;
        if (!promptDisplay.isEmpty()) {
            services = dir + QStringLiteral("/services");
            QDir().mkpath(services);
            const QString prompter = QStringLiteral("org.gnome.keyring.SystemPrompter.service");
            const QString installed = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                             QStringLiteral("dbus-1/services/") + prompter);
            if (installed.isEmpty() || !QFile::copy(installed, services + QLatin1Char('/') + prompter)) return false;
            busEnv.insert(QStringLiteral("DISPLAY"), promptDisplay);
            busEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        // No other service folders: nothing starts another keyring once ours is gone.
        const QString config = testsupport::writePrivateBusConfig(dir, services);
        m_bus = startChild(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                           busEnv);
        if (!m_bus) return false;
        m_address = testsupport::waitForBusAddress(*m_bus);
        if (m_address.isEmpty()) return false;
        const bool ready = startKeyring();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        return ready;
    }

    // The keyring daemon ends and another starts on the same bus, with the
    // same keyring files unlocked by the same password: the person's keyring
    // started again, still holding what it held.
    bool restartKeyring() {
        stopKeyring();
        return startKeyring();
    }

    // From now on a call to the keyring while none runs starts one, as a
    // desktop session's bus does. That one keeps the login keyring locked
    // until its unlock prompt is answered, so it needs the prompt display.
    bool startByTheBusFromNowOn() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (m_services.isEmpty() || program.isEmpty()) return false;
        testsupport::writeFile(m_services + QStringLiteral("/org.freedesktop.secrets.service"),
                               QStringLiteral("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=%1 --foreground "
                                              "--components=secrets --control-directory=%2/control-bus\n")
                                   .arg(program, m_dir)
                                   .toUtf8());
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("penmoorKeyringReload"));
        const bool reloaded =
            probe.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("ReloadConfig")))
                .type() == QDBusMessage::ReplyMessage;
        QDBusConnection::disconnectFromBus(QStringLiteral("penmoorKeyringReload"));
        return reloaded;
    }

    // Locks the keyring's default collection, as a screen lock does: its
    // items stay listed, their secrets are kept back until an unlock. Works
    // on this process's session bus, which start() pointed at the keyring.
    static bool lockCollection() {
        const QString collection = defaultCollection();
        if (collection.isEmpty()) return false;
        QDBusMessage lock = secretCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
        return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage && collectionLocked();
    }
    // Unlocks it with its password, as a person answering its prompt would,
    // but without the prompt.
    static bool unlockCollection() {
        const QString collection = defaultCollection();
        if (collection.isEmpty()) return false;
        QDBusMessage open = secretCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return false;
        QDBusArgument secret;
        secret.beginStructure();
        secret << opened.arguments().at(1).value<QDBusObjectPath>() << QByteArray() << QByteArray(kPassword)
               << QStringLiteral("text/plain");
        secret.endStructure();
        QDBusMessage unlock = secretCall(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                         QStringLiteral("UnlockWithMasterPassword"));
        unlock << QVariant::fromValue(QDBusObjectPath(collection)) << QVariant::fromValue(secret);
        return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage && !collectionLocked();
    }
    static bool collectionLocked() {
        QDBusMessage get = QDBusMessage::createMethodCall(kSecrets, defaultCollection(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().value<QDBusVariant>().variant().toBool();
    }

    // The password of its login keyring, as a person types it into the unlock prompt.
    static const char* password() { return kPassword; }

    // The keyring daemon's process, to hold (SIGSTOP) and release it.
    qint64 keyringProcessId() const { return m_keyring ? m_keyring->processId() : 0; }

    // The keyring daemon ends; the bus stays, so calls fail at once.
    void stopKeyring() {
        if (!m_keyring) return;
        m_keyring->kill();
        m_keyring->waitForFinished(5000);
        waitFor([this] { return !keyringOnTheBus(); });
    }

private:
    static constexpr const char* kPassword = "penmoor-test-session";

    bool keyringOnTheBus() const {
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, QStringLiteral("penmoorKeyringProbe"));
        const bool registered =
            probe.isConnected() &&
            probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
        QDBusConnection::disconnectFromBus(QStringLiteral("penmoorKeyringProbe"));
        return registered;
    }

    // A keyring daemon on the bus, its login keyring made or unlocked with
    // the password; true once it answers there.
    bool startKeyring() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Where it keeps its keyring files: this process's private data folder.
        QDir().mkpath(env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/keyrings"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir);
        m_keyring = startChild(QStringLiteral("gnome-keyring-daemon"),
                               {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                QStringLiteral("--components=secrets"),
                                QStringLiteral("--control-directory=%1/control-%2").arg(m_dir).arg(++m_starts)},
                               env);
        if (!m_keyring) return false;
        m_keyring->write(kPassword);
        m_keyring->waitForBytesWritten(5000);
        m_keyring->closeWriteChannel();
        return waitFor([this] { return keyringOnTheBus(); });
    }
    static inline const QString kSecrets = QStringLiteral("org.freedesktop.secrets");

    static QDBusMessage secretCall(const QString& interface, const QString& method) {
        return QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"), interface, method);
    }
    // Where new items go: the collection the "default" alias names.
    static QString defaultCollection() {
        QDBusMessage read = secretCall(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        read << QStringLiteral("default");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(read);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
        return path == QStringLiteral("/") ? QString() : path;
    }

    static bool waitFor(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(10000);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        return true;
    }

    // Never deleted: a child that ended while this process still holds a bus
    // connection to it would end the process too. The children end with it.
    static QProcess* startChild(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& env) {
        auto* process = new QProcess;
        process->setProcessEnvironment(env);
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        if (!process->waitForStarted(30000)) return nullptr;
        return process;
    }

    QProcess* m_bus = nullptr;
    QProcess* m_keyring = nullptr;
    QString m_dir;
    QString m_address;
    QString m_services;
    int m_starts = 0;
};
