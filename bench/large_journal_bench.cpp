// Large journals: listing a journal from disk, loading every entry (text and
// metadata) and sorting and grouping by date, each as a multiple of reading
// every byte of the same files with plain read(2) in the same run. Measured
// warm and after dropping the journal's own pages from the page cache.
//
// Also reads every attachment of one entry holding many small files through
// EntryV3::loadAttachment, against plain read(2) of the same files.
//
// Usage: large_journal_bench [--sizes 1000,5000,10000] [--runs 3] [--dir PATH] [--attachments 20000]
// Without --dir the journals are generated into a private temporary folder
// that is removed at the end; with --dir they are kept there and reused.
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

// The defaults apply to options that are not given. An empty dir stands for the temporary folder.
struct SizeOptions {
    QList<int> sizes{1000, 5000, 10000};
    int runs = 3;
    int attachments = 20000;
    QString dir;
};

// Each option needs a non-empty value. An unknown option, or one whose value is missing, reaches
// the last branch and gives nullopt, which main answers with the usage line and exit code 2.
std::optional<SizeOptions> parse(const QStringList& args) {
    SizeOptions o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--sizes") && !value.isEmpty()) {
            // The given list replaces the default sizes rather than adding to them.
            o.sizes.clear();
            for (const QString& s : value.split(QLatin1Char(','))) {
                bool ok = false;
                const int n = s.toInt(&ok);
                // One bad item rejects the whole list: "1000,,5000" fails on its empty middle
                // part.
                if (!ok || n <= 0) return std::nullopt;
                o.sizes.append(n);
            }
            ++i;
        } else if (a == QLatin1String("--runs") && !value.isEmpty()) {
            // Text that is no number converts to 0 and so becomes 1 run.
            o.runs = std::max(1, value.toInt());
            ++i;
        } else if (a == QLatin1String("--attachments") && !value.isEmpty()) {
            o.attachments = std::max(1, value.toInt());
            ++i;
        } else if (a == QLatin1String("--dir") && !value.isEmpty()) {
            o.dir = QDir(value).absolutePath();
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// The share of the files' pages that are in the page cache now.
double residentShare(const Journal& j) {
    // Maps each file and asks mincore which of its pages are in memory. Mapping alone reads no
    // file data, so the check does not load what it is counting. Files that cannot be opened or
    // mapped, and empty ones, are left out of both sums.
    const long page = ::sysconf(_SC_PAGESIZE);
    qint64 resident = 0;
    qint64 pages = 0;
    for (const QString& path : j.files) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                // Rounds up to whole pages, as mincore fills one byte per page: with 4096-byte
                // pages a file of 5000 bytes takes 2.
                const size_t n = size_t((st.st_size + page - 1) / page);
                std::vector<unsigned char> vec(n);
                if (::mincore(map, size_t(st.st_size), vec.data()) == 0) {
                    pages += qint64(n);
                    // Only the lowest bit of each byte tells whether the page is resident; the
                    // others are reserved.
                    for (unsigned char v : vec) resident += v & 1;
                }
                ::munmap(map, size_t(st.st_size));
            }
        }
        ::close(fd);
    }
    return pages ? double(resident) / double(pages) : 0.0;
}

// A listing from disk as a new process makes it: no entry object is cached.
QList<EntryV3::Ptr> retrieveFresh(const Journal& j) {
    // Must come before the retrieval, or entry objects from an earlier run could be handed back.
    EntryV3::resetCaches();
    return EntryV3::retrieveEntries(j.group, false, j.root);
}

// Times are in milliseconds, and -1 means not measured. The name is not copied, so it has to
// outlive the row; the rows here use string literals.
struct Row {
    const char* name;
    double warm = -1;
    double cold = -1;
};

// The first row is the baseline that the others are divided by, so the list must not be empty.
// With a warm baseline of 20 ms, a row of 50 ms prints 2.50x. A row without a cold time prints
// dashes, so its -1 never enters a ratio.
void printRows(const std::vector<Row>& rows) {
    const double warmBase = rows.front().warm;
    const double coldBase = rows.front().cold;
    report("  %-28s %12s %8s   %12s %8s\n", "", "warm", "ratio", "cold", "ratio");
    for (const Row& r : rows) {
        report("  %-28s %9.1f ms %7.2fx", r.name, r.warm, r.warm / warmBase);
        if (r.cold >= 0)
            report("   %9.1f ms %7.2fx\n", r.cold, r.cold / coldBase);
        else
            report("   %12s %8s\n", "-", "-");
    }
}

