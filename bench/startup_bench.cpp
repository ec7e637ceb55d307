// Start-up as a person sees it: the real penmoor program started as a child
// process on a private X display (Xvfb) under a private D-Bus session with an
// unlocked throwaway keyring, over a generated journal and over an empty disk.
//
// For every start it measures, from just before exec:
// - the window's first frame;
// - ready: the timeline's rows painted with "Ready" shown, and then the whole
//   process tree quiet (at most 10 ms of processor time in a 300 ms window);
// - the peak resident memory of the process tree up to ready.
// The program writes the moments it knows of (first frame, load begun, ready)
// to a trace file only because PENMOOR_STARTUP_TRACE names one.
//
// Baselines in the same run: a bare Qt Widgets program (a QMainWindow with a
// QListView) exec to first frame, and reading every file of the journal with
// read(2) in one process. Warm starts find the journal in the page cache; cold
// ones follow dropping the journal's own pages (and, with --drop-caches yes,
// when the system allows it, the whole page cache). The same starts on the
// offscreen platform are printed beside them.
//
// Usage: startup_bench [--count 10000] [--runs 3] [--dir PATH] [--drop-caches yes] [--program PATH]
// --program starts another build of penmoor (one from before a change, say).
#include "BenchSupport.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cmath>

using namespace bench;

namespace {

constexpr double kQuietWindowMs = 300;
constexpr double kQuietCpuMs = 10;
constexpr int kStartTimeoutMs = 120000;
const char* const kInsideVariable = "PENMOOR_STARTUP_BENCH_INSIDE";

double monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QByteArray readProcFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process and all its descendants.
QList<qint64> processTree(qint64 root) {
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const QString taskDir = QStringLiteral("/proc/%1/task").arg(tree[i]);
        for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QByteArray& child :
                 readProcFile(taskDir + QLatin1Char('/') + task + QStringLiteral("/children")).split(' '))
                if (const qint64 pid = child.trimmed().toLongLong(); pid > 0 && !tree.contains(pid)) tree.append(pid);
    }
    return tree;
}

struct TreeSample {
    double ms = 0;         // since exec
    double threadCpuMs = 0;  // the live threads' run time (fine-grained)
    double tickCpuMs = 0;    // user + system time, ended threads included (clock ticks)
    qint64 residentBytes = 0;
};

TreeSample sampleTree(qint64 root, double startMs) {
    static const double msPerTick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    static const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    TreeSample s;
    s.ms = monotonicMs() - startMs;
    for (const qint64 pid : processTree(root)) {
        const QString dir = QStringLiteral("/proc/%1").arg(pid);
        for (const QString& task : QDir(dir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            s.threadCpuMs +=
                readProcFile(dir + QStringLiteral("/task/") + task + QStringLiteral("/schedstat")).split(' ').value(0).toDouble() / 1e6;
        // The fields after the command, whose name may hold spaces.
        const QByteArray stat = readProcFile(dir + QStringLiteral("/stat"));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12) s.tickCpuMs += (fields[11].toDouble() + fields[12].toDouble()) * msPerTick;
        s.residentBytes += readProcFile(dir + QStringLiteral("/statm")).split(' ').value(1).toLongLong() * pageSize;
    }
    return s;
}

struct StartRun {
    bool ok = false;
    double frameMs = -1;
    double loadBegunMs = -1;
    double rowsReadyMs = -1;  // the program's own "ready" mark
    double readyMs = -1;      // and then quiet
    qint64 peakBytes = 0;
};

// Starts `program` and follows it until ready (or, for a program that marks no
// "ready", until its first frame and then quiet); then ends it with SIGTERM.
StartRun measureStart(const QString& program, const QProcessEnvironment& baseEnvironment, const QString& tracePath,
                      bool marksReady) {
    QFile::remove(tracePath);
    QProcessEnvironment environment = baseEnvironment;
    environment.insert(QStringLiteral("PENMOOR_STARTUP_TRACE"), tracePath);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    const double startMs = monotonicMs();
    child.start(program, {});
    StartRun run;
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", qPrintable(program));
        return run;
    }
    const qint64 pid = child.processId();
    std::vector<TreeSample> samples;
    size_t candidate = 0;
    while (true) {
        if (child.state() != QProcess::Running) {
            std::fprintf(stderr, "startup_bench: %s ended before it was ready\n", qPrintable(program));
            return run;
        }
        samples.push_back(sampleTree(pid, startMs));
        const TreeSample& now = samples.back();
        if (now.ms > kStartTimeoutMs) {
            std::fprintf(stderr, "startup_bench: %s was not ready within %d s\n", qPrintable(program),
                         kStartTimeoutMs / 1000);
            break;
        }
        for (const QByteArray& line : readProcFile(tracePath).split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 2) continue;
            const double at = f[1].toDouble() / 1e6 - startMs;
            if (f[0] == "first-frame") run.frameMs = at;
            if (f[0] == "load-begun") run.loadBegunMs = at;
            if (f[0] == "ready") run.rowsReadyMs = at;
        }
        const double floorMs = marksReady ? run.rowsReadyMs : run.frameMs;
        if (run.frameMs >= 0 && floorMs >= 0) {
            while (candidate < samples.size() && samples[candidate].ms < floorMs) ++candidate;
            // The window from each candidate sample must hold at most the quiet
            // share of processor time by both counts; else the next one is tried.
            while (candidate < samples.size() && now.ms - samples[candidate].ms >= kQuietWindowMs) {
                const TreeSample& from = samples[candidate];
                const size_t end = size_t(std::find_if(samples.begin() + candidate, samples.end(),
                                                       [&](const TreeSample& s) { return s.ms - from.ms >= kQuietWindowMs; }) -
                                          samples.begin());
                const TreeSample& to = samples[end];
                if (to.threadCpuMs - from.threadCpuMs <= kQuietCpuMs && to.tickCpuMs - from.tickCpuMs <= 2 * kQuietCpuMs) {
                    run.readyMs = from.ms;
                    break;
                }
                ++candidate;
            }
            if (run.readyMs >= 0) break;
        }
        QThread::usleep(5000);
    }
    for (const TreeSample& s : samples)
        if (run.readyMs < 0 || s.ms <= run.readyMs + 1) run.peakBytes = std::max(run.peakBytes, s.residentBytes);
    ::kill(pid_t(pid), SIGTERM);
    if (!child.waitForFinished(20000)) {
        std::fprintf(stderr, "startup_bench: %s did not end within 20 s of SIGTERM; killed\n", qPrintable(program));
        child.kill();
        child.waitForFinished(5000);
    }
    run.ok = run.readyMs >= 0;
    return run;
}

