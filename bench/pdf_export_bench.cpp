// The journal PDF export against a plain print of the same document.
//
// A generated journal (1,000 entries by default, every tenth with a 1600x1200
// JPEG) is exported as one document ("none") through the pipeline, with and
// without cover and numbers; the baseline is that same document printed by a
// plain page with the same layout, in the same run, each round running the
// baseline and every case in turn (medians over the rounds). Reported: pages per
// second as a ratio to the baseline (goal: at least 0.8), the month and day
// splits beside the fixed waits their loads take, and the peak memory of the
// program with its web engine processes, pipeline to baseline (goal: at most 1.5).
//
// Then the same entries against a word processor: LibreOffice headless
// converting the entries' own text files to PDF in one run, against the
// pipeline with the export screen's defaults (month split, cover, numbers),
// at 200 entries and at all of them: entries per second (goal: at least 2x
// LibreOffice's) and the peak memory of each with its child processes (goal:
// no higher than LibreOffice's); the pipeline's fixed waits are reported apart.
// "--office-only 1" runs this comparison alone.

#include "BenchSupport.h"

#include "exportimport/CustomPrintPageRenderer.h"
#include "exportimport/PDFGenerator.h"
#include "exportimport/PdfFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

using Split = PDFGenerator::PDFSplitType;

using bench::familyRssKiB;
using bench::PeakMemory;

int pageCountOf(const QByteArray& pdf) {
    const std::unique_ptr<PdfFile> file = PdfFile::fromData(pdf);
    return file ? file->pageCount() : 0;
}

int pageCountOfFile(const QString& path) {
    const std::unique_ptr<PdfFile> file = PdfFile::open(path);
    return file ? file->pageCount() : 0;
}

// The baseline: the document printed by a plain page, same layout; its pages.
int printPlainly(const QString& htmlPath) {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QEventLoop loop;
    int pages = 0;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        if (!ok) {
            loop.quit();
            return;
        }
        page.printToPdf(
            [&](const QByteArray& pdf) {
                pages = pageCountOf(pdf);
                loop.quit();
            },
            CustomPrintPageRenderer::pageLayout());
    });
    page.load(QUrl::fromLocalFile(htmlPath));
    loop.exec();
    return pages;
}

struct PipelineRun {
    double ms = 0;
    int pages = 0;
    int documents = 0;
};

