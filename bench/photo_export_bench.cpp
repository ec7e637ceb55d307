// A photo journal's PDF export as Penmoor prints it (its pages in the
// renderer program, each page's PDF a file the merge reads), against the same
// export with its page in Penmoor's own process, as the in-process build
// d1bc749 printed it (each page's PDF whole in that process's memory), side
// by side in the same run, each in a child process of its own so neither's
// web engine counts for the other.
//
// Reported for each: the peak memory over the process tree (the child with
// its renderer program and web engine processes), as the sum of the
// processes' proportional shares (PSS) and, beside it, of their resident
// sizes (RSS, which counts the pages of a shared library once per process);
// the child's own; each process's own peaks; the longest stall of the
// child's main thread while the pages arrive; the time and the pages.
// Goals: the export's tree PSS peak at most the in-process one (ratio <=
// 1.0), and no stall over 100 ms.
//
// Usage: photo_export_bench [--count 12] [--photos 4] [--megapixels 2] [--runs 1] [--dir PATH] [--large 1]
// "--large 1" is a journal of 50 entries with ten 12-megapixel photos each
// (a PDF of a few hundred MB; it takes many minutes).

#include "BenchSupport.h"

#include "exportimport/PDFGenerator.h"
#include "exportimport/PdfFile.h"
#include "platform/WebModule.h"
#include "webmodule/WebEngineRenderingPage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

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

// The export's page in this process, as the in-process build had it: the
// engine's processes are this one's children and each page's PDF comes whole
// into this process's memory before it is written to the page's file.
void printInThisProcess() {
    // As that build set it.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-renderer-backgrounding");
    // The built-in table is set once, as the program starts; nothing has
    // made a page from it yet.
    auto* functions = const_cast<WebModule::Functions*>(WebModule::load());
    functions->newRenderingPage = [](QString*) -> RenderingPage* { return new WebEngineRenderingPage; };
}

int runChild(const QString& mode, const QString& root) {
    if (mode == QLatin1String("in-process")) printInThisProcess();
    tell(exportJournal(journal(root)));
    return 0;
}

struct Measured {
    Outcome outcome;
    bench::Resident tree;
    bench::Resident own;
    QList<bench::PeakMemory::Process> processes;
};

Measured measure(const QString& mode, const QString& root, bench::PeakMemory& memory) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, QStringLiteral("--journal"), root});
    Measured measured;
    if (!child.waitForStarted(-1)) return measured;
    memory.watchOnly(int(child.processId()));
    child.waitForFinished(-1);
    measured.tree = {memory.peak(), memory.pssPeak()};
    measured.own = {memory.ownPeak(), memory.ownPssPeak()};
    measured.processes = memory.processes();
    const QStringList words =
        QString::fromUtf8(child.readAllStandardOutput()).section(QStringLiteral("outcome "), -1).split(QLatin1Char(' '));
    if (words.size() >= 4)
        measured.outcome = {words[0].toDouble(), words[1].toDouble(), words[2].toInt(), words[3].trimmed().toLongLong()};
    return measured;
}

double mib(qint64 kib) { return kib / 1024.0; }

void reportRun(const char* name, const Measured& m) {
    bench::report("%-36s tree peak PSS %5.0f MiB (RSS summed %5.0f MiB), own peak PSS %4.0f MiB (RSS %4.0f MiB), "
                  "longest main-thread stall %6.1f ms, %5.1f s, %d pages, %.1f MB\n",
                  name, mib(m.tree.pssKiB), mib(m.tree.rssKiB), mib(m.own.pssKiB), mib(m.own.rssKiB),
                  m.outcome.longestStallMs, m.outcome.seconds, m.outcome.pages, m.outcome.bytes / 1e6);
    // Processes of one kind together: the highest peak of any one of them.
    QStringList names;
    QHash<QString, std::pair<int, bench::Resident>> kinds;
    for (const bench::PeakMemory::Process& process : m.processes) {
        if (!kinds.contains(process.name)) names.append(process.name);
        auto& [count, peak] = kinds[process.name];
        ++count;
        peak = {std::max(peak.rssKiB, process.peak.rssKiB), std::max(peak.pssKiB, process.peak.pssKiB)};
    }
    for (const QString& name : names) {
        const auto& [count, peak] = kinds[name];
        bench::report("      %-36s x%-3d peak of one: PSS %5.0f MiB, RSS %5.0f MiB\n", qPrintable(name), count,
                      mib(peak.pssKiB), mib(peak.rssKiB));
    }
}

double ratio(qint64 value, qint64 base) { return double(value) / double(std::max<qint64>(1, base)); }

}  // namespace

int main(int argc, char** argv) {
    const QStringList args = bench::argumentList(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start its sandbox as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (args.size() == 5 && args[1] == QLatin1String("--child")) {
        QGuiApplication app(argc, argv);
        bench::routeLibraryOutputAway();
        return runChild(args[2], args[4]);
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
        const Measured inProcess = measure(QStringLiteral("in-process"), *root, memory);
        const Measured exported = measure(QStringLiteral("export"), *root, memory);
        bench::report("run %d\n", run + 1);
        reportRun("  printed in process (as d1bc749):", inProcess);
        reportRun("  export (renderer program, files):", exported);
        bench::report("  ratio export / in process: tree peak PSS %.2f (goal <= 1.0), tree RSS summed %.2f, own peak "
                      "PSS %.2f, RSS %.2f; time %.2f; longest stall %.1f ms (goal <= 100)\n",
                      ratio(exported.tree.pssKiB, inProcess.tree.pssKiB), ratio(exported.tree.rssKiB, inProcess.tree.rssKiB),
                      ratio(exported.own.pssKiB, inProcess.own.pssKiB), ratio(exported.own.rssKiB, inProcess.own.rssKiB),
                      exported.outcome.seconds / std::max(0.001, inProcess.outcome.seconds), exported.outcome.longestStallMs);
    }
    return 0;
}
