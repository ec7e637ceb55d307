// The ZIP backup of a large journal against `zip -r -q` of the same folder,
// measured in the same run.
//
// Usage: zip_export_bench [--count 10000] [--runs 3] [--dir PATH]
// The journal is generated in the program's private Documents folder (the
// default storage root) and removed at the end unless --dir keeps it. Two
// roads: "just opened", as a program that has just opened the journal starts
// the export (no entry in memory: the export reads them all), "warm", the
// journal loaded as the export options screen leaves it, and "through the
// screens": a program that has just opened the journal shows the export
// options (offscreen), waits for their check, then the ZIP screen runs from
// Start to "Your Export is Ready!". The ZIP screen's fixed 1.0 s before it
// shows the result is taken off that row, and is part of no other.
#include "BenchSupport.h"

#include "core/ui/MyNavigationController.h"
#include "exportimport/DataExporter.h"
#include "exportimport/ui/ExportImportStoryboard.h"
#include "exportimport/ui/ExportTableViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/Paths.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace bench;

namespace {

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 when unreadable.
qint64 statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts the peak resident size afresh at the current size.
void resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

bool zipWithInfoZip(const QString& parent, const QString& group, const QString& archive) {
    QProcess zip;
    zip.setWorkingDirectory(parent);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), archive, group});
    return zip.waitForFinished(-1) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

