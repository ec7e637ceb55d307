/*
 * Sends log lines to the installed sink, or to standard output without one.
 */
#include "platform/PlatformLog.h"

#include <QMutex>

#include <cstdio>

namespace {
QMutex& sinkMutex() {
    static QMutex mutex;
    return mutex;
}
PlatformLog::Sink& installedSink() {
    static PlatformLog::Sink sink;
    return sink;
}
}  // namespace

void PlatformLog::setSink(Sink sink) {
    QMutexLocker lock(&sinkMutex());
    installedSink() = std::move(sink);
}

void PlatformLog::write(const QString& message) {
    // Copied under the lock but called outside it, so a sink may itself log or call setSink()
    // without a deadlock.
    Sink sink;
    {
        QMutexLocker lock(&sinkMutex());
        sink = installedSink();
    }
    if (sink) {
        sink(message);
    } else {
        std::fprintf(stdout, "%s\n", message.toUtf8().constData());
        std::fflush(stdout);
    }
}
