#include "platform/BackgroundThread.h"

#include <QThreadPool>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace BackgroundThread {

void yieldToForeground() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // Linux keeps a nice value per thread: this one alone steps back.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 10);
}

QThreadPool* newPool(const QString& name, int maxThreadCount) {
    auto* pool = new QThreadPool;
    pool->setObjectName(name);
    pool->setMaxThreadCount(maxThreadCount);
    return pool;
}

}  // namespace BackgroundThread
