// A photo journal's PDF export as Penmoor prints it (its pages in the
// renderer program, each page's PDF a file the merge reads), against the same
// month documents printed in one process as the in-process build did (each
// page's PDF whole in that process's memory), side by side in the same run,
// each in a child process of its own so neither's web engine counts for the other.
//
// Reported for each: the peak resident memory over the process tree (the
// child with its renderer program and web engine processes) and the child's
// own, and the longest stall of its main thread while the pages arrive.
// Goals: the export's tree peak at most the in-process one (ratio <= 1.0),
// and no stall over 100 ms.
//
// Usage: photo_export_bench [--count 12] [--photos 4] [--megapixels 2] [--runs 1] [--dir PATH] [--large 1]
// "--large 1" is a journal of 50 entries with ten 12-megapixel photos each
// (a PDF of a few hundred MB; it takes many minutes).

#include "BenchSupport.h"

#include "exportimport/CustomPrintPageRenderer.h"
#include "exportimport/ExportImageTags.h"
#include "exportimport/ExportPictures.h"
#include "exportimport/PDFGenerator.h"
#include "exportimport/PdfFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cmath>

#include <unistd.h>

namespace {

using Split = PDFGenerator::PDFSplitType;

const QString kGroup = QStringLiteral("PhotoBench");

// A photo-like picture: soft colour fields with fine grain, so it compresses
// about as a camera's JPEG does.
QByteArray photo(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 120, 220));
    sky.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 160, 90));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 90 + int(random.bounded(120)), 60 + int(random.bounded(180))));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)), random.bounded(width / 4.0),
                            random.bounded(height / 4.0));
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.generate() % 25) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Gives each entry `photos` photos of about `megapixels`, unless it has them
// (a journal kept with --dir): a few distinct pictures, taken in turn.
void addPhotos(const QList<EntryV3::Ptr>& entries, int photos, double megapixels) {
    const int width = int(std::sqrt(megapixels * 1e6 * 4 / 3));
    const int height = width * 3 / 4;
    QList<QByteArray> pictures;
    int next = 0;
    for (const EntryV3::Ptr& entry : entries) {
        const QString folder = entry->entryRootURL().value_or(QString());
        if (!QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty()) continue;
        for (int i = 0; i < photos; ++i, ++next) {
            if (pictures.size() < 8) pictures.append(photo(width, height, quint32(next)));
            entry->saveAttachment(pictures[next % pictures.size()], QStringLiteral("jpg"));
        }
        entry->save(true, false);
    }
}

QList<EntryV3::Ptr> journal(const QString& root) {
    QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(kGroup, false, root);
    bench::bulkLoad(entries);
    EntryV3::sortByDate(entries, false);
    return entries;
}

struct Outcome {
    double longestStallMs = 0;
    double seconds = 0;
    int pages = 0;
    qint64 bytes = 0;
};

void tell(const Outcome& outcome) {
    bench::report("outcome %.3f %.3f %d %lld\n", outcome.longestStallMs, outcome.seconds, outcome.pages,
                  static_cast<long long>(outcome.bytes));
}

Outcome resultOf(const std::optional<QString>& path, const bench::Watch& watch) {
    Outcome outcome{watch.longestGapMs, watch.elapsedMs / 1000, 0, 0};
    if (!path) return outcome;
    if (const std::unique_ptr<PdfFile> pdf = PdfFile::open(*path)) outcome.pages = pdf->pageCount();
    outcome.bytes = QFileInfo(*path).size();
    QFile::remove(*path);
    return outcome;
}

// The export as the export screen starts it: month split, cover, numbers.
Outcome exportJournal(const QList<EntryV3::Ptr>& entries) {
    PDFGenerator generator(entries);
    bool done = false;
    std::optional<QString> result;
    generator.generatePDFfileFromEntriesAndGetURL(QStringLiteral("Penmoor Export Photos.pdf"), true,
                                                  QStringLiteral("Photos"), true, Split::month, std::nullopt, {}, {},
                                                  [&](const std::optional<QString>& path) {
                                                      result = path;
                                                      done = true;
                                                  });
    const bench::Watch watch = bench::runWatchingGaps([&] { return done; });
    if (!result) bench::report("the export failed: %s\n", qPrintable(generator.failureDetail()));
    return resultOf(result, watch);
}

// The same month documents, their pictures scaled as the export scales
// them, each printed by a page in this process and its PDF written from
// memory, then joined from those files.
Outcome printInProcess(const QList<EntryV3::Ptr>& entries, const QString& scratch) {
    const QString folder = scratch + QStringLiteral("/in-process");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ExportPictures pictures(folder);
    pictures.prepare(entries);
    QStringList documents = PDFGenerator(entries).generateHTMLFromEntries(Split::month, std::nullopt).value_or(QStringList());
    for (const EntryV3::Ptr& entry : entries) {
        const QString root = entry->entryRootURL().value_or(QString());
        for (const QString& name : entry->attachmentNames()) {
            const ExportPictures::Picture picture = pictures.picture(*entry, name);
            if (picture.kind != ExportPictures::Picture::Kind::scaled) continue;
            for (QString& document : documents)
                document.replace(ExportImageTags::encodedSource(root + QLatin1Char('/') + name),
                                 ExportImageTags::encodedSource(picture.path));
        }
    }
    QStringList files;
    bool done = false;
    std::optional<QString> result;
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    int next = 0;
    const std::function<void()> printNext = [&] {
        if (next == documents.size()) {
            const QString output = folder + QStringLiteral("/joined.pdf");
            PDFGenerator::merge(files, true, output, {}, [&, output](const PDFGenerator::MergeResult& merged) {
                if (merged.written) result = output;
                done = true;
            });
            return;
        }
        const QString html = folder + QStringLiteral("/doc%1.html").arg(next);
        QSaveFile file(html);
        file.open(QIODevice::WriteOnly);
        file.write(documents[next].toUtf8());
        file.commit();
        page.load(QUrl::fromLocalFile(html));
    };
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) {
        page.printToPdf(
            [&](const QByteArray& pdf) {
                const QString path = folder + QStringLiteral("/page%1.pdf").arg(next++);
                QSaveFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(pdf);
                file.commit();
                files.append(path);
                printNext();
            },
            CustomPrintPageRenderer::pageLayout());
    });
    printNext();
    const bench::Watch watch = bench::runWatchingGaps([&] { return done; });
    return resultOf(result, watch);
}

