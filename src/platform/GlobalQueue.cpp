#include "platform/GlobalQueue.h"

#include "platform/BackgroundThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <deque>
#include <mutex>

namespace {

constexpr size_t kClasses = 5;

size_t classIndex(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::background: return 0;
    case QualityOfService::utility: return 1;
    case QualityOfService::defaultQoS: return 2;
    case QualityOfService::userInitiated: return 3;
    case QualityOfService::userInteractive: return 4;
    }
    return 2;
}

// Submitted work waits here, under a lock of our own, and Qt is handed only
// a trigger without data that runs the next item. So the hand-off between
// threads happens under a lock that ThreadSanitizer sees even in a build
// against a Qt it does not instrument, and a data race in the work itself
// is still reported.
struct MainWork {
    std::function<void()> work;
    bool owed = false;
};

struct Pending {
    std::mutex mutex;
    std::array<std::deque<std::function<void()>>, kClasses> pool;  // by class
    std::deque<MainWork> main;
};

// Never destroyed: pool threads and queued calls may still run while the
// process exits.
Pending& pending() {
    static Pending* p = new Pending;
    return *p;
}

// As many threads as Qt's global pool, but apart from it: Qt's painting waits
// for its own work there, which a long job queued ahead of it would hold up.
QThreadPool& queuePool() {
    static QThreadPool* pool = BackgroundThread::newPool(QStringLiteral("Global queue"), QThread::idealThreadCount());
    return *pool;
}

void runNextPoolWork() {
    std::function<void()> work;
    {
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        for (size_t i = kClasses; i-- > 0;) {
            if (!p.pool[i].empty()) {
                work = std::move(p.pool[i].front());
                p.pool[i].pop_front();
                break;
            }
        }
    }
    if (work) work();
}

void runNextMainWork() {
    MainWork next;
    {
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        if (p.main.empty()) return;
        next = std::move(p.main.front());
        p.main.pop_front();
    }
    // The objects it would touch are about to go.
    if (!next.owed && BackgroundThread::isFinishingBeforeExit()) return;
    if (next.work) next.work();
}

void postMainWork(MainWork work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    {
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        p.main.push_back(std::move(work));
    }
    // Queued calls run in the order they were posted, so each runs the oldest item.
    QMetaObject::invokeMethod(app, [] { runNextMainWork(); }, Qt::QueuedConnection);
}

}  // namespace

void GlobalQueue::async(QualityOfService qos, std::function<void()> work) {
    const size_t index = classIndex(qos);
    {
        Pending& p = pending();
        std::lock_guard lock(p.mutex);
        p.pool[index].push_back(std::move(work));
    }
    // Higher classes are taken from the pool's queue first.
    queuePool().start([] { runNextPoolWork(); }, int(index));
}

void GlobalQueue::mainAsync(std::function<void()> work) { postMainWork({std::move(work), false}); }

void GlobalQueue::mainAsyncOwed(std::function<void()> work) { postMainWork({std::move(work), true}); }
