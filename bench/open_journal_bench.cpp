// Opening a large journal through the open journal's model: a forced load to
// "Ready" against reading every byte of the journal's files with read(2) and
// against the entry store alone (listing and bulk load), the longest stall of
// the main thread meanwhile, the memory the model adds per entry, and a
// second load started half-way through the first.
//
// Then the whole program, started headless as main() starts it, each run in a
// child process of its own under a private D-Bus session and keyring: the
// time to the timeline being ready (the model "Ready" and its first rows
// painted) and to the first entry page shown, warm and cold, as multiples of
// the raw read; its peak memory per entry; and the time from a keystroke in a
// 1 MB entry to the text painted.
//
// Usage: open_journal_bench [--count 10000] [--runs 3] [--dir PATH]
// Without --dir the journal is generated into a private temporary folder that
// is removed at the end; with --dir it is kept there and reused.
#include "BenchSupport.h"
#include "ProgramBench.h"
#include "DiaryTextGenerator.h"

#include "app/PenmoorProgram.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Window.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineListView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QTextEdit>

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <memory>

using namespace bench;

namespace {

// An observer as the screens are: it reads the status and the selection at
// every status change and counts the progress reports.
struct Observer : VCEntryDataSourceDelegate, VCEntryDataSourceUiDelegate {
    int progressDeliveries = 0;
    volatile qint64 sink = 0;
    void entryDataSourceQueryProgress(VCEntryDataSource&, qint64, qint64) override {
        ++progressDeliveries;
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

// Every wait of this program ends: a wait that runs out says what it waited
// for and ends the benchmark instead of hanging.
constexpr int kLoadTimeoutMs = 120000;
constexpr int kStartTimeoutMs = 300000;

[[noreturn]] void giveUp(const QString& what) {
    std::fprintf(stderr, "open_journal_bench: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::_Exit(1);
}

// Runs the event loop until the model is idle and "Ready", timing the gaps
// between ticks of a 1 ms timer (the main thread's stalls).
LoadRun runUntilReady(VCEntryDataSource& ds, const std::function<void()>& start,
                      const std::function<void()>& onTick = {}) {
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        giveUp(QStringLiteral("the model was not \"Ready\" within %1 s of a load (status \"%2\")")
                   .arg(kLoadTimeoutMs / 1000)
                   .arg(ds.status().description()));
    });
    timeout.start(kLoadTimeoutMs);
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

// `base` holds the parent's data folder, so the child opens the same journal.
double childGrowthPerEntry(const QString& kind, const Options& o, const QString& base) {
    QProcess child;
    QStringList args{QStringLiteral("--count"), QString::number(o.count), QStringLiteral("--child"), kind,
                     QStringLiteral("--dir"), base};
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(kStartTimeoutMs)) {
        child.kill();
        child.waitForFinished(5000);
        giveUp(QStringLiteral("the memory measurement (%1) did not end within %2 s; stopped it")
                   .arg(kind)
                   .arg(kStartTimeoutMs / 1000));
    }
    const QByteArray out = child.readAllStandardOutput().trimmed();
    const QList<QByteArray> lines = out.split('\n');
    return double(lines.last().toLongLong()) / o.count;
}

// ---- The whole program

qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// A prompt the program shows instead of going on (the crash prompt after a
// start that did not end cleanly): nobody answers it here.
QString shownPrompt() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QWidget* w : top->findChildren<QWidget*>(QStringLiteral("crashPrompt")))
            if (w->isVisible()) return QStringLiteral("the crash prompt");
    return {};
}

bool isEntryText(const QTextEdit* edit) {
    return edit->isVisible() && edit->accessibleName() == QLatin1String("Entry Text");
}

