#include "platform/GlobalQueue.h"

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Qt's painting splits work over its global pool and waits for it: long jobs
// queued here must leave that pool free.
TEST(GlobalQueue, LongJobsLeaveQtsGlobalPoolFree) {
    QThreadPool* global = QThreadPool::globalInstance();
    const int jobs = global->maxThreadCount() + 1;
    // Shared: the jobs may still be leaving them when the test ends.
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < jobs; ++i) {
        GlobalQueue::async(QualityOfService::userInitiated, [started, release] {
            started->release();
            release->acquire();
        });
    }
    // At least one runs and holds its thread.
    ASSERT_TRUE(started->tryAcquire(1, 60000));

    auto painted = std::make_shared<QSemaphore>();
    global->start([painted] { painted->release(); });
    const bool globalRan = painted->tryAcquire(1, 60000);
    release->release(jobs);
    EXPECT_TRUE(globalRan) << "Qt's global pool was held by the queued jobs";
    EXPECT_TRUE(started->tryAcquire(jobs - 1, 60000)) << "every queued job runs";
}

}  // namespace
