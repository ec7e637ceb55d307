#pragma once

#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

namespace testsupport {

// Writes the configuration of a private session bus listening at dir/bus.
// Nothing on it is started on demand but the services of `serviceDir`, when
// one is given. Its path.
inline QString writePrivateBusConfig(const QString& dir, const QString& serviceDir = QString()) {
    const QString config = dir + QStringLiteral("/bus.conf");
    const QString services =
        serviceDir.isEmpty() ? QString() : QStringLiteral("<servicedir>%1</servicedir>").arg(serviceDir);
    writeFile(config, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                                     "Configuration 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                     "<busconfig><type>session</type><listen>unix:path=%1</listen>%2"
                                     "<policy context=\"default\"><allow user=\"*\"/>"
                                     "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                     "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                          .arg(dir + QStringLiteral("/bus"), services)
                          .toUtf8());
    return config;
}

// The address a dbus-daemon started with "--print-address=1" prints once it
// accepts connections; empty if it has not within the time. The socket file
// alone is no sign: it exists a moment before the daemon listens on it.
inline QString waitForBusAddress(QProcess& daemon, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!daemon.canReadLine()) {
        if (deadline.hasExpired() || daemon.state() == QProcess::NotRunning) return {};
        daemon.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

}  // namespace testsupport
