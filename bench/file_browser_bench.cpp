// The support file browser over a large journal folder: from pushing the
// folder's page to its first paint, then scrolling to the last row and its
// paint, against QDir::entryList of the same folder.
//
// Usage: file_browser_bench [--count 10000] [--runs 5] [--dir PATH]
// Goal: push to first paint plus scrolling to the end ≤ 3× the listing.
#include "BenchSupport.h"

#include "core/ui/MyNavigationController.h"
#include "passcode/ui/DebugFileBrowserViewController.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

using namespace bench;

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // Read before and after the scroll, so a rise shows that a new paint came in between.
    int paints = 0;
    // Returning false lets the paint go on to the viewport, so the page is still drawn. The filter
    // counts before the widget paints, but runUntil tests its condition only after processEvents
    // has returned.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Tests the condition before handling events, so one that already holds costs no pass of the loop.
// After 120 s it returns false, which main turns into exit code 1.
bool runUntil(const std::function<bool()>& condition) {
    QElapsedTimer limit;
    limit.start();
    while (!condition()) {
        if (limit.elapsed() > 120000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 5);
    if (!options) return 2;
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    usePrivateFolders(scratch.path());
    useDataFolderAsDefaultRoot(scratch, options->dir);
    routeLibraryOutputAway();
    // Set before QApplication is constructed, since its constructor picks the platform. A platform
    // given in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));

    const QString root = EntryV3::localRootURL();
    const QString group = QStringLiteral("Bench");
    const double made = ensureJournal(root, group, options->count);
    report("file_browser_bench: %d entries%s\n", options->count,
           made > 0 ? qPrintable(QStringLiteral(" (generated in %1 s)").arg(made, 0, 'f', 1)) : "");
    const QString folder = EntryV3::getEntryGroupURL(root, group);

    // The folder must list at least one item per entry. A shorter listing would make the baseline
    // too cheap, so the program ends instead.
    const double listing = median(options->runs, nullptr, [&] {
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (names.size() < options->count) std::_Exit(1);
    });

    Window window;
    window.resize(800, 600);
    auto* top = new DebugFileBrowserViewController;
    top->setUrl(root);
    auto* stack = new MyNavigationController(top);
    window.setRootViewController(stack);
    window.show();
    // The root page has to appear first, or its own work would fall into the first timed push.
    if (!runUntil([&] { return top->isAppeared(); })) return 1;

    std::vector<double> times;
    for (int run = 0; run < options->runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto* page = new DebugFileBrowserViewController;
        page->setUrl(folder);
        page->setTitle(group);
        // The view is loaded ahead of the push so that the filter is in place before the page can
        // paint.
        page->loadViewIfNeeded();
        PaintCounter painted;
        page->listView()->viewport()->installEventFilter(&painted);
        stack->pushViewController(page, false);
        if (!runUntil([&] { return painted.paints > 0; })) return 1;
        // The first wait may see several paints, so the scroll is judged against the count reached
        // here, not against 1.
        const int before = painted.paints;
        page->listView()->scrollToBottom();
        if (!runUntil([&] { return painted.paints > before; })) return 1;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        page->listView()->viewport()->removeEventFilter(&painted);
        stack->popViewController(false);
        // Objects given to deleteLater are destroyed here, after the sample was taken, so their
        // teardown is in no sample.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(times.begin(), times.end());
    // With an even number of runs this is the upper of the two middle values: of 4 sorted times,
    // index 2.
    const double browse = times[times.size() / 2];
    report("  push, first paint and scroll to the end %.1f ms vs entryList %.1f ms: %.2fx (goal <= 3x)\n", browse,
           listing, browse / std::max(0.001, listing));
    return 0;
}
