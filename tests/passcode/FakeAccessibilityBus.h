#pragma once

// The desktop's accessibility bus as a screen reader leaves it: the service
// "org.a11y.Bus" with the property org.a11y.Status.ScreenReaderEnabled, read
// through org.freedesktop.DBus.Properties and changed with its signal. Start
// it on a private bus only: every other process on a shared one would see
// a screen reader too.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QVariantMap>

class FakeAccessibilityBus : public QDBusVirtualObject {
public:
    static inline const QString kService = QStringLiteral("org.a11y.Bus");
    static inline const QString kPath = QStringLiteral("/org/a11y/bus");

    ~FakeAccessibilityBus() override { stop(); }

    // On the session bus the process is pointed at now.
    bool start(bool screenReaderEnabled) {
        m_screenReaderEnabled = screenReaderEnabled;
        m_address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakeA11yBus"));
        return m_connection.isConnected() && m_connection.registerVirtualObject(kPath, this) &&
               m_connection.registerService(kService);
    }
    // The screen reader starts or ends: the property and its change signal.
    void setScreenReaderEnabled(bool enabled) {
        m_screenReaderEnabled = enabled;
        QDBusMessage changed = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.a11y.Status")
                << QVariantMap{{QStringLiteral("ScreenReaderEnabled"), enabled}} << QStringList();
        m_connection.send(changed);
    }
    // The accessibility bus goes away (the session's launcher ended).
    void stop() {
        if (!m_connection.isConnected()) return;
        m_connection.unregisterService(kService);
        m_connection.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fakeA11yBus"));
        m_connection = QDBusConnection(QString());
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get") && args.size() == 2 &&
            args[0].toString() == QLatin1String("org.a11y.Status")) {
            // An accessibility bus that runs is enabled; the reader is what varies.
            const bool value = args[1].toString() == QLatin1String("ScreenReaderEnabled") ? m_screenReaderEnabled : true;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        // Where toolkits' accessibility bridges connect: here, the same bus.
        if (message.interface() == QLatin1String("org.a11y.Bus") && message.member() == QLatin1String("GetAddress") &&
            !m_address.isEmpty()) {
            connection.send(message.createReply(m_address));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("Not offered here.")));
        return true;
    }

private:
    QDBusConnection m_connection{QString()};
    bool m_screenReaderEnabled = false;
    QString m_address;
};
