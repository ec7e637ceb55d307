/*
 * Runs the extractor on one byte array and turns a broken rule into text, so a caller only has to
 * test for an empty string. checkInput first looks at the work folder around the output, and only
 * if that holds does it walk the unpacked tree with scanItem, which tallies into the thread's
 * TreeScan. The tally is then held against the extractor's own result and the limits it was given.
 * The output folder is removed last, because the next call counts on finding it gone.
 */
#pragma once

// What the unpacking of any input must keep to, shared by the fuzz target
// and the corpus replay: the input unpacked from memory into a fresh folder
// beside a sentinel, with small limits.

#include "platform/ZipExtractor.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <ftw.h>
#include <sys/stat.h>

namespace zipcheck {

inline ZipExtractor::Limits limits() {
    ZipExtractor::Limits small;
    small.maxEntries = 2000;
    small.bombBytes = 8'000'000;
    small.bombRatio = 200;
    small.freeSpaceMargin = 0;
    // A fixed answer of 1 TiB, so how full the real disk is does not decide whether an input is
    // refused.
    small.freeSpace = [](const QString&) { return std::optional<quint64>(quint64(1) << 40); };
    return small;
}

struct TreeScan {
    QString problem;
    quint64 bytes = 0;
    quint64 items = 0;
};

// nftw hands its callback no user pointer, so the tally reaches scanItem through this per-thread
// object.
inline TreeScan& currentScan() {
    static thread_local TreeScan scan;
    return scan;
}

inline int scanItem(const char* path, const struct stat* st, int type, struct FTW*) {
    TreeScan& scan = currentScan();
    ++scan.items;
    const QString name = QFile::decodeName(path);
    if (type == FTW_SL || type == FTW_SLN || S_ISLNK(st->st_mode)) {
        scan.problem = QStringLiteral("a link inside: ") + name;
    } else if (S_ISDIR(st->st_mode)) {
        if ((st->st_mode & 0777) != 0700) scan.problem = QStringLiteral("a folder not 0700: ") + name;
    } else if (S_ISREG(st->st_mode)) {
        if ((st->st_mode & 0777) != 0600) scan.problem = QStringLiteral("a file not 0600: ") + name;
        scan.bytes += quint64(st->st_size);
    } else {
        scan.problem = QStringLiteral("a special file inside: ") + name;
    }
    // A non-zero return stops nftw, so the first problem met is the one reported.
    return scan.problem.isEmpty() ? 0 : 1;
}

// Empty when the input was handled as it must be; else what went wrong. The
// work folder is left as it was found (empty but for the sentinel).
inline QString checkInput(const QByteArray& input, const QString& workFolder) {
    const QString sentinel = workFolder + QStringLiteral("/sentinel");
    if (!QFile::exists(sentinel)) {
        QFile file(sentinel);
        if (!file.open(QIODevice::WriteOnly) || file.write("keep") != 4) return QStringLiteral("no sentinel");
    }
    const QString destination = workFolder + QStringLiteral("/out");
    const ZipExtractor::Limits small = limits();
    const ZipExtractor::Result result = ZipExtractor::extract(input, destination, small);

    QString problem;
    // Hidden and System make dot files and dangling links show up too. Sorting by name gives the
    // order in which the expected list is written.
    const QStringList beside =
        QDir(workFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QStringList expected = result.ok() ? QStringList{QStringLiteral("out"), QStringLiteral("sentinel")}
                                             : QStringList{QStringLiteral("sentinel")};
    QFile kept(sentinel);
    if (beside != expected) problem = QStringLiteral("beside the destination: ") + beside.join(QLatin1Char(','));
    else if (!kept.open(QIODevice::ReadOnly) || kept.readAll() != "keep") problem = QStringLiteral("the sentinel changed");
    else if (!result.ok() && result.reason.isEmpty()) problem = QStringLiteral("a failure without a reason");
    if (problem.isEmpty() && result.ok()) {
        // The tally outlives the call, so without this reset the bytes of an earlier input would
        // be added in. FTW_PHYS keeps nftw from following links, so scanItem gets to see the link
        // itself.
        currentScan() = {};
        ::nftw(QFile::encodeName(destination).constData(), scanItem, 32, FTW_PHYS);
        // The size rule is broken only when both bounds are passed: 10,000 input bytes may give
        // 8,000,000, since 200 times is just 2,000,000, while 50,000 may give 10,000,000.
        const TreeScan scan = currentScan();
        if (!scan.problem.isEmpty()) problem = scan.problem;
        else if (scan.bytes != result.bytes)
            problem = QStringLiteral("%1 bytes on disk, %2 declared").arg(scan.bytes).arg(result.bytes);
        else if (scan.bytes > small.bombBytes && scan.bytes > small.bombRatio * quint64(input.size()))
            problem = QStringLiteral("%1 bytes from %2").arg(scan.bytes).arg(input.size());
        else if (result.entries > small.maxEntries)
            problem = QStringLiteral("%1 entries").arg(result.entries);
    }
    QDir(destination).removeRecursively();
    return problem;
}

}  // namespace zipcheck
