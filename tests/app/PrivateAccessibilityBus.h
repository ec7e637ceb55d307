#pragma once

// AT-SPI on the session bus, turned on as a screen reader turns it on: the
// launcher starts the accessibility bus and its registry, for as long as it
// lives. Programs started afterwards with QT_LINUX_ACCESSIBILITY_ALWAYS_ON
// export their tree on it. The session has one such bus: flows that need it
// take it in turns.

#include "AppFlowSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QString>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace appflow {

class PrivateAccessibilityBus {
public:
    bool start(std::string* whyNot) {
        // Waits its turn while another flow of the session holds the bus.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
        m_turn = ::open(QFile::encodeName(runtime + QStringLiteral("/penmoor-accessibility-bus.lock")).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QElapsedTimer waited;
        waited.start();
        while (m_turn >= 0 && ::flock(m_turn, LOCK_EX | LOCK_NB) != 0 && waited.elapsed() < 240000) QThread::msleep(100);
        if (m_turn < 0 || waited.elapsed() >= 240000) {
            *whyNot = "the session's accessibility bus stayed taken";
            return false;
        }
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        if (!m_launcher.waitForStarted(10000)) {
            *whyNot = "at-spi2-core is not installed";
            return false;
        }
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!waitUntil([&] { return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); },
                       20000)) {
            *whyNot = "the accessibility bus never came";
            return false;
        }
        QDBusMessage enable = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("Set"));
        enable.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                             QVariant::fromValue(QDBusVariant(true))});
        const QDBusMessage enabled = session.call(enable, QDBus::Block, 20000);
        if (enabled.type() != QDBusMessage::ReplyMessage) {
            *whyNot = "accessibility could not be turned on: " + enabled.errorMessage().toStdString();
            return false;
        }
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 20000);
        m_address = reply.arguments().value(0).toString();
        if (reply.type() != QDBusMessage::ReplyMessage || m_address.isEmpty()) {
            *whyNot = "the accessibility bus gave no address: " + reply.errorMessage().toStdString();
            return false;
        }
        return true;
    }
    ~PrivateAccessibilityBus() {
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.terminate();
            m_launcher.waitForFinished(10000);
        }
        if (m_turn >= 0) ::close(m_turn);
    }
    // Where a screen reader connects.
    QString address() const { return m_address; }

private:
    QProcess m_launcher;
    QString m_address;
    int m_turn = -1;
};

}  // namespace appflow