// One start of the program in this (child) process: prints "ready", "page",
// "key" (with --child typing) and "peak" lines, then quits as a person does.
int runProgramChild(const Options& o) {
    PenmoorProgram::describeApplication();
    QElapsedTimer clock;
    const auto rowsShown = [](QObject* watched) {
        auto* list = qobject_cast<TimelineListView*>(watched->parent());
        return list && list->viewport() == watched && list->model() && list->model()->rowCount() > 0;
    };
    PaintWatch rowsPainted(clock, rowsShown);
    clock.start();
    const auto program = PenmoorProgram::start({});
    program->window()->resize(1280, 800);

    VCEntryDataSource& ds = VCEntryDataSource::shared();
    double modelReadyMs = -1;
    const bool expectRows = o.extra.value(QStringLiteral("child")) != QLatin1String("empty");
    QString prompt;
    // Looking for the prompt walks every widget: done now and then, so the
    // watch does not take main-thread time from the start it measures.
    QElapsedTimer sincePromptCheck;
    sincePromptCheck.start();
    if (!runEventsUntil([&] {
            if (modelReadyMs < 0 && ds.group() && !ds.isLoadingData() && !ds.isQueryingData() &&
                ds.status() == VCEntryDataSourceStatus::ready())
                modelReadyMs = double(clock.nsecsElapsed()) / 1e6;
            if (sincePromptCheck.elapsed() >= 50) {
                prompt = shownPrompt();
                sincePromptCheck.restart();
            }
            return !prompt.isEmpty() || (modelReadyMs >= 0 && (!expectRows || rowsPainted.paintedMs >= 0));
        }, kLoadTimeoutMs)) {
        std::fprintf(stderr, "the timeline was not ready within %d s (model status \"%s\", rows painted: %s)\n",
                     kLoadTimeoutMs / 1000, qPrintable(ds.status().description()),
                     rowsPainted.paintedMs >= 0 ? "yes" : "no");
        return 1;
    }
    if (!prompt.isEmpty()) {
        std::fprintf(stderr, "the program stopped at %s instead of opening the journal\n", qPrintable(prompt));
        return 1;
    }
    report("ready %.3f\n", std::max(modelReadyMs, rowsPainted.paintedMs));

    if (expectRows) {
        TimelineListView* list = shownTimelineList();
        const QModelIndex first = list->model()->index(0, 0);
        // The page may be made and painted within one pass of the event loop:
        // the paint itself tells which editor it is.
        QTextEdit* shownText = nullptr;
        PaintWatch pagePainted(clock, [&](QObject* watched) {
            auto* edit = qobject_cast<QTextEdit*>(watched->parent());
            if (!edit || watched != edit->viewport() || !isEntryText(edit) || edit->document()->isEmpty()) return false;
            shownText = edit;
            return true;
        });
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(first).center());
        if (!runEventsUntil([&] { return pagePainted.paintedMs >= 0; }, 60000)) {
            std::fprintf(stderr, "the first entry page did not show within 60 s\n");
            return 1;
        }
        report("page %.3f\n", pagePainted.paintedMs);

        if (o.extra.value(QStringLiteral("child")) == QLatin1String("typing")) {
            shownText->setFocus();
            QTest::keyClick(shownText, Qt::Key_End, Qt::ControlModifier);
            runEventsUntil([] { return false; }, 300);
            std::vector<double> keys;
            PaintWatch typed(clock, [&](QObject* watched) { return watched == shownText->viewport(); });
            for (int i = 0; i < 60; ++i) {
                typed.reset();
                const double pressed = double(clock.nsecsElapsed()) / 1e6;
                QTest::keyClick(shownText, Qt::Key_A);
                if (!runEventsUntil([&] { return typed.paintedMs >= 0; }, 10000)) {
                    std::fprintf(stderr, "a keystroke in the 1 MB entry was not painted within 10 s\n");
                    return 1;
                }
                keys.push_back(typed.paintedMs - pressed);
                // Keys come a person's pace apart, not back to back.
                runEventsUntil([] { return false; }, 30);
            }
            std::sort(keys.begin(), keys.end());
            report("key %.3f %.3f\n", keys[keys.size() / 2], keys[keys.size() * 95 / 100]);
        }
    }
    report("peak %lld\n", qlonglong(peakResidentBytes()));

    // Ends as a person ends it, so the next start sees no crash.
    QTimer::singleShot(0, program->window(), [&] { program->window()->close(); });
    QTimer::singleShot(20000, qApp, [] {
        std::fprintf(stderr, "the program did not end within 20 s of its window closing\n");
        QCoreApplication::exit(1);
    });
    return QApplication::exec();
}