struct Pair {
    double ours = 0;
    double zip = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 3);
    if (!options) return 2;
    const QTemporaryDir scratch;
    // The export reads journals of the default root, which is Documents.
    if (!useScratchWithDataRoot(scratch, options->dir)) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Berlin"));

    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Export-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);
    const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, true);
    bulkLoad(entries);
    const Journal journal = scan(root, group);
    report("ZIP export benchmark: %lld entries, %lld files, %.1f MB; median of %d, alternating\n",
           qlonglong(entries.size()), qlonglong(journal.files.size()), double(journal.bytes) / 1e6, options->runs);

    const QString parent = EntryV3::diaryBaseURL();
    const QString baseline = scratch.path() + QStringLiteral("/baseline.zip");
    QString ours;
    const auto exportOnce = [&] {
        const std::optional<QString> url = DataExporter::exportRawData(group, std::nullopt);
        if (!url) {
            std::fprintf(stderr, "the export failed\n");
            std::_Exit(1);
        }
        ours = *url;
    };
    const auto zipOnce = [&] {
        QFile::remove(baseline);
        if (!zipWithInfoZip(parent, group, baseline)) {
            std::fprintf(stderr, "zip failed (is the \"zip\" package installed?)\n");
            std::_Exit(1);
        }
    };

    // One untimed pass of each, then the runs alternating.
    exportOnce();
    zipOnce();
    const auto measure = [&](bool cold, bool justOpened = false) {
        std::vector<double> ourTimes;
        std::vector<double> zipTimes;
        for (int run = 0; run < options->runs; ++run) {
            if (cold) dropOwnPages(journal);
            // Nothing of the journal in memory, as in a program that has just opened it.
            if (justOpened) EntryV3::resetCaches();
            ourTimes.push_back(milliseconds(exportOnce));
            if (cold) dropOwnPages(journal);
            zipTimes.push_back(milliseconds(zipOnce));
        }
        std::sort(ourTimes.begin(), ourTimes.end());
        std::sort(zipTimes.begin(), zipTimes.end());
        return Pair{ourTimes[ourTimes.size() / 2], zipTimes[zipTimes.size() / 2]};
    };

    // Through the screens: the options' check loads the journal, then Start
    // pushes the ZIP screen, timed until it shows the result.
    EntryV3::setCurrentDiaryGroup(group);
    ExportImportStoryboard::registerScreens();
    Window window;
    window.resize(900, 700);
    auto* idle = new ViewController;
    window.setRootViewController(idle);
    window.show();
    constexpr double kFixedDelayMs = 1000.0;
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 600000) {
                std::fprintf(stderr, "the screens did not finish within 600 s\n");
                std::_Exit(1);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
    };
    const auto screenOnce = [&] {
        EntryV3::resetCaches();
        auto* optionsScreen = qobject_cast<ExportTableViewController*>(
            Storyboard(QStringLiteral("MainV3")).instantiateViewController(ExportTableViewController::kStoryboardIdentifier));
        auto* stack = new MyNavigationController(optionsScreen);
        idle->present(stack, false);
        waitFor([&] { return optionsScreen->dataChecked(); });
        QElapsedTimer clock;
        clock.start();
        auto* zipScreen = new ZipExportViewController;
        zipScreen->exportRange = optionsScreen->chosenRange();
        stack->pushViewController(zipScreen, false);
        waitFor([&] { return zipScreen->messageLabel()->text() == QLatin1String("Your Export is Ready!"); });
        const double ms = double(clock.nsecsElapsed()) / 1e6 - kFixedDelayMs;
        if (!zipScreen->exportURL()) {
            std::fprintf(stderr, "the export through the screens failed\n");
            std::_Exit(1);
        }
        ours = *zipScreen->exportURL();
        idle->dismiss(false);
        QCoreApplication::processEvents();
        return ms;
    };
    screenOnce();
    std::vector<double> screenTimes;
    std::vector<double> screenZipTimes;
    for (int run = 0; run < options->runs; ++run) {
        screenTimes.push_back(screenOnce());
        screenZipTimes.push_back(milliseconds(zipOnce));
    }
    std::sort(screenTimes.begin(), screenTimes.end());
    std::sort(screenZipTimes.begin(), screenZipTimes.end());
    const Pair screens{screenTimes[screenTimes.size() / 2], screenZipTimes[screenZipTimes.size() / 2]};

    const Pair opened = measure(false, true);
    bulkLoad(EntryV3::retrieveEntries(group, true));
    resetPeakMemory();
    const qint64 residentBefore = statusKilobytes("VmRSS");
    const Pair warm = measure(false);
    const qint64 peakGrowthKb = statusKilobytes("VmHWM") - residentBefore;
    const Pair cold = measure(true);

    const double timeRatio = warm.ours / warm.zip;
    const double sizeRatio = double(QFileInfo(ours).size()) / double(QFileInfo(baseline).size());
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    report("\n  load average %.2f %.2f %.2f, %d cores\n", load[0], load[1], load[2], QThread::idealThreadCount());
    report("\n  %-26s %10s %10s %8s\n", "", "export", "zip -r -q", "ratio");
    report("  %-26s %7.0f ms %7.0f ms %7.2fx   (fixed 1.0 s taken off)\n", "through the screens", screens.ours,
           screens.zip, screens.ours / screens.zip);
    report("  %-26s %7.0f ms %7.0f ms %7.2fx\n", "just opened", opened.ours, opened.zip, opened.ours / opened.zip);
    report("  %-26s %7.0f ms %7.0f ms %7.2fx\n", "warm", warm.ours, warm.zip, timeRatio);
    report("  %-26s %7.0f ms %7.0f ms %7.2fx   (reported only)\n", "cold (own pages dropped)", cold.ours, cold.zip,
           cold.ours / cold.zip);
    report("  %-26s %7.1f MB %7.1f MB %7.3fx\n", "archive size", double(QFileInfo(ours).size()) / 1e6,
           double(QFileInfo(baseline).size()) / 1e6, sizeRatio);
    report("  %-26s %7.1f MB\n", "peak resident growth", double(peakGrowthKb) / 1024.0);

    const bool screensMet = screens.ours / screens.zip <= 1.5;
    const bool openedMet = opened.ours / opened.zip <= 1.5;
    const bool timeMet = timeRatio <= 1.1;
    const bool sizeMet = sizeRatio <= 1.02;
    const bool memoryMet = peakGrowthKb < 64 * 1024;
    report("\nGoals: through the screens <= 1.5x zip: %s; just opened <= 1.5x zip: %s; warm <= 1.1x zip: %s; size <= 1.02x zip: %s; "
           "peak resident growth < 64 MB: %s\n",
           screensMet ? "met" : "NOT met", openedMet ? "met" : "NOT met", timeMet ? "met" : "NOT met", sizeMet ? "met" : "NOT met",
           memoryMet ? "met" : "NOT met");
    QFile::remove(ours);
    return 0;
}
