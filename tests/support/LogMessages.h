#pragma once

#include "core/Log.h"
#include "support/TestEnvironment.h"

#include <QStringList>

namespace testsupport {

// The messages of the diagnostics log so far, without their time stamps
// (flushes the log first). Unstamped lines come as they are.
inline QStringList logMessages() {
    writeLog(std::nullopt);
    QStringList messages;
    const QStringList lines =
        QString::fromUtf8(readFile(logURL())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype at = line.indexOf(QStringLiteral("] ~ "));
        messages << (at < 0 ? line : line.mid(at + 4));
    }
    return messages;
}

}  // namespace testsupport
