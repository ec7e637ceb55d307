#include "platform/SystemLog.h"

#include <syslog.h>

namespace SystemLog {

void write(const QString& message) {
    // "%s" keeps the message from ever being read as a format.
    syslog(LOG_USER | LOG_NOTICE, "%s", message.toUtf8().constData());
}

}  // namespace SystemLog
