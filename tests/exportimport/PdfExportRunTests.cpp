// A PDF export's one completion reaches its caller however late its clean-up
// ends, the program's own end included: the caller holds its export turn
// until it hears.

#include "exportimport/PDFExportRun.h"
#include "platform/BackgroundThread.h"
#include "platform/UiTestHelpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

TEST(PdfExportRunEnd, CompletesOnceWhileTheProgramFinishesItsBackgroundWork) {
    std::atomic<int> completions{0};
    std::optional<QString> result = QStringLiteral("not completed");
    const auto run = std::make_shared<PDFExportRun>(
        [&](const std::optional<QString>& path) {
            result = path;
            ++completions;
        },
        PDFGenerator::ProgressHandler());

    // Holds the run's disk until the program has begun to finish, so the
    // clean-up's completion is handed over during the finish; then keeps a
    // pool busy until the completion has come (or a generous bound is up), so
    // the finish goes on serving the main thread meanwhile.
    std::atomic<bool> held{false};
    QThreadPool::globalInstance()->start([&] {
        std::unique_lock lock(run->disk);
        held = true;
        while (!BackgroundThread::isFinishingBeforeExit()) QThread::msleep(1);
        lock.unlock();
        QElapsedTimer waited;
        waited.start();
        while (completions == 0 && waited.elapsed() < 20000) QThread::msleep(1);
    });
    while (!held) QThread::msleep(1);

    run->end(std::nullopt);
    BackgroundThread::finishBeforeExit();
    pumpEvents();
    EXPECT_EQ(completions, 1) << "the end's completion was dropped as the program finished";
    EXPECT_FALSE(result);
    EXPECT_FALSE(PDFExportRun::isAnyRunning());
}

}  // namespace
