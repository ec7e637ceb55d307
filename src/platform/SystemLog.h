#pragma once

#include <QString>

// The platform's system log: syslog(3), which journald collects.
namespace SystemLog {
void write(const QString& message);
}
