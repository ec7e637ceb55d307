#include "platform/BackgroundThread.h"
#include "platform/GlobalQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int niceOfThisThread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(BackgroundThread, OnlyTheCallingThreadStepsBack) {
    const int before = niceOfThisThread();
    int inside = -100;
    int again = -100;
    QThread* worker = QThread::create([&] {
        BackgroundThread::yieldToForeground();
        inside = niceOfThisThread();
        BackgroundThread::yieldToForeground();
        again = niceOfThisThread();
    });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_EQ(inside, std::max(before, 10));
    EXPECT_EQ(again, inside) << "a second call changes nothing";
    EXPECT_EQ(niceOfThisThread(), before) << "the calling thread alone";
}

// Every kind of background job in flight when the program ends: each has run
// to its end when the wait returns, a job waiting for the main thread was
// answered, and what it handed to the main queue meanwhile was dropped, but
// for a completion owed to a caller.
TEST(BackgroundThreadExit, JobsInFlightEndBeforeTheWaitReturns) {
    std::atomic<int> finished{0};
    std::atomic<bool> mainWorkRan{false};
    std::atomic<int> owedRuns{0};
    QObject onMain;
    // The job that hands work to the main thread ends last, after the others.
    const auto slowJob = [&] {
        QThread::msleep(20);
        finished += 1;
    };
    GlobalQueue::async(QualityOfService::utility, slowJob);
    BackgroundThread::newPool(QStringLiteral("Exit test"), 1)->start(slowJob);
    QThreadPool::globalInstance()->start(slowJob);
    GlobalQueue::async(QualityOfService::userInitiated, [&] {
        QThread::msleep(100);
        int answer = 0;
        QMetaObject::invokeMethod(&onMain, [&] { answer = 42; }, Qt::BlockingQueuedConnection);
        GlobalQueue::mainAsync([&] { mainWorkRan = true; });
        GlobalQueue::mainAsyncOwed([&] { owedRuns += 1; });
        if (answer == 42) finished += 1;
    });

    BackgroundThread::finishBeforeExit();
    EXPECT_EQ(finished, 4);
    QCoreApplication::processEvents();
    EXPECT_FALSE(mainWorkRan) << "main work handed over while the program ends";
    EXPECT_EQ(owedRuns, 1) << "a completion owed to its caller";

    // A loop started afterwards (the program started again) runs main work again.
    GlobalQueue::mainAsync([&] { mainWorkRan = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(mainWorkRan);
}

// Ending the process while a job still uses an object with static storage
// (as the mood model's load uses its word pattern): the object is destroyed
// only after the job is done with it.
TEST(BackgroundThreadExitDeathTest, ExitWaitsForAJobStillUsingAStaticObject) {
    EXPECT_EXIT(
        {
            struct Shared {
                bool alive = true;
                ~Shared() { alive = false; }
            };
            static Shared shared;
            static std::atomic<bool> usedWhileAlive{false};
            GlobalQueue::async(QualityOfService::utility, [] {
                QThread::msleep(300);
                usedWhileAlive = shared.alive;
            });
            BackgroundThread::finishBeforeExit();
            std::exit(usedWhileAlive ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
