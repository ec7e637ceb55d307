// Opening a large journal through the open journal's model: a forced load to
// "Ready" against reading every byte of the journal's files with read(2) and
// against the entry store alone (listing and bulk load), the longest stall of
// the main thread meanwhile, the memory the model adds per entry, and a
// second load started half-way through the first.
//
// Usage: open_journal_bench [--count 10000] [--runs 3] [--dir PATH]
// Without --dir the journal is generated into a private temporary folder that
// is removed at the end; with --dir it is kept there and reused.
#include "BenchSupport.h"

#include "timeline/VCEntryDataSource.h"

#include <QProcess>
#include <QThread>
#include <QTimer>

#include <unistd.h>

using namespace bench;

namespace {

// An observer as the screens are: it reads the status and the selection at
// every status change and counts the progress reports.
struct Observer : VCEntryDataSourceDelegate, VCEntryDataSourceUiDelegate {
    int progressDeliveries = 0;
    qint64 lastCompleted = 0;
    volatile qint64 sink = 0;
    void entryDataSourceQueryProgress(VCEntryDataSource&, qint64 completed, qint64) override {
        ++progressDeliveries;
        lastCompleted = completed;
    }
    void entryDataSourceStatusDidChange(VCEntryDataSource& ds, const VCEntryDataSourceStatus&) override {
        sink = sink + qint64(ds.status().kind) + (ds.selectedEntry() ? 1 : 0);
    }
};

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

struct LoadRun {
    double ms = 0;
    double longestStallMs = 0;
};

// Runs the event loop until the model is idle and "Ready", timing the gaps
// between ticks of a 1 ms timer (the main thread's stalls).
LoadRun runUntilReady(VCEntryDataSource& ds, const std::function<void()>& start,
                      const std::function<void()>& onTick = {}) {
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    qint64 lastTick = 0;
    LoadRun run;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, double(now - lastTick) / 1e6);
        lastTick = now;
        if (onTick) onTick();
        if (!ds.isLoadingData() && !ds.isQueryingData() && ds.status() == VCEntryDataSourceStatus::ready()) {
            run.ms = double(now) / 1e6;
            loop.quit();
        }
    });
    clock.start();
    ticker.start();
    start();
    loop.exec();
    return run;
}

void freshModel(VCEntryDataSource& ds, const QString& group) {
    ds.unloadEntries();
    QCoreApplication::processEvents();
    EntryV3::resetProcessState();
    EntryV3::setCurrentDiaryGroup(group);
}

int runChild(const Options& o, const QString& group, const QString& root) {
    EntryV3::resetProcessState();
    EntryV3::setCurrentDiaryGroup(group);
    QCoreApplication::processEvents();
    const qint64 before = residentBytes();
    QList<EntryV3::Ptr> kept;
    if (o.extra.value(QStringLiteral("child")) == QLatin1String("model")) {
        VCEntryDataSource& ds = VCEntryDataSource::shared();
        runUntilReady(ds, [&] { ds.loadEntries(true); });
    } else {
        kept = EntryV3::retrieveEntries(group, false, root);
        bulkLoad(kept);
    }
    // Let the background representation check finish before measuring.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    report("%lld\n", qlonglong(residentBytes() - before));
    return 0;
}