StartRun medianRun(std::vector<StartRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const StartRun& a, const StartRun& b) {
        if (a.ok != b.ok) return a.ok;
        return a.readyMs < b.readyMs;
    });
    StartRun m = runs[runs.size() / 2];
    // Any failed start fails the whole figure.
    for (const StartRun& r : runs) m.ok = m.ok && r.ok;
    return m;
}

// A start that did not end cleanly leaves the program "active" in its
// settings, and the next would stop at the crash prompt.
void forgetUncleanEnd(const QString& configHome) {
    const QString file = configHome + QStringLiteral("/Penmoor/defaults.json");
    if (!QFile::exists(file)) return;
    UserDefaults settings(file);
    settings.remove(QStringLiteral("applicationIsActive"));
    settings.remove(QStringLiteral("crashString"));
    settings.synchronize();
}

// Whole page cache; only when asked for and allowed.
bool dropPageCache() {
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    return drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2;
}

// Bytes of the entries' texts, plain or rich.
qint64 textBytes(const Journal& journal) {
    qint64 bytes = 0;
    for (const QString& path : journal.files) {
        const QString name = QFileInfo(path).fileName();
        if (name == EntryV3::plainTextFileName || name == EntryV3::attributedTextFileName)
            bytes += QFileInfo(path).size();
    }
    return bytes;
}

void printRun(const QByteArray& what, const StartRun& r) {
    if (!r.ok) {
        report("  %-34s failed (see the messages above)\n", what.constData());
        return;
    }
    report("  %-34s first frame %7.1f ms   load begun %7.1f ms   rows + \"Ready\" %7.1f ms   ready (quiet) %7.1f ms   "
           "peak %6.1f MB\n",
           what.constData(), r.frameMs, r.loadBegunMs, r.rowsReadyMs, r.readyMs, double(r.peakBytes) / 1e6);
}

