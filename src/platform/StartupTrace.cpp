/*
 * Appends timestamped event lines to a file that is opened on first use and then stays open. Calls
 * share one lazily built object, so the environment is read a single time and a later change to
 * the variable has no effect.
 */
#include "StartupTrace.h"

#include <QByteArray>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

// fd stays -1 when the variable is unset or empty or the open fails; isEnabled() and mark() take
// that as off.
struct TraceFile {
    int fd = -1;
    std::mutex mutex;
    TraceFile() {
        const QByteArray path = qgetenv("PENMOOR_STARTUP_TRACE");
        if (!path.isEmpty()) fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
};

TraceFile& traceFile() {
    static TraceFile file;
    return file;
}

}  // namespace

bool StartupTrace::isEnabled() { return traceFile().fd >= 0; }

void StartupTrace::mark(const char* event) {
    TraceFile& file = traceFile();
    if (file.fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", event,
                                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (n <= 0) return;
    std::lock_guard lock(file.mutex);
    // One write per line with O_APPEND: lines of several processes never mix.
    [[maybe_unused]] const ssize_t written = ::write(file.fd, line, size_t(n));
}