// One entry with `count` small attachments ("a00001.txt", …), made unless a
// kept --dir already has it; the entry, loaded.
EntryV3::Ptr ensureAttachmentEntry(const QString& root, int count) {
    // The count is part of the group's name, so runs with different counts in one kept folder do
    // not disturb each other.
    const QString group = QStringLiteral("Bench-Attachments-%1").arg(count);
    QList<EntryV3::Ptr> entries;
    if (QFileInfo::exists(EntryV3::getEntryGroupURL(root, group))) entries = EntryV3::retrieveEntries(group, false, root);
    // A kept group is used only if it holds exactly one entry with exactly the wanted number of
    // attachments. Anything else, such as a set left half written, is removed and made again.
    if (entries.size() != 1 || entries.first()->attachmentNames().size() != count) {
        QDir(EntryV3::getEntryGroupURL(root, group)).removeRecursively();
        EntryV3::createGroup(group, root);
        const EntryV3::Ptr entry = EntryV3::newEntry(group, root);
        const QString folder = entry->entryRootURL().value_or(QString());
        QByteArray bytes(300, 'x');
        for (int i = 0; i < count; ++i) {
            // The number is padded to five digits: i = 7 gives a00007.txt.
            QFile file(folder + QStringLiteral("/a%1.txt").arg(i, 5, 10, QLatin1Char('0')));
            // Overwrites the first 8 bytes with the index, so the files differ while each stays
            // 300 bytes long: i = 42 starts with 00000042.
            bytes.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return nullptr;
        }
        // The entry object above was made before its files were written, so the group is listed
        // again from disk.
        EntryV3::resetCaches();
        entries = EntryV3::retrieveEntries(group, false, root);
    }
    // Checks the kept and the newly made group alike. The null result makes main report the
    // failure and skip the attachment goal.
    if (entries.size() != 1) return nullptr;
    bulkLoad(entries);
    return entries.first();
}

// What the goals at the end need from one size, kept because the rows themselves are local to the
// loop over the sizes.
struct Goals {
    int size = 0;
    Row load{"load"};
    Row listing{"listing"};
    Row baseline{"baseline"};
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<SizeOptions> options = parse(argumentList(argc, argv));
    if (!options) {
        std::fprintf(stderr, "usage: %s [--sizes 1000,5000,10000] [--runs 3] [--dir PATH] [--attachments 20000]\n", argv[0]);
        return 2;
    }

    // Everything the library touches (settings, log, Documents) stays in a private folder.
    const QTemporaryDir scratch;
    const std::optional<QString> preparedRoot = prepareRoot(scratch, options->dir);
    if (!preparedRoot) return 1;
    // A reference into preparedRoot, which lives until main returns.
    const QString& root = *preparedRoot;

