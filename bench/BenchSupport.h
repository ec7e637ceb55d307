// What the benchmark programs share: a private environment, quiet library
// output, timing and the generated journals.
#pragma once

#include "entrystore/DebugJournalGenerator.h"
#include "entrystore/EntryV3.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace bench {

inline FILE* out = stdout;

// The library prints a line per save and per listing; keep the report readable.
inline void routeLibraryOutputAway() {
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept < 0 || devNull < 0) return;
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    if (FILE* f = ::fdopen(kept, "w")) out = f;
}

inline void report(const char* format, auto... args) {
    std::fprintf(out, format, args...);
    std::fflush(out);
}

// Points the settings, log and Documents folders into `scratch`, so nothing
// touches the user's own files. Call before the application object exists.
inline void usePrivateFolders(const QString& scratch) {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(scratch + QLatin1Char('/') + QString::fromLatin1(name)));
}

inline QStringList argumentList(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

// The options of a benchmark over one journal size: "--count N", "--runs N",
// "--dir PATH", and the other "--name value" pairs a program knows of.
struct Options {
    int count = 10000;
    int runs = 3;
    QString dir;
    QMap<QString, QString> extra;  // by name, without the dashes
};

// None for an unknown name or a name without its value.
inline std::optional<Options> parseOptions(const QStringList& args, int runs, const QStringList& extraNames = {}) {
    Options o;
    o.runs = runs;
    if (args.size() % 2 == 0) return std::nullopt;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString name = args[i].startsWith(QLatin1String("--")) ? args[i].mid(2) : QString();
        const QString& value = args[i + 1];
        if (name == QLatin1String("count"))
            o.count = std::max(1, value.toInt());
        else if (name == QLatin1String("runs"))
            o.runs = std::max(1, value.toInt());
        else if (name == QLatin1String("dir"))
            o.dir = QDir(value).absolutePath();
        else if (extraNames.contains(name))
            o.extra.insert(name, value);
        else
            return std::nullopt;
    }
    return o;
}

// The common options (--count, --runs, --dir), or none after printing the usage.
inline std::optional<Options> optionsOrUsage(int argc, char** argv, int runs) {
    std::optional<Options> options = parseOptions(argumentList(argc, argv), runs);
    if (!options) std::fprintf(stderr, "usage: %s [--count 10000] [--runs %d] [--dir PATH]\n", argv[0], runs);
    return options;
}

// The storage root of the benchmark's journals: `dir`/root when a folder to
// keep is given, else inside `scratch`. Settings, log and Documents always go
// to `scratch`. None (with a message) when the scratch folder cannot be made.
inline std::optional<QString> prepareRoot(const QTemporaryDir& scratch, const QString& dir) {
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return std::nullopt;
    }
    usePrivateFolders(scratch.path());
    const QString root = (dir.isEmpty() ? scratch.path() : dir) + QStringLiteral("/root");
    QDir().mkpath(root);
    return root;
}

// The open journal's model opens journals in the default root: the data
// folder, inside `dir` when one is kept, else inside `scratch`.
inline void useDataFolderAsDefaultRoot(const QTemporaryDir& scratch, const QString& dir) {
    const QString base = dir.isEmpty() ? scratch.path() : dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
}

// A benchmark over journals of the default root: the private folders of
// prepareRoot, the data folder as the default root and the library's output
// routed away. False (with a message) when the scratch folder cannot be made.
inline bool useScratchWithDataRoot(const QTemporaryDir& scratch, const QString& dir) {
    if (!prepareRoot(scratch, dir)) return false;
    useDataFolderAsDefaultRoot(scratch, dir);
    routeLibraryOutputAway();
    return true;
}

