// Recovery's scans over a large diary: the diagnostics run against a bare
// load of the same entries, the longest pause of the main thread during each,
// and the system snapshot against a bare recursive walk of the same folders.
// Each run starts from a fresh entry store.
//
// Usage: recovery_bench [--count 10000] [--runs 3] [--dir PATH]
// Goals: diagnostics ≤ 1.3× the load, its longest main-thread gap ≤ 2× the
// load's, the snapshot ≤ 2× the walk.
#include "BenchSupport.h"

#include "passcode/Recovery.h"
#include "passcode/SystemSnapshot.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace bench;

namespace {

// Runs the event loop until done() is set by the work; meanwhile a timer
// ticking as fast as it can records the longest time the main thread was away.
struct MainThreadRun {
    double totalMs = 0;
    double longestGapMs = 0;
};

MainThreadRun runOnMainThread(const std::function<void(std::function<void()> done)>& start) {
    QEventLoop loop;
    bool finished = false;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    start([&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, [] {
        std::fprintf(stderr, "a run did not complete within 600 s\n");
        std::_Exit(1);
    });
    if (!finished) loop.exec();
    ticker.stop();
    return {double(clock.nsecsElapsed()) / 1e6, double(longestGap) / 1e6};
}

MainThreadRun medianRun(int runs, const std::function<void(std::function<void()>)>& start) {
    std::vector<MainThreadRun> all;
    for (int i = 0; i < runs; ++i) {
        EntryV3::resetProcessState();
        all.push_back(runOnMainThread(start));
    }
    auto byTotal = all;
    std::sort(byTotal.begin(), byTotal.end(), [](auto& a, auto& b) { return a.totalMs < b.totalMs; });
    auto byGap = all;
    std::sort(byGap.begin(), byGap.end(), [](auto& a, auto& b) { return a.longestGapMs < b.longestGapMs; });
    return {byTotal[all.size() / 2].totalMs, byGap[all.size() / 2].longestGapMs};
}

qint64 walk(const QString& folder) {
    qint64 items = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++items;
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 3);
    if (!options) return 2;
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    usePrivateFolders(scratch.path());
    useDataFolderAsDefaultRoot(scratch, options->dir);
    routeLibraryOutputAway();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));

    const QString root = EntryV3::localRootURL();
    const QString group = QStringLiteral("Bench");
    const double made = ensureJournal(root, group, options->count);
    report("recovery_bench: %d entries%s\n", options->count,
           made > 0 ? qPrintable(QStringLiteral(" (generated in %1 s)").arg(made, 0, 'f', 1)) : "");

    const MainThreadRun load = medianRun(options->runs, [&](std::function<void()> done) {
        GlobalQueue::async(QualityOfService::userInitiated, [done] {
            const QList<EntryV3::Ptr> entries = Recovery::retrieveAllEntries();
            EntryV3::queryAllData(entries, false, false, nullptr, done);
        });
    });
    const MainThreadRun diagnostics = medianRun(options->runs, [](std::function<void()> done) {
        Recovery::runStorageDiagnosis([done](const QString&) { done(); });
    });
    report("  diagnostics %.0f ms vs load %.0f ms: %.2fx (goal <= 1.3x)\n", diagnostics.totalMs, load.totalMs,
           diagnostics.totalMs / load.totalMs);
    report("  longest main-thread gap: diagnostics %.1f ms vs load %.1f ms: %.2fx (goal <= 2x)\n",
           diagnostics.longestGapMs, load.longestGapMs, diagnostics.longestGapMs / std::max(0.001, load.longestGapMs));

    const QString documents = Paths::documentsDirectory();
    const double bareWalk = median(options->runs, nullptr, [&] { walk(documents); });
    const MainThreadRun snapshot = medianRun(options->runs, [](std::function<void()> done) {
        processSystemInfoSnapshot([done](bool, std::optional<QString>) { done(); });
    });
    report("  snapshot %.0f ms vs recursive walk %.0f ms: %.2fx (goal <= 2x)\n", snapshot.totalMs, bareWalk,
           snapshot.totalMs / bareWalk);
    return 0;
}