int runChild(const QString& mode, const QString& root, const QString& scratch) {
    const QList<EntryV3::Ptr> entries = journal(root);
    tell(mode == QLatin1String("export") ? exportJournal(entries) : printInProcess(entries, scratch));
    return 0;
}

struct Measured {
    Outcome outcome;
    qint64 treeKiB = 0;
    qint64 ownKiB = 0;
};

Measured measure(const QString& mode, const QString& root, const QString& scratch, bench::PeakMemory& memory) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), mode, QStringLiteral("--journal"), root, QStringLiteral("--scratch"), scratch});
    Measured measured;
    if (!child.waitForStarted(-1)) return measured;
    memory.watchOnly(int(child.processId()));
    child.waitForFinished(-1);
    measured.treeKiB = memory.peak();
    measured.ownKiB = memory.ownPeak();
    const QStringList words =
        QString::fromUtf8(child.readAllStandardOutput()).section(QStringLiteral("outcome "), -1).split(QLatin1Char(' '));
    if (words.size() >= 4)
        measured.outcome = {words[0].toDouble(), words[1].toDouble(), words[2].toInt(), words[3].trimmed().toLongLong()};
    return measured;
}

void reportRun(const char* name, const Measured& m) {
    bench::report("%-36s tree peak %6.0f MiB, own peak %6.0f MiB, longest main-thread stall %6.1f ms, %5.1f s, "
                  "%d pages, %.1f MB\n",
                  name, m.treeKiB / 1024.0, m.ownKiB / 1024.0, m.outcome.longestStallMs, m.outcome.seconds,
                  m.outcome.pages, m.outcome.bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = bench::argumentList(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start its sandbox as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (args.size() == 7 && args[1] == QLatin1String("--child")) {
        QGuiApplication app(argc, argv);
        bench::routeLibraryOutputAway();
        return runChild(args[2], args[4], args[6]);
    }
    const std::optional<bench::Options> options = bench::parseOptions(
        args, 1, {QStringLiteral("photos"), QStringLiteral("megapixels"), QStringLiteral("large")});
    if (!options) {
        std::fprintf(stderr, "usage: photo_export_bench [--count 12] [--photos 4] [--megapixels 2] [--runs 1] "
                             "[--dir PATH] [--large 1]\n");
        return 2;
    }
    const bool large = options->extra.value(QStringLiteral("large")) == QLatin1String("1");
    const bool countGiven = args.contains(QStringLiteral("--count"));
    const int count = countGiven ? options->count : large ? 50 : 12;
    const int photos = options->extra.value(QStringLiteral("photos"), large ? QStringLiteral("10") : QStringLiteral("4")).toInt();
    const double megapixels =
        options->extra.value(QStringLiteral("megapixels"), large ? QStringLiteral("12") : QStringLiteral("2")).toDouble();
    QTemporaryDir scratch;
    const std::optional<QString> root = bench::prepareRoot(scratch, options->dir);
    if (!root) return 1;
    QGuiApplication app(argc, argv);
    bench::routeLibraryOutputAway();

    const double made = bench::ensureJournal(*root, kGroup, count);
    const QList<EntryV3::Ptr> entries = journal(*root);
    addPhotos(entries, photos, megapixels);
    bench::report("journal: %d entries with %d photos of %.0f megapixels each (%.1f s to generate the entries)\n",
                  int(entries.size()), photos, megapixels, made);

    bench::PeakMemory memory;
    for (int run = 0; run < options->runs; ++run) {
        // The in-process road first: the export's renderer program would
        // otherwise still be about, idle, when it starts.
        const Measured inProcess = measure(QStringLiteral("in-process"), *root, scratch.path(), memory);
        const Measured exported = measure(QStringLiteral("export"), *root, scratch.path(), memory);
        bench::report("run %d\n", run + 1);
        reportRun("  printed in process (as d1bc749):", inProcess);
        reportRun("  export (renderer program, files):", exported);
        bench::report("  ratio export / in process: tree peak %.2f (goal <= 1.0), own peak %.2f; longest stall %.1f ms "
                      "(goal <= 100)\n",
                      double(exported.treeKiB) / std::max<qint64>(1, inProcess.treeKiB),
                      double(exported.ownKiB) / std::max<qint64>(1, inProcess.ownKiB), exported.outcome.longestStallMs);
    }
    return 0;
}
