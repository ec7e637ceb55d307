// What the benchmark programs share: a private environment, quiet library
// output, timing and the generated journals.
#pragma once

#include "entrystore/DebugJournalGenerator.h"
#include "entrystore/EntryV3.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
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

// The resident memory of a process (this one unless given) and all its descendants, in KiB.
inline qint64 familyRssKiB(int root = int(::getpid())) {
    QMap<int, int> parentOf;
    QMap<int, qint64> rss;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = name.toInt(&isPid);
        if (!isPid) continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) parentOf[pid] = line.mid(5).trimmed().toInt();
            if (line.startsWith("VmRSS:")) rss[pid] = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    const int self = root;
    qint64 total = 0;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it) {
        for (int p = it.key(); p > 1; p = parentOf.value(p, 0)) {
            if (p == self) {
                total += it.value();
                break;
            }
        }
    }
    return total;
}

// Samples the family's memory, and its root's own, every 50 ms while it
// lives; peak() since the last reset.
class PeakMemory {
public:
    PeakMemory()
        : m_thread([this] {
              while (!m_stop) {
                  raise(m_peak, familyRssKiB(m_root));
                  raise(m_ownPeak, rssKiB(m_root));
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~PeakMemory() {
        m_stop = true;
        m_thread.join();
    }
    // From now on, the peak of this process and its descendants.
    void reset() {
        m_root = int(::getpid());
        m_peak = familyRssKiB();
        m_ownPeak = rssKiB();
    }
    // From now on, the peak of that process and its descendants only.
    void watchOnly(int root) {
        m_root = root;
        // A sample of the old family taken meanwhile is dropped with the peak.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_peak = 0;
        m_ownPeak = 0;
    }
    qint64 peak() const { return m_peak.load(); }
    // The watched process's own peak, without its descendants.
    qint64 ownPeak() const { return m_ownPeak.load(); }

private:
    static void raise(std::atomic<qint64>& peak, qint64 now) {
        qint64 seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peak{0};
    std::atomic<qint64> m_ownPeak{0};
    std::atomic<int> m_root{int(::getpid())};
    std::thread m_thread;
};

}  // namespace bench
