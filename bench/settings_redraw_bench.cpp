// Redrawing the open journal after a settings change. A generated journal is
// opened by the whole program, offscreen in the split view at 1280 x 800,
// with an entry selected; the settings sheet is open over it.
//   - "Show Preview of Entry Text" clicked: the main thread's time from the
//     click to the end of the timeline's next paint;
//   - the settings closed after a text-size change (a full redraw with a new
//     row height): the main thread's time from the close to the end of the
//     timeline's next paint;
// each as a multiple of a forced repaint of the timeline's viewport in the
// same run, timed as the clicks are: a pause after the last event, so that
// what the processor's caches lose of the list meanwhile counts on both
// sides. Main-thread time is its CPU time: what it waits for (timers, the
// next frame) does not count, what it works on meanwhile does.
//
// Usage: settings_redraw_bench [--count 10000] [--runs 20] [--dir PATH]
// The program runs in a child process of this one, under a private D-Bus
// session and keyring. Without --dir the journal is generated into a private
// temporary folder that is removed at the end; with --dir it is kept there.
#include "BenchSupport.h"
#include "ProgramBench.h"

#include "app/PenmoorProgram.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Window.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/ui/VCManager.h"
#include "timeline/VCEntryDataSource.h"

#include <QSlider>
#include <QTest>

using namespace bench;

