// Importing a ZIP backup: DataImporter::importFromZip of a 10,000-entry
// backup (unpacking, renaming every entry folder and file, moving the journal
// in), as a multiple of `unzip -q` of the same archive, in the same run.
// Goal: at most 1.3 times.
//
// Usage: zip_import_bench [--count 10000] [--runs 7] [--dir PATH]
// Without --dir the journal and its archive are made in a private temporary
// folder that is removed at the end; with --dir they are kept there and reused.
#include "BenchSupport.h"

#include "exportimport/DataImporter.h"
#include "platform/ZipWriter.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <vector>

using namespace bench;

namespace {

// The backup layout: the journal folder, entry folders named by their date,
// the older file names.
void writeBackupJournal(const QString& journal, int count) {
    const double start = 1'600'000'000;
    for (int i = 0; i < count; ++i) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(start) + i * 3600, Qt::UTC);
        const QString folder = journal + QLatin1Char('/') + when.toString(QStringLiteral("yyyyMMdd HHmmss")) +
                               QStringLiteral(".0000 +0000");
        QDir().mkpath(folder);
        QFile text(folder + QStringLiteral("/diary_data.txt"));
        if (text.open(QIODevice::WriteOnly))
            text.write(QByteArray("An ordinary day, number ") + QByteArray::number(i) + QByteArray(600, '.'));
        QFile json(folder + QStringLiteral("/diary_settings.json"));
        if (json.open(QIODevice::WriteOnly))
            json.write(QByteArray("{\n  \"dateSecFrom1970\" : ") + QByteArray::number(start + i * 3600.0, 'f', 1) +
                       QByteArray(",\n  \"mood\" : \"🙂\"\n}"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argumentList(argc, argv), 7);
    if (!options) {
        std::fprintf(stderr, "usage: zip_import_bench [--count N] [--runs N] [--dir PATH]\n");
        return 2;
    }
    QTemporaryDir scratch;
    const std::optional<QString> root = prepareRoot(scratch, options->dir);
    if (!root) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);
    QCoreApplication app(argc, argv);
    routeLibraryOutputAway();
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        std::fprintf(stderr, "unzip is missing (Debian package unzip)\n");
        return 1;
    }

    const QString source = *root + QStringLiteral("/backup");
    const QString archive = *root + QStringLiteral("/Penmoor Export Bench.zip");
    if (!QFileInfo::exists(archive)) {
        report("Making a backup of %d entries...\n", options->count);
        writeBackupJournal(source + QStringLiteral("/Bench"), options->count);
        if (!ZipWriter::zipFolderContents(source, archive).ok()) {
            std::fprintf(stderr, "cannot write the archive\n");
            return 1;
        }
    }
    report("Archive: %.1f MB\n", double(QFileInfo(archive).size()) / 1e6);

    const QString unzipped = scratch.path() + QStringLiteral("/unzipped");
    const QString base = EntryV3::diaryBaseURL();
    const auto runUnzip = [&] {
        const int code = QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-q"), archive,
                                                                     QStringLiteral("-d"), unzipped});
        if (code != 0) std::fprintf(stderr, "unzip failed: %d\n", code);
    };
    bool imported = true;
    const auto runImport = [&] { imported = DataImporter::importFromZip(archive).success && imported; };
    // One untimed pass of each, then the two side by side, so that both
    // sides of each ratio meet the same load of a shared machine.
    runUnzip();
    runImport();
    std::vector<double> unzipTimes, importTimes, ratios;
    for (int run = 0; run < options->runs; ++run) {
        QDir(unzipped).removeRecursively();
        QDir(base).removeRecursively();
        // Which goes first alternates, so that neither always meets the
        // other's writes still on their way to the disk.
        double u = 0, i = 0;
        if (run % 2 == 0) {
            u = milliseconds(runUnzip);
            i = milliseconds(runImport);
        } else {
            i = milliseconds(runImport);
            u = milliseconds(runUnzip);
        }
        unzipTimes.push_back(u);
        importTimes.push_back(i);
        ratios.push_back(i / u);
    }
    QDir(unzipped).removeRecursively();
    QDir(base).removeRecursively();
    if (!imported) {
        std::fprintf(stderr, "an import failed\n");
        return 1;
    }
    const auto middle = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    report("unzip -q:                    %8.1f ms (baseline, median)\n", middle(unzipTimes));
    report("DataImporter::importFromZip: %8.1f ms (median)\n", middle(importTimes));
    report("import / unzip, same run:    %8.2fx (median of %d pairs; goal <= 1.30x)\n", middle(ratios),
           options->runs);
    return 0;
}
