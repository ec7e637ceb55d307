#pragma once

#include "support/TestEnvironment.h"

#include <QString>

namespace testsupport {

// Writes the configuration of a private session bus listening at dir/bus, with
// no service folders, so nothing on it is started on demand. Its path.
inline QString writePrivateBusConfig(const QString& dir) {
    const QString config = dir + QStringLiteral("/bus.conf");
    writeFile(config, QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                                     "Configuration 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                     "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                     "<policy context=\"default\"><allow user=\"*\"/>"
                                     "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                     "<allow receive_sender=\"*\"/></policy></busconfig>\n")
                          .arg(dir + QStringLiteral("/bus"))
                          .toUtf8());
    return config;
}

}  // namespace testsupport