inline double milliseconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The median of `runs` timings; `prepare` runs untimed before each.
inline double median(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        times.push_back(milliseconds(work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

inline qint64 entryFolderCount(const QString& root, const QString& group) {
    QDir dir(EntryV3::getEntryGroupURL(root, group));
    return dir.exists() ? dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size() : -1;
}

// Makes the journal with `size` random entries unless it already has that
// many (a kept --dir is reused); the seconds it took, or 0.
inline double ensureJournal(const QString& root, const QString& group, int size) {
    if (entryFolderCount(root, group) == size) return 0;
    QDir(EntryV3::getEntryGroupURL(root, group)).removeRecursively();
    return milliseconds([&] {
               EntryV3::createGroup(group, root);
               DebugJournalGenerator::fill(group, size, root);
           }) /
           1000.0;
}

struct Journal {
    QString group;
    QString root;
    QStringList files;    // every file of every entry folder
    QStringList folders;  // the journal folder and its entry folders
    qint64 bytes = 0;
};

inline Journal scan(const QString& root, const QString& group) {
    Journal j{group, root, {}, {}, 0};
    const QString folder = EntryV3::getEntryGroupURL(root, group);
    j.folders.append(folder);
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            j.folders.append(info.absoluteFilePath());
        } else {
            j.files.append(info.absoluteFilePath());
            j.bytes += info.size();
        }
    }
    return j;
}

// The baseline: every byte of every file, read(2) into one buffer.
inline qint64 readEverything(const Journal& j) {
    static std::vector<char> buffer(1 << 16);
    qint64 total = 0;
    for (const QString& path : j.files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += n;
        ::close(fd);
    }
    return total;
}

// Drops the journal's own pages (files and folders) from the page cache.
// Folder entries and inodes stay in the kernel's caches: only the system-wide
// drop_caches reaches those, and this program leaves the system alone.
inline bool dropOwnPages(const Journal& j) {
    // Dirty pages cannot be dropped: write them out first.
    if (const int rootFd = ::open(QFile::encodeName(j.root).constData(), O_RDONLY | O_CLOEXEC); rootFd >= 0) {
        ::syncfs(rootFd);
        ::close(rootFd);
    }
    bool all = true;
    const auto drop = [&](const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            all = false;
            return;
        }
        if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) all = false;
        ::close(fd);
    };
    for (const QString& f : j.files) drop(f);
    for (const QString& f : j.folders) drop(f);
    return all;
}

// queryAllData, or one entry after the other as the open journal's model asks
// for it through performBulkAction.
inline void bulkLoad(const QList<EntryV3::Ptr>& entries, bool oneAtATime = false) {
    QEventLoop loop;
    bool done = false;
    const auto completion = [&] {
        done = true;
        loop.quit();
    };
    if (oneAtATime) {
        EntryV3::performBulkAction([](const EntryV3::Ptr& e) { EntryV3::queryDataBulkAction(e, true, false); },
                                   entries, QualityOfService::userInitiated, nullptr, completion);
    } else {
        EntryV3::queryAllData(entries, true, false, nullptr, completion);
    }
    // A load that never completes ends the benchmark with a message, not a hang.
    QTimer::singleShot(600000, &loop, [] {
        std::fprintf(stderr, "a bulk load did not complete within 600 s\n");
        std::_Exit(1);
    });
    if (!done) loop.exec();
}

// Runs the event loop until the condition holds, noting the longest gap
// between ticks of a 1 ms timer.
struct Watch {
    double elapsedMs = 0;
    double longestGapMs = 0;
};

inline Watch runWatchingGaps(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    return {now / 1e6, longest / 1e6};
}


// The resident memory of a process (this one unless given) alone, in KiB.
inline qint64 rssKiB(int pid = int(::getpid())) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

inline int parentOf(int pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("PPid:")) return line.mid(5).trimmed().toInt();
    return 0;
}

// A process (this one unless given) and all its descendants.
inline QList<int> familyOf(int root = int(::getpid())) {
    QMap<int, int> parents;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = name.toInt(&isPid);
        if (isPid) parents[pid] = parentOf(pid);
    }
    QList<int> family;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it)
        for (int p = it.key(); p > 1; p = parents.value(p, 0))
            if (p == root) {
                family.append(it.key());
                break;
            }
    return family;
}

// The resident memory of a process (this one unless given) and all its descendants, in KiB.
inline qint64 familyRssKiB(int root = int(::getpid())) {
    qint64 total = 0;
    for (const int pid : familyOf(root)) total += rssKiB(pid);
    return total;
}

// A process's resident memory, and its proportional share of it: a page
// shared by n processes (a library's code, the zygote's pages its children
// were forked with) counts 1/n in each, so the shares of a tree add up to
// what the tree costs the machine, where the resident sizes count a shared
// page once per process.
struct Resident {
    qint64 rssKiB = 0;
    qint64 pssKiB = 0;
};

