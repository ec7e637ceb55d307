#pragma once

// AT-SPI on the session bus, turned on as a screen reader turns it on: the
// launcher starts the accessibility bus and its registry, for as long as it
// lives. Programs started afterwards with QT_LINUX_ACCESSIBILITY_ALWAYS_ON
// export their tree on it.

#include "AppFlowSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QString>

#include <string>

namespace appflow {

class PrivateAccessibilityBus {
public:
    bool start(std::string* whyNot) {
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
        if (m_launcher.state() == QProcess::NotRunning) return;
        m_launcher.terminate();
        m_launcher.waitForFinished(10000);
    }
    // Where a screen reader connects.
    QString address() const { return m_address; }

private:
    QProcess m_launcher;
    QString m_address;
};

}  // namespace appflow