    routeLibraryOutputAway();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));

    report("Large journal benchmark: %d run(s) each, median; journals in %s\n", options->runs,
           qPrintable(root));
    report("queryAllData loads with %d workers; %d cores\n", EntryV3::bulkLoadConcurrency(),
           QThread::idealThreadCount());
    std::vector<Goals> goals;
    for (const int size : options->sizes) {
        const QString group = QStringLiteral("Bench-%1").arg(size);
        // A positive time means that the journal was generated now; for a reused one nothing is
        // printed.
        if (const double seconds = ensureJournal(root, group, size); seconds > 0)
            report("\ngenerated %d entries in %.1f s\n", size, seconds);
        const Journal j = scan(root, group);
        report("\n%d entries: %lld files, %.1f MB\n", size, qlonglong(j.files.size()), double(j.bytes) / 1e6);

        // Results are added to a volatile so that the compiler cannot treat the measured work as
        // unused.
        volatile qint64 sink = 0;
        Row baseline{"raw read(2) of every byte"};
        Row listing{"retrieveEntries from disk"};
        Row load{"bulk load (queryAllData)"};
        Row loadOne{"bulk load, one at a time"};
        Row sort{"sort by date"};
        Row byDay{"group by day"};
        Row byMonth{"group by month (with sort)"};

        QList<EntryV3::Ptr> entries;
        // drop and fresh prepare a run. They are handed to median as its second argument, apart
        // from the work to be measured.
        const auto drop = [&] { dropOwnPages(j); };
        const auto fresh = [&] { entries = retrieveFresh(j); };

        // Comes first among the warm rows because it reads every file, which brings their pages
        // into the page cache for the rows after it.
        baseline.warm = median(options->runs, nullptr, [&] { sink = sink + readEverything(j); });
        listing.warm = median(options->runs, [] { EntryV3::resetCaches(); },
                              [&] { entries = EntryV3::retrieveEntries(group, false, root); });
        // Counts in whatever list entries holds at the time of the call, so it has to be called
        // before the next measurement replaces that list.
        const auto availableCount = [&] {
            int n = 0;
            for (const EntryV3::Ptr& e : std::as_const(entries)) n += e->available() ? 1 : 0;
            return n;
        };
        // Each run gets new entry objects, since loading the same ones again would not measure a
        // first load.
        load.warm = median(options->runs, fresh, [&] { bulkLoad(entries); });
        const int availableAfterLoad = availableCount();
        loadOne.warm = median(options->runs, fresh, [&] { bulkLoad(entries, true); });
        const int availableAfterOne = availableCount();

        QList<EntryV3::Ptr> shuffled;
        // Works on a copy of the list, so entries keeps its order. Shuffling for each run keeps a
        // sort from being handed the order that the previous run left behind.
        const auto shuffle = [&] {
            shuffled = entries;
            std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        };
        sort.warm = median(options->runs, shuffle, [&] { EntryV3::sortByDate(shuffled, false); });
        byDay.warm = median(options->runs, shuffle, [&] { sink = sink + qint64(EntryV3::organiseByDay(shuffled).size()); });
        byMonth.warm = median(options->runs, shuffle,
                              [&] { sink = sink + EntryV3::organiseByMonth(shuffled, false).organisedSorted.size(); });

        // The resident share is taken directly after the drop, because the cold runs below read
        // the files back in.
        const bool dropped = dropOwnPages(j);
        const double stillResident = residentShare(j);
        // Every cold run needs its own drop, as the run before it has filled the page cache again.
        baseline.cold = median(options->runs, drop, [&] { sink = sink + readEverything(j); });
        // Both caches have to go: the entry objects in this process and the file pages in the
        // kernel.
        listing.cold = median(options->runs, [&] { EntryV3::resetCaches(); drop(); },
                              [&] { entries = EntryV3::retrieveEntries(group, false, root); });
        // The order matters: fresh lists the journal from disk and may bring pages back into the
        // cache, so the drop has to follow it.
        load.cold = median(options->runs, [&] { fresh(); drop(); }, [&] { bulkLoad(entries); });
        loadOne.cold = median(options->runs, [&] { fresh(); drop(); }, [&] { bulkLoad(entries, true); });

        // The baseline goes first, as printRows divides by it. Sorting and grouping have no cold
        // time and show dashes there.
        printRows({baseline, listing, load, loadOne, sort, byDay, byMonth});
        // Both counts come from the warm loads. A count below the number of entries shows that a
        // load time covers less than the whole journal.
        report("  loaded and available: %d (queryAllData) and %d (one at a time) of %lld entries\n",
               availableAfterLoad, availableAfterOne, qlonglong(entries.size()));
        report("  page cache drop: %s; %.0f%% of the files' pages resident right after it\n",
               dropped ? "done" : "partly refused", stillResident * 100.0);
        goals.push_back({size, load, listing, baseline});
    }

    // Every attachment of one large entry, one read each.
    double attachmentRatio = -1;
    // Stays -1 if the entry could not be made, which leaves its line out of the goals.
    if (const EntryV3::Ptr entry = ensureAttachmentEntry(root, options->attachments)) {
        const QStringList names = entry->attachmentNames();
        const QString folder = entry->entryRootURL().value_or(QString());
        QList<QByteArray> paths;
        // The paths are built and encoded beforehand, so the raw baseline times only opening,
        // reading and closing.
        for (const QString& name : names) paths.append(QFile::encodeName(folder + QLatin1Char('/') + name));
        volatile qint64 sink = 0;
        const double raw = median(options->runs, nullptr, [&] {
            char buffer[4096];
            for (const QByteArray& path : std::as_const(paths)) {
                const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                // Reads until the end of the file or an error. A file of 300 bytes takes two
                // calls: one returns 300, the next returns 0.
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) sink = sink + n;
                ::close(fd);
            }
        });
        int read = 0;
        const double loaded = median(options->runs, nullptr, [&] {
            // Reset in each run, so the number printed is that of the last run and not a sum over
            // the runs. Attachments that could not be loaded are missing from it.
            read = 0;
            for (const QString& name : names)
                if (const std::optional<QByteArray> bytes = entry->loadAttachment(name)) {
                    sink = sink + bytes->size();
                    ++read;
                }
        });
        attachmentRatio = loaded / raw;
        report("\nOne entry with %lld attachments of 300 bytes (%d read)\n", qlonglong(names.size()), read);
        printRows({{"raw read(2) of every file", raw}, {"loadAttachment of each", loaded}});
    } else {
        report("\nThe entry with %d attachments could not be made\n", options->attachments);
    }

    report("\nGoals\n");
    if (attachmentRatio >= 0)
        report("  reading all %d attachments of an entry within 2x raw read: %.2fx (%s)\n", options->attachments,
               attachmentRatio, attachmentRatio <= 2 ? "met" : "NOT met");
    for (const Goals& g : goals) {
        // The goals hold for 10000 entries only, so other sizes get their table above but no
        // verdict.
        if (g.size != 10000) continue;
        const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
        // The verdict compares the times themselves, not the rounded ratio. With a baseline of 50
        // ms, a load of 90 ms prints 1.80x and is met, while 100.1 ms prints 2.00x and is not.
        report("  full load of 10000 entries within 2x raw read: warm %.2fx (%s), cold %.2fx (%s)\n",
               g.load.warm / g.baseline.warm, verdict(g.load.warm <= 2 * g.baseline.warm),
               g.load.cold / g.baseline.cold, verdict(g.load.cold <= 2 * g.baseline.cold));
        report("  retrieval of 10000 entries under 100 ms: warm %.1f ms (%s), cold %.1f ms (%s)\n", g.listing.warm,
               verdict(g.listing.warm < 100), g.listing.cold, verdict(g.listing.cold < 100));
    }
    if (std::none_of(goals.begin(), goals.end(), [](const Goals& g) { return g.size == 10000; }))
        report("  (the goals are stated for 10000 entries; run with that size to check them)\n");
    return 0;
}