inline Resident residentOf(int pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    Resident resident;
    if (!rollup.open(QIODevice::ReadOnly)) return resident;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const auto value = [&line] { return line.mid(4).trimmed().split(' ').first().toLongLong(); };
        if (line.startsWith("Rss:")) resident.rssKiB = value();
        if (line.startsWith("Pss:")) resident.pssKiB = value();
    }
    return resident;
}

// What a process is: its program's name, and the kind of web engine process
// it is, if any ("QtWebEngineProcess renderer").
inline QString processName(int pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> words = file.readAll().split('\0');
    QString name = QFileInfo(QString::fromLocal8Bit(words.value(0))).fileName();
    for (const QByteArray& word : words)
        if (word.startsWith("--type=")) name += QLatin1Char(' ') + QString::fromLatin1(word.mid(7));
    return name;
}

// The peak memory of a process and its descendants, sampled every 50 ms on
// a thread of its own: the tree's resident sizes summed and its
// proportional shares summed (taken at the same moments), the watched
// process's own, and each process's own peaks.
class PeakMemory {
public:
    struct Process {
        QString name;
        Resident peak;
    };

    PeakMemory()
        : m_thread([this] {
              while (!m_stop) {
                  sample();
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~PeakMemory() {
        m_stop = true;
        m_thread.join();
    }
    // From now on, the peak of this process and its descendants.
    void reset() {
        restart(int(::getpid()));
        sample();
    }
    // From now on, the peak of that process and its descendants only.
    void watchOnly(int root) {
        m_root = root;
        // A sample of the old family taken meanwhile is dropped with the peak.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        restart(root);
    }
    // The tree's resident sizes summed.
    qint64 peak() const { return m_peak.load(); }
    // The tree's proportional shares summed.
    qint64 pssPeak() const { return m_pssPeak.load(); }
    // The watched process's own peak, without its descendants.
    qint64 ownPeak() const { return m_ownPeak.load(); }
    qint64 ownPssPeak() const { return m_ownPssPeak.load(); }
    // Each process of the tree met since the last reset, in the order met.
    QList<Process> processes() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        QList<Process> list;
        for (const int pid : m_order) list.append(m_processes.value(pid));
        return list;
    }

private:
    static void raise(std::atomic<qint64>& peak, qint64 now) {
        qint64 seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }

    void restart(int root) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_root = root;
        m_peak = 0;
        m_pssPeak = 0;
        m_ownPeak = 0;
        m_ownPssPeak = 0;
        m_processes.clear();
        m_order.clear();
    }

    void sample() {
        const int root = m_root;
        Resident tree;
        QList<std::pair<int, Resident>> seen;
        for (const int pid : familyOf(root)) {
            const Resident one = residentOf(pid);
            tree.rssKiB += one.rssKiB;
            tree.pssKiB += one.pssKiB;
            seen.append({pid, one});
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Taken for a family that is no longer watched.
        if (root != m_root) return;
        raise(m_peak, tree.rssKiB);
        raise(m_pssPeak, tree.pssKiB);
        for (const auto& [pid, one] : seen) {
            if (pid == root) {
                raise(m_ownPeak, one.rssKiB);
                raise(m_ownPssPeak, one.pssKiB);
            }
            if (!m_processes.contains(pid)) m_order.append(pid);
            Process& process = m_processes[pid];
            // Read again each time: a process just forked has its parent's
            // name, or none, until it starts its own program.
            QString name = processName(pid);
            // A zygote's children are the pages' renderers, whatever their command line says yet.
            if (const QString parent = processName(parentOf(pid)); parent.endsWith(QLatin1String(" zygote")))
                name = parent + QStringLiteral("'s child");
            if (!name.isEmpty()) process.name = name;
            process.peak.rssKiB = std::max(process.peak.rssKiB, one.rssKiB);
            process.peak.pssKiB = std::max(process.peak.pssKiB, one.pssKiB);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::atomic<qint64> m_pssPeak{0};
    std::atomic<qint64> m_ownPeak{0};
    std::atomic<qint64> m_ownPssPeak{0};
    std::atomic<int> m_root{int(::getpid())};
    mutable std::mutex m_mutex;
    QHash<int, Process> m_processes;
    QList<int> m_order;
    std::thread m_thread;
};

}  // namespace bench
