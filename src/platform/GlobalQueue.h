#pragma once

#include <functional>

// The system's global work queues, by quality of service, and the main queue.
// Work submitted to a global queue runs on a thread pool of its own (not Qt's
// global one, which Qt's painting relies on); higher
// classes are taken from the pool's queue first. Work for the main queue runs
// on the application's thread, in the order it was submitted from one thread.
enum class QualityOfService { background, utility, defaultQoS, userInitiated, userInteractive };

class GlobalQueue {
public:
    static void async(QualityOfService qos, std::function<void()> work);
    // Needs a QCoreApplication; without one the work is dropped.
    static void mainAsync(std::function<void()> work);
    // A completion owed to a caller, which guards what it touches: unlike
    // mainAsync's work it is not dropped while the program finishes its
    // background work (BackgroundThread::finishBeforeExit), but runs then or
    // in a later loop, so the caller hears of its job once whatever the timing.
    static void mainAsyncOwed(std::function<void()> work);
};
