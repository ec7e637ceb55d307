// The export screens against the work they wrap, measured in the same run:
// the longest main-thread gap (a 1 ms timer) while the ZIP screen exports,
// against the same gap while exportRawData runs on a worker beside an idle
// window; and the options screen's check to ready against
// EntryV3::queryAllData of the same warm entries.
//
// Usage: export_screens_bench [--count 10000] [--runs 3] [--dir PATH]
#include "BenchSupport.h"

#include "core/ui/MyNavigationController.h"
#include "exportimport/DataExporter.h"
#include "exportimport/ui/ExportImportStoryboard.h"
#include "exportimport/ui/ExportTableViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/GlobalQueue.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

using namespace bench;

namespace {

// The longest main-thread gap while the work runs; the program ends after 600 s.
double longestGapWhile(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    return runWatchingGaps([&] {
               if (clock.elapsed() > 600000) {
                   std::fprintf(stderr, "the export did not end within 600 s\n");
                   std::_Exit(1);
               }
               return done();
           })
        .longestGapMs;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 3);
    if (!options) return 2;
    const QTemporaryDir scratch;
    if (!prepareRoot(scratch, options->dir)) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    routeLibraryOutputAway();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Screens-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);
    EntryV3::setCurrentDiaryGroup(group);
    const QList<EntryV3::Ptr> entries = EntryV3::retrieveEntries(group, true);
    bulkLoad(entries);
    report("Export screens benchmark: %lld entries; median of %d, alternating\n", qlonglong(entries.size()),
           options->runs);

    ExportImportStoryboard::registerScreens();
    Window window;
    window.resize(900, 700);
    auto* idle = new ViewController;
    window.setRootViewController(idle);
    window.show();

    // Baseline: the export on a worker, the window idle.
    const auto workerGap = [&] {
        std::atomic<bool> finished{false};
        GlobalQueue::async(QualityOfService::userInitiated, [&] {
            DataExporter::exportRawData(group, std::nullopt);
            finished = true;
        });
        const double gap = longestGapWhile([&] { return finished.load(); });
        DataExporter::discardExportPreparations();
        return gap;
    };
    // The ZIP screen, pushed and left to its export.
    const auto screenGap = [&] {
        auto* screen = new ZipExportViewController;
        auto* stack = new MyNavigationController(screen);
        idle->present(stack, false);
        const double gap = longestGapWhile([&] { return screen->exportURL().has_value(); });
        idle->dismiss(false);
        QCoreApplication::processEvents();
        return gap;
    };
    // The options' check from their appearance to ready, against the load alone.
    const auto checkTime = [&] {
        QElapsedTimer clock;
        clock.start();
        auto* options = qobject_cast<ExportTableViewController*>(
            Storyboard(QStringLiteral("MainV3")).instantiateViewController(ExportTableViewController::kStoryboardIdentifier));
        auto* stack = new MyNavigationController(options);
        idle->present(stack, false);
        longestGapWhile([&] { return options->dataChecked(); });
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        idle->dismiss(false);
        QCoreApplication::processEvents();
        return ms;
    };
    const auto loadTime = [&] { return milliseconds([&] { bulkLoad(entries); }); };

    workerGap();
    screenGap();
    std::vector<double> workerGaps, screenGaps, checks, loads;
    for (int run = 0; run < options->runs; ++run) {
        workerGaps.push_back(workerGap());
        screenGaps.push_back(screenGap());
        loads.push_back(loadTime());
        checks.push_back(checkTime());
    }
    const double gapRatio = medianOf(screenGaps) / std::max(1.0, medianOf(workerGaps));
    const double checkRatio = medianOf(checks) / std::max(1.0, medianOf(loads));
    report("\n  %-34s %9s %9s %8s\n", "", "screen", "baseline", "ratio");
    report("  %-34s %6.1f ms %6.1f ms %7.2fx\n", "longest main-thread gap (ZIP)", medianOf(screenGaps),
           medianOf(workerGaps), gapRatio);
    report("  %-34s %6.0f ms %6.0f ms %7.2fx\n", "options check to ready vs load", medianOf(checks), medianOf(loads),
           checkRatio);
    report("\nGoals: gap <= 1.5x: %s; check <= 1.2x: %s\n", gapRatio <= 1.5 ? "met" : "NOT met",
           checkRatio <= 1.2 ? "met" : "NOT met");
    DataExporter::discardExportPreparations();
    return 0;
}
