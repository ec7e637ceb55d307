#include "platform/BackgroundThread.h"

#include <QThread>

#include <gtest/gtest.h>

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

}  // namespace