double childGrowthPerEntry(const QString& kind, const Options& o) {
    QProcess child;
    QStringList args{QStringLiteral("--count"), QString::number(o.count), QStringLiteral("--child"), kind};
    if (!o.dir.isEmpty()) args << QStringLiteral("--dir") << o.dir;
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(600000)) return -1;
    const QByteArray out = child.readAllStandardOutput().trimmed();
    const QList<QByteArray> lines = out.split('\n');
    return double(lines.last().toLongLong()) / o.count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argumentList(argc, argv), 3, {QStringLiteral("child")});
    if (!options) {
        std::fprintf(stderr, "usage: %s [--count 10000] [--runs 3] [--dir PATH]\n", argv[0]);
        return 2;
    }
    const QTemporaryDir scratch;
    if (!prepareRoot(scratch, options->dir)) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);

    routeLibraryOutputAway();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Open-%1").arg(options->count);
    if (!options->extra.contains(QStringLiteral("child"))) {
        if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
            report("generated %d entries in %.1f s\n", options->count, seconds);
    }
    if (options->extra.contains(QStringLiteral("child"))) return runChild(*options, group, root);

    const Journal journal = scan(root, group);
    report("Open-journal benchmark: %d entries, %lld files, %.1f MB; median of %d, warm; %d load workers, %d cores\n",
           options->count, qlonglong(journal.files.size()), double(journal.bytes) / 1e6, options->runs,
           EntryV3::bulkLoadConcurrency(), QThread::idealThreadCount());

    VCEntryDataSource& ds = VCEntryDataSource::shared();
    Observer observers[3];
    for (Observer& o : observers) {
        ds.addDelegate(&o);
        ds.addUiDelegate(&o);
    }
    volatile qint64 sink = 0;
    sink = sink + readEverything(journal);  // warm the page cache

    const double raw = median(options->runs, nullptr, [&] { sink = sink + readEverything(journal); });
    const double store = median(options->runs, [&] { freshModel(ds, group); }, [&] {
        const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, false, root);
        bulkLoad(entries);
    });
    std::vector<LoadRun> runs;
    std::vector<int> deliveries;
    for (int i = 0; i < options->runs; ++i) {
        freshModel(ds, group);
        for (Observer& o : observers) o.progressDeliveries = 0;
        runs.push_back(runUntilReady(ds, [&] { ds.loadEntries(true); }));
        deliveries.push_back(observers[0].progressDeliveries);
    }
    std::sort(runs.begin(), runs.end(), [](const LoadRun& a, const LoadRun& b) { return a.ms < b.ms; });
    const LoadRun model = runs[runs.size() / 2];
    double longestStall = 0;
    for (const LoadRun& r : runs) longestStall = std::max(longestStall, r.longestStallMs);

    // A second forced load when the first query is half-way.
    std::vector<double> seconds;
    for (int i = 0; i < options->runs; ++i) {
        freshModel(ds, group);
        QElapsedTimer sinceSecond;
        bool restarted = false;
        const LoadRun whole = runUntilReady(ds, [&] { ds.loadEntries(true); }, [&] {
            if (!restarted && observers[0].lastCompleted >= options->count / 2) {
                restarted = true;
                sinceSecond.start();
                ds.loadEntries(true);
            }
        });
        (void)whole;
        seconds.push_back(restarted ? double(sinceSecond.nsecsElapsed()) / 1e6 : -1);
        observers[0].lastCompleted = 0;
    }
    std::sort(seconds.begin(), seconds.end());
    const double second = seconds[seconds.size() / 2];

    freshModel(ds, group);
    const double modelGrowth = childGrowthPerEntry(QStringLiteral("model"), *options);
    const double storeGrowth = childGrowthPerEntry(QStringLiteral("store"), *options);

    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    report("\n  raw read(2) of every file          %9.1f ms\n", raw);
    report("  store only (retrieve + queryAllData) %7.1f ms   %.2fx raw\n", store, store / raw);
    report("  model load to \"Ready\" (forced)     %9.1f ms   %.2fx raw (goal <= 1.5: %s), %.2fx store (goal <= 1.1: %s)\n",
           model.ms, model.ms / raw, verdict(model.ms <= 1.5 * raw), model.ms / store, verdict(model.ms <= 1.1 * store));
    if (store > 1.5 * raw) report("  (the store alone is over 1.5x raw: reported, not tuned here)\n");
    report("  longest main-thread stall during a load: %.1f ms (goal <= 16: %s)\n", longestStall,
           verdict(longestStall <= 16.0));
    report("  progress deliveries per observer: %d (median run; three observers)\n",
           deliveries[deliveries.size() / 2]);
    report("  RSS growth per loaded entry: model %.0f bytes, store only %.0f bytes; the model adds %.0f (goal <= 256: %s)\n",
           modelGrowth, storeGrowth, modelGrowth - storeGrowth, verdict(modelGrowth - storeGrowth <= 256));
    report("  second forced load at half progress: %.1f ms to \"Ready\" = %.2fx one load (goal <= 1.2: %s)\n", second,
           second / model.ms, verdict(second >= 0 && second <= 1.2 * model.ms));
    for (Observer& o : observers) {
        ds.removeDelegate(&o);
        ds.removeUiDelegate(&o);
    }
    return 0;
}