struct ProgramRun {
    bool ok = false;
    double readyMs = -1;
    double pageMs = -1;
    double keyMedianMs = -1;
    double keyP95Ms = -1;
    qint64 peakBytes = 0;
};

// The settings every start of the program shares (this process's private
// config folder).
QString programSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Penmoor/defaults.json");
}

// A start that did not end cleanly (killed, timed out) leaves the program
// "active" in its settings, and the next start would wait at the crash prompt
// for an answer nobody gives: each start begins as after a clean quit.
void forgetUncleanEnd() {
    if (!QFile::exists(programSettingsFile())) return;
    UserDefaults settings(programSettingsFile());
    settings.remove(QStringLiteral("applicationIsActive"));
    settings.remove(QStringLiteral("crashString"));
    if (!settings.synchronize()) giveUp(QStringLiteral("cannot write %1").arg(programSettingsFile()));
}

// Starts the program in a child process under a private D-Bus session with an
// unlocked throwaway keyring, as the test script does; `dataHome` holds the
// journals the program finds.
ProgramRun startProgram(const QString& kind, const QString& dataHome, const QString& home) {
    forgetUncleanEnd();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startUnderPrivateSession(child, QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), kind});
    ProgramRun run;
    if (!child.waitForFinished(kStartTimeoutMs)) {
        std::fprintf(stderr, "a start of the program (%s) did not end within %d s; stopped it\n", qPrintable(kind),
                     kStartTimeoutMs / 1000);
        child.kill();
        child.waitForFinished(5000);
        return run;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() >= 2 && f[0] == "ready") run.readyMs = f[1].toDouble();
        if (f.size() >= 2 && f[0] == "page") run.pageMs = f[1].toDouble();
        if (f.size() >= 3 && f[0] == "key") {
            run.keyMedianMs = f[1].toDouble();
            run.keyP95Ms = f[2].toDouble();
        }
        if (f.size() >= 2 && f[0] == "peak") run.peakBytes = f[1].toLongLong();
    }
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && run.readyMs >= 0;
    return run;
}

ProgramRun medianRun(std::vector<ProgramRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const ProgramRun& a, const ProgramRun& b) { return a.readyMs < b.readyMs; });
    return runs[runs.size() / 2];
}