// Starts this program again inside a private D-Bus session with an unlocked
// throwaway keyring and a private X display, as a person's desktop has them.
[[noreturn]] void reexecInsideSession(int argc, char** argv) {
    ::setenv(kInsideVariable, "1", 1);
    const char* script =
        "eval \"$(printf penmoor-bench | gnome-keyring-daemon --unlock --components=secrets --daemonize)\"; "
        "export GNOME_KEYRING_CONTROL; exec xvfb-run -a -s '-screen 0 1280x800x24 -nolisten tcp' \"$@\"";
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"), const_cast<char*>("bash"),
                            const_cast<char*>("-c"), const_cast<char*>(script), const_cast<char*>("startup-bench")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    std::fprintf(stderr, "startup_bench: cannot run dbus-run-session\n");
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options =
        parseOptions(argumentList(argc, argv), 3, {QStringLiteral("drop-caches"), QStringLiteral("program")});
    if (!options) {
        std::fprintf(stderr, "usage: %s [--count 10000] [--runs 3] [--dir PATH] [--drop-caches yes] [--program PATH]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty(kInsideVariable)) reexecInsideSession(argc, argv);

    const QTemporaryDir scratch;
    if (!useScratchWithDataRoot(scratch, options->dir)) return 1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));

    const QString base = options->dir.isEmpty() ? scratch.path() : options->dir;
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Startup-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);
    const Journal journal = scan(root, group);
    const qint64 journalText = textBytes(journal);

    const QString home = base + QStringLiteral("/program-home");
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString emptyData = base + QStringLiteral("/empty-data");
    const auto environmentFor = [&](const QString& dataHome, const char* platform) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QString::fromLatin1(kInsideVariable));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        e.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        e.insert(QStringLiteral("HOME"), home);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        return e;
    };
    const QString program = options->extra.value(QStringLiteral("program"), QStringLiteral(PENMOOR_PROGRAM));
    const QString bareWindow = QStringLiteral(PENMOOR_BARE_WINDOW);
    const QString tracePath = base + QStringLiteral("/startup-trace");
    const bool mayDropAll = options->extra.value(QStringLiteral("drop-caches")) == QLatin1String("yes");

    const auto startPenmoor = [&](const QString& dataHome, const char* platform) {
        forgetUncleanEnd(configHome);
        return measureStart(program, environmentFor(dataHome, platform), tracePath, true);
    };
    const auto runs = [&](const std::function<StartRun()>& one, const std::function<void()>& prepare = {}) {
        std::vector<StartRun> all;
        for (int i = 0; i < options->runs; ++i) {
            if (prepare) prepare();
            all.push_back(one());
        }
        return medianRun(all);
    };
    bool droppedAll = false;
    const auto dropCold = [&] {
        if (mayDropAll) droppedAll = dropPageCache();
        dropOwnPages(journal);
    };

    double loadAverage[3] = {0, 0, 0};
    ::getloadavg(loadAverage, 3);
    report("Start-up benchmark: %d entries, %lld files, %.1f MB (%.1f MB of text); median of %d; %d cores, "
           "load %.2f %.2f %.2f\n",
           options->count, qlonglong(journal.files.size()), double(journal.bytes) / 1e6, double(journalText) / 1e6,
           options->runs, QThread::idealThreadCount(), loadAverage[0], loadAverage[1], loadAverage[2]);

    volatile qint64 sink = readEverything(journal);
    const double rawWarm = median(options->runs, nullptr, [&] { sink = sink + readEverything(journal); });
    const double rawCold = median(options->runs, dropCold, [&] { sink = sink + readEverything(journal); });
    const StartRun bare = runs([&] {
        return measureStart(bareWindow, environmentFor(emptyData, "xcb"), tracePath, false);
    });

    // The first start makes the program's settings; it is not counted.
    startPenmoor(base + QStringLiteral("/data"), "xcb");
    const StartRun warm = runs([&] { return startPenmoor(base + QStringLiteral("/data"), "xcb"); });
    const StartRun cold = runs([&] { return startPenmoor(base + QStringLiteral("/data"), "xcb"); }, dropCold);
    QDir(emptyData).removeRecursively();
    const StartRun empty = runs([&] {
        QDir(emptyData).removeRecursively();
        return startPenmoor(emptyData, "xcb");
    });
    const StartRun warmOffscreen = runs([&] { return startPenmoor(base + QStringLiteral("/data"), "offscreen"); });
    const StartRun emptyOffscreen = runs([&] {
        QDir(emptyData).removeRecursively();
        return startPenmoor(emptyData, "offscreen");
    });

    report("\n  raw read(2) of the journal: warm %.1f ms, cold %.1f ms (%s)\n", rawWarm, rawCold,
           droppedAll ? "whole page cache dropped" : "the journal's own pages dropped");
    printRun("bare Qt window (xcb)", bare);
    const QByteArray entries = QByteArray::number(options->count) + " entries";
    printRun(entries + ", warm (xcb)", warm);
    printRun(entries + ", cold (xcb)", cold);
    printRun("empty disk (xcb)", empty);
    printRun(entries + ", warm (offscreen)", warmOffscreen);
    printRun("empty disk (offscreen)", emptyOffscreen);
    if (!bare.ok || !warm.ok || !cold.ok || !empty.ok) return 1;

    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const double warmGoal = bare.frameMs + 1.5 * rawWarm;
    const double coldGoal = 1.5 * (bare.frameMs + rawCold);
    const double emptyGoal = 2 * bare.frameMs;
    const double memoryGoal = 2.0 * double(journalText) + double(bare.peakBytes);
    report("\nGoals\n");
    report("  warm: ready %.1f ms <= bare frame + 1.5 x raw = %.1f ms: %s (%.2fx the goal)\n", warm.readyMs, warmGoal,
           verdict(warm.readyMs <= warmGoal), warm.readyMs / warmGoal);
    report("  cold: ready %.1f ms <= 1.5 x (bare frame + cold raw) = %.1f ms: %s (%.2fx the goal)\n", cold.readyMs,
           coldGoal, verdict(cold.readyMs <= coldGoal), cold.readyMs / coldGoal);
    report("  empty disk: ready %.1f ms <= 2 x bare frame = %.1f ms: %s (%.2fx the goal)\n", empty.readyMs, emptyGoal,
           verdict(empty.readyMs <= emptyGoal), empty.readyMs / emptyGoal);
    report("  memory: peak %.1f MB <= 2 x text + bare peak = %.1f MB: %s (%.2fx the goal)\n",
           double(warm.peakBytes) / 1e6, memoryGoal / 1e6, verdict(double(warm.peakBytes) <= memoryGoal),
           double(warm.peakBytes) / memoryGoal);
    report("  (the in-process figures: open_journal_bench)\n");
    return 0;
}