PipelineRun runPipelineOnce(const QList<EntryV3::Ptr>& entries, Split split, bool cover, bool numbers) {
    // The generator's page and profile go before the next run begins.
    const auto flush = qScopeGuard([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
    PDFGenerator generator(entries);
    PipelineRun run;
    run.documents = int(generator.generateHTMLFromEntries(split, std::nullopt).value_or(QStringList()).size());
    QEventLoop loop;
    std::optional<QString> result;
    run.ms = bench::milliseconds([&] {
        generator.generatePDFfileFromEntriesAndGetURL(QStringLiteral("Penmoor Export Bench.pdf"), cover,
                                                      QStringLiteral("Bench"), numbers, split, std::nullopt, {}, {},
                                                      [&](const std::optional<QString>& path) {
                                                          result = path;
                                                          loop.quit();
                                                      });
        loop.exec();
    });
    if (result) {
        run.pages = pageCountOfFile(*result);
        QFile::remove(*result);
    }
    return run;
}

// The fixed waits of a run: 0.5 s before the first document, 0.25 s after
// each load, 1.0 s more for a document with pictures.
double fixedWaitsSeconds(const QStringList& documents) {
    double waits = 0.5;
    for (const QString& document : documents)
        waits += 0.25 + (document.contains(QLatin1String("<img")) ? 1.0 : 0.0);
    return waits;
}

// The web engine on its own, started with one blank page loaded and nothing
// printed yet: the family's memory then.
qint64 engineIdleKiB() {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QEventLoop loop;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    page.load(QUrl(QStringLiteral("about:blank")));
    loop.exec();
    // Its helper processes are up by now; let them finish starting.
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    return familyRssKiB();
}

// The least the web engine takes for the documents: each loaded and printed
// by one plain page, without any wait, numbering or joining; the loads and
// the prints timed apart.
struct EngineFloor {
    double loadMs = 0;
    double printMs = 0;
    qint64 peakKiB = 0;
    int pages = 0;
};

EngineFloor printEachAlone(const QStringList& documents, const QString& scratch, PeakMemory& memory) {
    EngineFloor floor;
    const QString path = scratch + QStringLiteral("/floor.html");
    memory.reset();
    {
        QWebEngineProfile profile;
        QWebEnginePage page(&profile);
        for (const QString& document : documents) {
            QSaveFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(document.toUtf8());
            file.commit();
            QEventLoop loop;
            const auto loaded = QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
            floor.loadMs += bench::milliseconds([&] {
                page.load(QUrl::fromLocalFile(path));
                loop.exec();
            });
            QObject::disconnect(loaded);
            floor.printMs += bench::milliseconds([&] {
                page.printToPdf(
                    [&](const QByteArray& pdf) {
                        floor.pages += pageCountOf(pdf);
                        loop.quit();
                    },
                    CustomPrintPageRenderer::pageLayout());
                loop.exec();
            });
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    floor.peakKiB = memory.peak();
    return floor;
}

struct OfficeRun {
    double ms = 0;
    qint64 peakKiB = 0;
    int pdfs = 0;
    QString skipped;  // why it did not run
};

// LibreOffice converting the entries' text files to PDF in one headless run;
// its first start (making its profile) is done before and not timed.
OfficeRun convertWithOffice(const QList<EntryV3::Ptr>& entries, const QString& scratch, PeakMemory& memory) {
    OfficeRun run;
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        run.skipped = QStringLiteral("LibreOffice (soffice, package libreoffice-writer-nogui) is not installed");
        return run;
    }
    // Every entry's text file has the same name: each goes in under its entry's
    // id (a link), so each gets a PDF of its own.
    const QString named = scratch + QStringLiteral("/office-in");
    QDir(named).removeRecursively();
    QDir().mkpath(named);
    QStringList files;
    for (const EntryV3::Ptr& entry : entries) {
        const QString folder = entry->entryRootURL().value_or(QString());
        const QString rtf = folder + QLatin1Char('/') + EntryV3::attributedTextFileName;
        const bool isRtf = QFileInfo::exists(rtf);
        const QString link = named + QLatin1Char('/') + entry->entryID().value_or(QString::number(files.size())) +
                             (isRtf ? QStringLiteral(".rtf") : QStringLiteral(".txt"));
        QFile::link(isRtf ? rtf : folder + QLatin1Char('/') + EntryV3::plainTextFileName, link);
        files << link;
    }
    const QString profile = QUrl::fromLocalFile(scratch + QStringLiteral("/office-profile")).toString();
    // LibreOffice's own processes are measured, not this program beside them.
    bool measured = false;
    const auto convert = [&](const QStringList& inputs, const QString& out) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QProcess office;
        office.setProcessChannelMode(QProcess::MergedChannels);
        office.start(soffice, QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                          QStringLiteral("-env:UserInstallation=") + profile,
                                          QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                          QStringLiteral("--outdir"), out} +
                                  inputs);
        if (measured && office.waitForStarted(-1)) memory.watchOnly(int(office.processId()));
        office.waitForFinished(-1);
        return office.exitStatus() == QProcess::NormalExit && office.exitCode() == 0;
    };
    const QString out = scratch + QStringLiteral("/office-out");
    if (!convert(files.mid(0, 1), out)) {
        run.skipped = QStringLiteral("LibreOffice did not convert a file");
        return run;
    }
    measured = true;
    bool ok = false;
    run.ms = bench::milliseconds([&] { ok = convert(files, out); });
    run.peakKiB = memory.peak();
    memory.reset();
    run.pdfs = int(QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
    if (!ok) run.skipped = QStringLiteral("LibreOffice failed on the entries");
    QDir(out).removeRecursively();
    return run;
}

// The run of median time.
PipelineRun medianRun(std::vector<PipelineRun> all) {
    std::sort(all.begin(), all.end(), [](const PipelineRun& a, const PipelineRun& b) { return a.ms < b.ms; });
    return all[all.size() / 2];
}

QByteArray photo() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<bench::Options> options =
        bench::parseOptions(bench::argumentList(argc, argv), 3, {QStringLiteral("office-only")});
    if (!options) {
        std::fprintf(stderr, "usage: pdf_export_bench [--count 1000] [--runs 3] [--dir PATH] [--office-only 1]\n");
        return 2;
    }
    const bool countGiven = bench::argumentList(argc, argv).contains(QStringLiteral("--count"));
    const int count = countGiven ? options->count : 1000;
    QTemporaryDir scratch;
    const std::optional<QString> root = bench::prepareRoot(scratch, options->dir);
    if (!root) return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start its sandbox as root.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    bench::routeLibraryOutputAway();

    const QString group = QStringLiteral("PdfBench");
    const double made = bench::ensureJournal(*root, group, count);
    QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, false, *root);
    bench::bulkLoad(entries);
    // Oldest first by their own dates, whatever order the folders list in, so
    // the same entries get pictures and make the first 200 on every run.
    EntryV3::sortByDate(entries, false);
    const QByteArray jpeg = photo();
    for (qsizetype i = 0; i < entries.size(); i += 10) {
        // A journal kept with --dir has its pictures from the first run: the
        // same entries each time, so runs compare.
        const QString folder = entries[i]->entryRootURL().value_or(QString());
        if (!QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty()) continue;
        entries[i]->saveAttachment(jpeg, QStringLiteral("jpg"));
        entries[i]->save(true, false);
    }
    bench::report("journal: %d entries (%.1f s to generate)\n", int(entries.size()), made);
    {
        QFile loadAverage(QStringLiteral("/proc/loadavg"));
        if (loadAverage.open(QIODevice::ReadOnly))
            bench::report("load average: %s\n", loadAverage.readLine().trimmed().constData());
    }

    PeakMemory memory;
    // Before anything else starts the web engine in this process.
    const qint64 beforeEngine = familyRssKiB();
    const qint64 idleEngine = engineIdleKiB();
    const bool officeOnly = options->extra.value(QStringLiteral("office-only")) == QLatin1String("1");

    // Against LibreOffice, at 200 entries and at all of them.
    std::vector<int> sizes{200};
    if (int(entries.size()) != 200) sizes.push_back(int(entries.size()));
    for (int size : sizes) {
        const QList<EntryV3::Ptr> some = entries.mid(0, std::min<qsizetype>(size, entries.size()));
        const OfficeRun office = convertWithOffice(some, scratch.path(), memory);
        memory.reset();
        const PipelineRun run = runPipelineOnce(some, Split::month, true, true);
        const qint64 pipelinePeak = memory.peak();
        const double waits = fixedWaitsSeconds(
            PDFGenerator(some).generateHTMLFromEntries(Split::month, std::nullopt).value_or(QStringList()));
        const double rate = some.size() / (run.ms / 1000);
        bench::report("%d entries, pipeline (month, cover, numbers): %.1f s = %.1f entries/s, %d pages, peak %.0f MiB; "
                      "fixed waits %.1f s of it (%.1f entries/s without them)\n",
                      int(some.size()), run.ms / 1000, rate, run.pages, pipelinePeak / 1024.0, waits,
                      some.size() / std::max(0.001, run.ms / 1000 - waits));
        const QStringList documents =
            PDFGenerator(some).generateHTMLFromEntries(Split::month, std::nullopt).value_or(QStringList());
        const EngineFloor floor = printEachAlone(documents, scratch.path(), memory);
        bench::report("%d entries, web engine alone (the %d documents loaded and printed by a plain page, no waits): "
                      "loads %.1f s, prints %.1f s, %d pages, peak %.0f MiB; the pipeline's own work %.1f s "
                      "(its time less fixed waits, loads and prints)\n",
                      int(some.size()), int(documents.size()), floor.loadMs / 1000, floor.printMs / 1000, floor.pages,
                      floor.peakKiB / 1024.0, run.ms / 1000 - waits - (floor.loadMs + floor.printMs) / 1000);
        bench::report("web engine idle (one blank page, nothing printed): %.0f MiB, of which the program before it "
                      "started %.0f MiB\n",
                      idleEngine / 1024.0, beforeEngine / 1024.0);
        if (!office.skipped.isEmpty()) {
            bench::report("%d entries, LibreOffice: skipped, %s\n", int(some.size()), qPrintable(office.skipped));
            continue;
        }
        // A run that stops early without an error counts only the files it made.
        const double officeRate = std::max(office.pdfs, 1) / (office.ms / 1000);
        bench::report("%d entries, LibreOffice headless: %.1f s = %.1f entries/s, %d PDFs%s, peak %.0f MiB\n",
                      int(some.size()), office.ms / 1000, officeRate, office.pdfs,
                      office.pdfs < int(some.size()) ? " (it stopped early: its rate counts only those)" : "",
                      office.peakKiB / 1024.0);
        bench::report("%d entries: entries/s %.2fx LibreOffice's (goal >= 2x) %s; peak %.2fx LibreOffice's (goal <= 1x) %s\n",
                      int(some.size()), rate / officeRate, rate / officeRate >= 2 ? "met" : "MISSED",
                      double(pipelinePeak) / std::max<qint64>(office.peakKiB, 1),
                      pipelinePeak <= office.peakKiB ? "met" : "MISSED");
        // What bounds the goals whatever the pipeline does around the engine.
        const double printsOnlyRate = some.size() / std::max(0.001, floor.printMs / 1000);
        const double engineOnlyRate = some.size() / std::max(0.001, (floor.loadMs + floor.printMs) / 1000);
        bench::report("%d entries, bounds: the engine's prints alone %.1f entries/s = %.2fx LibreOffice's, its loads "
                      "and prints %.1f entries/s = %.2fx; the engine idle %.2fx LibreOffice's peak, printing alone "
                      "%.2fx\n",
                      int(some.size()), printsOnlyRate, printsOnlyRate / officeRate, engineOnlyRate,
                      engineOnlyRate / officeRate, double(idleEngine) / std::max<qint64>(office.peakKiB, 1),
                      double(floor.peakKiB) / std::max<qint64>(office.peakKiB, 1));
    }
    if (officeOnly) return 0;

    // Baseline.
    const QStringList none = PDFGenerator(entries).generateHTMLFromEntries(Split::none, std::nullopt).value();
    const QString htmlPath = scratch.path() + QStringLiteral("/baseline.html");
    {
        QSaveFile file(htmlPath);
        file.open(QIODevice::WriteOnly);
        file.write(none.first().toUtf8());
        file.commit();
    }
    // Rounds of the baseline and every whole-document case in turn, so a
    // machine whose load changes meanwhile weighs on all of them alike.
    struct Case {
        const char* name;
        bool cover;
        bool numbers;
        std::vector<PipelineRun> runs;
        qint64 peak = 0;
    };
    std::vector<Case> cases{{"none", false, false, {}}, {"none, cover", true, false, {}},
                            {"none, cover and numbers", true, true, {}}};
    std::vector<PipelineRun> baseRuns;
    qint64 basePeak = 0;
    for (int round = 0; round < options->runs; ++round) {
        memory.reset();
        PipelineRun base;
        base.ms = bench::milliseconds([&] { base.pages = printPlainly(htmlPath); });
        baseRuns.push_back(base);
        basePeak = std::max(basePeak, memory.peak());
        for (Case& c : cases) {
            memory.reset();
            c.runs.push_back(runPipelineOnce(entries, Split::none, c.cover, c.numbers));
            c.peak = std::max(c.peak, memory.peak());
        }
    }
    const PipelineRun base = medianRun(baseRuns);
    const double baseRate = base.pages / (base.ms / 1000);
    bench::report("baseline, plain print of the one document: %d pages in %.1f s, %.2f pages/s, peak %.0f MiB\n",
                  base.pages, base.ms / 1000, baseRate, basePeak / 1024.0);

    qint64 pipelinePeak = 0;
    double worstRatio = 1e9;
    for (const Case& c : cases) {
        const PipelineRun run = medianRun(c.runs);
        pipelinePeak = std::max(pipelinePeak, c.peak);
        const double rate = run.pages / (run.ms / 1000);
        worstRatio = std::min(worstRatio, rate / baseRate);
        bench::report("pipeline %-24s %d pages in %.1f s, %.2f pages/s = %.2fx baseline\n", c.name, run.pages,
                      run.ms / 1000, rate, rate / baseRate);
    }
    for (const auto& [name, split] : {std::pair{"month", Split::month}, std::pair{"day", Split::day}}) {
        memory.reset();
        const PipelineRun run = runPipelineOnce(entries, split, true, true);
        pipelinePeak = std::max(pipelinePeak, memory.peak());
        // 0.5 s before the first document, 0.25 s after each load, 1.0 s more for pages with images.
        const double waits = 0.5 + run.documents * 0.25 + 1.0 * run.documents;
        bench::report("pipeline %-24s %d documents, %d pages in %.1f s; fixed waits up to %.1f s\n", name,
                      run.documents, run.pages, run.ms / 1000, waits);
    }
    bench::report("\npages/s, worst pipeline case / baseline: %.2fx (goal >= 0.8x) %s\n", worstRatio,
                  worstRatio >= 0.8 ? "met" : "MISSED");
    const double memoryRatio = double(pipelinePeak) / double(std::max<qint64>(basePeak, 1));
    bench::report("peak memory with web engine processes, pipeline / baseline: %.2fx (goal <= 1.5x) %s\n",
                  memoryRatio, memoryRatio <= 1.5 ? "met" : "MISSED");
    return 0;
}