namespace {

constexpr int kWaitMs = 120000;
// Between two clicks, as between two repaints of the paused baseline.
constexpr int kPauseMs = 30;

[[noreturn]] void stop(const char* what) {
    std::fprintf(stderr, "settings_redraw_bench: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

template <class T>
T* shown() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (T* widget : top->findChildren<T*>())
            if (widget->isVisible()) return widget;
    return nullptr;
}

SettingsTableViewControllerV3* openSettingsHome() {
    VCManager::openSettings();
    SettingsTableViewControllerV3* home = nullptr;
    if (!runEventsUntil([&] { return (home = shown<SettingsTableViewControllerV3>()) && home->isAppeared(); }, kWaitMs))
        stop("the settings did not open");
    return home;
}

SettingsSubmenuTemplateTableViewControllerV3* openPage(SettingsTableViewControllerV3* home, const QString& pageId) {
    auto* row = home->tableView()->findChild<TableViewCell*>(QStringLiteral("Settings_SubmenuCell_") + pageId);
    if (!row) stop("a settings row is missing");
    QTest::mouseClick(row, Qt::LeftButton);
    SettingsSubmenuTemplateTableViewControllerV3* page = nullptr;
    if (!runEventsUntil(
            [&] {
                page = shown<SettingsSubmenuTemplateTableViewControllerV3>();
                return page && page->isAppeared() && page->pageId() == pageId;
            },
            kWaitMs))
        stop("a settings page did not open");
    return page;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runProgramChild(const Options& o) {
    PenmoorProgram::describeApplication();
    const auto program = PenmoorProgram::start({});
    program->window()->resize(1280, 800);
    VCEntryDataSource& ds = VCEntryDataSource::shared();
    TimelineListView* list = nullptr;
    if (!runEventsUntil(
            [&] {
                list = shownTimelineList();
                return list && ds.group() && !ds.isLoadingData() && !ds.isQueryingData() &&
                       ds.status() == VCEntryDataSourceStatus::ready() && list->model()->rowCount() == o.count;
            },
            kWaitMs))
        stop("the journal did not open");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(0, 0)).center());
    if (!runEventsUntil([&] { return ds.selectedEntry() != nullptr; }, kWaitMs)) stop("no entry was selected");
    runEventsUntil([] { return false; }, 500);

    PaintEndWatch listPainted([&](QObject* watched) { return watched == list->viewport(); });
    std::vector<double> forced;
    for (int i = 0; i < o.runs; ++i) {
        const double from = threadCpuMs();
        list->viewport()->repaint();
        forced.push_back(threadCpuMs() - from);
    }

    std::vector<double> forcedAfterPause;
    for (int i = 0; i < o.runs; ++i) {
        runEventsUntil([] { return false; }, kPauseMs);
        const double from = threadCpuMs();
        list->viewport()->repaint();
        forcedAfterPause.push_back(threadCpuMs() - from);
    }

    SettingsTableViewControllerV3* home = openSettingsHome();
    openPage(home, QStringLiteral("Experience"));
    std::vector<double> toggles;
    for (int i = 0; i < o.runs; ++i) {
        Switch* preview = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (Switch* knob : top->findChildren<Switch*>())
                if (knob->isVisible() && knob->accessibleName() == QLatin1String("Show Preview of Entry Text"))
                    preview = knob;
        if (!preview) stop("no preview switch");
        listPainted.reset();
        const double from = threadCpuMs();
        QTest::mouseClick(preview, Qt::LeftButton);
        if (!runEventsUntil([&] { return listPainted.paintedCpuMs >= 0; }, kWaitMs)) stop("the timeline never repainted");
        toggles.push_back(listPainted.paintedCpuMs - from);
        runEventsUntil([] { return false; }, kPauseMs);
    }
    home->dismiss();
    runEventsUntil([] { return shown<SettingsTableViewControllerV3>() == nullptr; }, kWaitMs);

    std::vector<double> closes;
    for (int i = 0; i < o.runs; ++i) {
        SettingsTableViewControllerV3* sizes = openSettingsHome();
        SettingsSubmenuTemplateTableViewControllerV3* page = openPage(sizes, QStringLiteral("EntryText"));
        QSlider* slider = page->findChild<QSlider*>();
        if (!slider) stop("no text-size slider");
        slider->setFocus();
        // Alternately bigger and smaller, so every close brings a new row height.
        QTest::keyClick(slider, i % 2 == 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
        runEventsUntil([] { return false; }, 30);
        listPainted.reset();
        const double from = threadCpuMs();
        sizes->dismiss();
        if (!runEventsUntil([&] { return listPainted.paintedCpuMs >= 0; }, kWaitMs)) stop("the timeline never repainted");
        closes.push_back(listPainted.paintedCpuMs - from);
        runEventsUntil([] { return shown<SettingsTableViewControllerV3>() == nullptr; }, kWaitMs);
    }

    // Every click and close comes a pause after the last event, so each is
    // judged against the repaint timed the same way; the back-to-back figure
    // is printed beside it.
    const double warm = median(forced);
    const double base = median(forcedAfterPause);
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    report("  main-thread time:\n");
    report("  forced repaint, back to back          %8.2f ms\n", warm);
    report("  forced repaint, %d ms after the last  %8.2f ms   (the baseline)\n", kPauseMs, base);
    report("  preview switched -> painted          %8.2f ms   %.2fx (goal <= 3: %s)   %.2fx back to back\n",
           median(toggles), median(toggles) / base, verdict(median(toggles) <= 3 * base), median(toggles) / warm);
    report("  close after a text size -> painted   %8.2f ms   %.2fx (goal <= 5: %s)   %.2fx back to back\n",
           median(closes), median(closes) / base, verdict(median(closes) <= 5 * base), median(closes) / warm);

    QTimer::singleShot(0, program->window(), [&] { program->window()->close(); });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argumentList(argc, argv), 20, {QStringLiteral("child")});
    if (!options) {
        std::fprintf(stderr, "usage: %s [--count 10000] [--runs 20] [--dir PATH]\n", argv[0]);
        return 2;
    }
    if (options->extra.contains(QStringLiteral("child")))
        return runAsProgramChild(argc, argv, [&] { return runProgramChild(*options); });
    const QTemporaryDir scratch;
    if (!prepareRoot(scratch, options->dir)) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Redraw-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);
    report("Settings redraw benchmark: %d entries, split view 1280x800 offscreen, median of %d\n", options->count,
           options->runs);

    const QString home = scratch.path() + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{QStringLiteral("--count"), QString::number(options->count), QStringLiteral("--runs"),
                          QString::number(options->runs), QStringLiteral("--child"), QStringLiteral("program")};
    if (!options->dir.isEmpty()) arguments << QStringLiteral("--dir") << options->dir;
    startUnderPrivateSession(child, QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished(5000);
        stop("the program did not end within 10 minutes; stopped it");
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? 0 : 1;
}