void measureWholeProgram(const Options& o, const Journal& journal, const QString& base) {
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const QString home = base + QStringLiteral("/program-home");
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    volatile qint64 sink = 0;

    // Warm: the journal's pages cached, as on a second start the same day.
    sink = sink + readEverything(journal);
    const double rawWarm = median(o.runs, nullptr, [&] { sink = sink + readEverything(journal); });
    std::vector<ProgramRun> warm;
    for (int i = 0; i < o.runs; ++i) warm.push_back(startProgram(QStringLiteral("program"), base + "/data", home));
    // Cold: the journal's own pages dropped before each.
    const double rawCold = median(o.runs, [&] { dropOwnPages(journal); }, [&] { sink = sink + readEverything(journal); });
    std::vector<ProgramRun> cold;
    for (int i = 0; i < o.runs; ++i) {
        dropOwnPages(journal);
        cold.push_back(startProgram(QStringLiteral("program"), base + "/data", home));
    }
    // The same program over an empty disk, for the memory a journal adds.
    const QString emptyData = base + QStringLiteral("/empty-data");
    QDir(emptyData).removeRecursively();
    const ProgramRun empty = startProgram(QStringLiteral("empty"), emptyData, home);

    for (const auto& runs : {warm, cold})
        for (const ProgramRun& r : runs)
            if (!r.ok) {
                report("\n  a start of the program failed; see the messages above\n");
                return;
            }
    const ProgramRun w = medianRun(warm);
    const ProgramRun c = medianRun(cold);
    report("\nThe whole program, started headless (%d runs each, median; child process per start)\n", o.runs);
    report("  raw read(2): warm %.1f ms, cold %.1f ms\n", rawWarm, rawCold);
    report("  timeline ready (model \"Ready\", rows painted): warm %.1f ms = %.2fx raw (goal <= 1.5: %s); "
           "cold %.1f ms = %.2fx cold raw\n",
           w.readyMs, w.readyMs / rawWarm, verdict(w.readyMs <= 1.5 * rawWarm), c.readyMs, c.readyMs / rawCold);
    report("  first entry page shown:                      warm %.1f ms = %.2fx raw; cold %.1f ms = %.2fx cold raw\n",
           w.pageMs, w.pageMs / rawWarm, c.pageMs, c.pageMs / rawCold);
    if (empty.ok)
        report("  peak memory: %.1f MB with the journal, %.1f MB on an empty disk: %.0f bytes per entry\n",
               double(w.peakBytes) / 1e6, double(empty.peakBytes) / 1e6,
               double(w.peakBytes - empty.peakBytes) / o.count);
    report("  an empty disk to an empty timeline: %.1f ms\n", empty.readyMs);

    // A keystroke in a 1 MB entry, the only entry of its journal.
    const QString typingData = base + QStringLiteral("/typing-data");
    QDir(typingData).removeRecursively();
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(typingData));
        EntryV3::resetProcessState();
        const EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Typing"));
        entry->setAttributedText(benchtext::makeText(1'000'000));
        entry->save(false, false);
        EntryV3::resetProcessState();
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
    }
    const ProgramRun typing = startProgram(QStringLiteral("typing"), typingData, home);
    if (typing.ok && typing.keyMedianMs >= 0)
        report("  keystroke in a 1 MB entry to the text painted: median %.2f ms, p95 %.2f ms (entry page shown "
               "%.1f ms after start)\n",
               typing.keyMedianMs, typing.keyP95Ms, typing.pageMs);
    else
        report("  the 1 MB typing run failed; see the messages above\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argumentList(argc, argv), 3, {QStringLiteral("child")});
    if (!options) {
        std::fprintf(stderr, "usage: %s [--count 10000] [--runs 3] [--dir PATH]\n", argv[0]);
        return 2;
    }
    // A start of the whole program: its folders and session come from the parent.
    const QString child = options->extra.value(QStringLiteral("child"));
    if (child == QLatin1String("program") || child == QLatin1String("empty") || child == QLatin1String("typing"))
        return runAsProgramChild(argc, argv, [&] { return runProgramChild(*options); });
    const QTemporaryDir scratch;
    if (!useScratchWithDataRoot(scratch, options->dir)) return 1;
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

    // A second forced load when the first query is half-way. Progress reports
    // come every 50 ms, too seldom for a load this short: the model's query
    // counts the entries it begins instead.
    std::vector<double> seconds;
    auto begun = std::make_shared<std::atomic<int>>(0);
    VCEntryDataSource::setQueryEntryHook([begun](const EntryV3::Ptr&) { begun->fetch_add(1); });
    for (int i = 0; i < options->runs; ++i) {
        freshModel(ds, group);
        QElapsedTimer sinceSecond;
        bool restarted = false;
        begun->store(0);
        const LoadRun whole = runUntilReady(ds, [&] { ds.loadEntries(true); }, [&] {
            if (!restarted && begun->load() >= options->count / 2) {
                restarted = true;
                sinceSecond.start();
                ds.loadEntries(true);
            }
        });
        (void)whole;
        seconds.push_back(restarted ? double(sinceSecond.nsecsElapsed()) / 1e6 : -1);
    }
    VCEntryDataSource::setQueryEntryHook({});
    std::sort(seconds.begin(), seconds.end());
    const double second = seconds[seconds.size() / 2];

    freshModel(ds, group);
    const QString base = options->dir.isEmpty() ? scratch.path() : options->dir;
    const double modelGrowth = childGrowthPerEntry(QStringLiteral("model"), *options, base);
    const double storeGrowth = childGrowthPerEntry(QStringLiteral("store"), *options, base);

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
    ds.unloadEntries();
    QCoreApplication::processEvents();
    measureWholeProgram(*options, journal, base);
    return 0;
}
