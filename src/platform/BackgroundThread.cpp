#include "platform/BackgroundThread.h"

#include <QCoreApplication>
#include <QList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Pools {
    std::mutex mutex;
    QList<QThreadPool*> made;
};

// Never destroyed, like the pools it lists.
Pools& pools() {
    static Pools* p = new Pools;
    return *p;
}

std::atomic<bool> finishing{false};

}  // namespace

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
    static std::once_flag routine;
    std::call_once(routine, [] { qAddPostRoutine(finishBeforeExit); });
    Pools& p = pools();
    std::lock_guard lock(p.mutex);
    p.made.append(pool);
    return pool;
}

void finishBeforeExit() {
    // A later event loop (a test starting the program again) runs main work as before.
    struct Finishing {
        Finishing() { finishing = true; }
        ~Finishing() { finishing = false; }
    } scope;
    QCoreApplication* app = QCoreApplication::instance();
    const bool serveMain = app && QThread::currentThread() == app->thread();
    bool drained = false;
    for (;;) {
        QList<QThreadPool*> all;
        {
            Pools& p = pools();
            std::lock_guard lock(p.mutex);
            all = p.made;
        }
        all.append(QThreadPool::globalInstance());
        // A job may queue another on a pool already looked at: done only when
        // one whole round finds every pool idle.
        bool idle = true;
        for (QThreadPool* pool : all)
            if (!pool->waitForDone(10)) idle = false;
        if (idle) {
            if (!serveMain || drained) return;
            // What the last jobs handed to the main thread meets the finish, not a
            // later turn; what that starts is waited for in one more round.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            drained = true;
            continue;
        }
        drained = false;
        // Jobs that call into the main thread and wait for the answer.
        if (serveMain) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

bool isFinishingBeforeExit() { return finishing; }

}  // namespace BackgroundThread
