// Turning pages in the entry pager through a large journal: each turn runs
// from the selection change to the new page holding its entry's text, against
// building a QTextEdit with the same text in the same run. The slide that
// follows is not timed (the program waits for it between turns). Also the
// resident memory the pager keeps per 100 turns.
//
// Usage: entry_pager_bench [--count 10000] [--turns 200] [--dir PATH]
// Without --dir the journal is generated into a private temporary folder that
// is removed at the end; with --dir it is kept there and reused.
#include "BenchSupport.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "entrypages/ui/MyTextView.h"
#include "core/SettingsV3.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "timeline/VCEntryDataSource.h"

#include <QApplication>
#include <QTextEdit>

#include <unistd.h>

using namespace bench;

namespace {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Runs the event loop until the condition holds (or 10 s went by).
bool spinUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argumentList(argc, argv), 1, {QStringLiteral("turns")});
    if (!options) {
        std::fprintf(stderr, "usage: %s [--count 10000] [--turns 200] [--dir PATH]\n", argv[0]);
        return 2;
    }
    const int turns = std::max(10, options->extra.value(QStringLiteral("turns"), QStringLiteral("200")).toInt());
    const QTemporaryDir scratch;
    if (!prepareRoot(scratch, options->dir)) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    routeLibraryOutputAway();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Pager-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);

    EntryV3::setCurrentDiaryGroup(group);
    VCEntryDataSource& ds = VCEntryDataSource::shared();
    ds.loadEntries(true);
    if (!spinUntil([&] { return ds.group() == group && !ds.isLoadingData() && !ds.isQueryingData(); })) {
        std::fprintf(stderr, "the journal did not load\n");
        return 1;
    }
    const qsizetype n = ds.visibleEntries().size();

    EntryPagesStoryboard::registerScreens();
    Window window;
    window.resize(900, 700);
    auto* navigation = Storyboard(EntryPagesStoryboard::kStoryboardName)
                           .instantiateViewController(EntryPageViewControllerV3::kScrollNavigationIdentifier);
    auto* pager = qobject_cast<EntryPageViewControllerV3*>(navigation->findChild<EntryPageViewControllerV3*>());
    window.setRootViewController(navigation);
    window.show();
    auto idle = [&] { return !pager->viewControllers().isEmpty() && !pager->isTurning() && !pager->pageViewControllerAnimating; };
    spinUntil(idle);

    // The incoming page's text, once the turn has put it in place.
    auto shownText = [&](qint64 index) -> QString {
        auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
        if (!page || page->refIndex != index) return {};
        auto* text = page->findChild<MyTextView*>();
        return text ? text->toPlainText() : QString();
    };

    std::vector<double> pagerTimes;
    std::vector<double> baselineTimes;
    const qint64 rssStart = residentBytes();
    std::vector<qint64> rssPer100;
    for (int i = 0; i < turns; ++i) {
        // Far-apart entries: a new page each time, no reuse of a neighbour.
        const qint64 index = (qint64(i) * 7919) % n;
        QElapsedTimer timer;
        timer.start();
        ds.selectEntry(index);
        // One pass of the event loop at a time, as for the baseline, so no
        // frame of the slide that starts meanwhile is counted.
        while (shownText(index).isEmpty()) {
            if (timer.elapsed() > 10000) {
                std::fprintf(stderr, "turn %d did not show its page\n", i);
                return 1;
            }
            QCoreApplication::processEvents();
        }
        pagerTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        const QString text = shownText(index);
        spinUntil(idle);

        timer.restart();
        {
            QTextEdit edit(&window);
            edit.setPlainText(text);
            edit.resize(600, 500);
            edit.show();
            QCoreApplication::processEvents();
        }
        baselineTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The page under the baseline is drawn again now, not in the next turn.
        QCoreApplication::processEvents();
        if ((i + 1) % 100 == 0) rssPer100.push_back(residentBytes());
    }

    const double pagerMs = medianOf(pagerTimes);
    const double baselineMs = medianOf(baselineTimes);
    report("Entry pager: %d turns over %lld entries; median per turn, the slide not timed\n", turns, qlonglong(n));
    report("  QTextEdit with the same text (baseline) %8.2f ms\n", baselineMs);
    report("  pager turn, selection to text shown     %8.2f ms  (%.2fx)\n", pagerMs, pagerMs / baselineMs);
    qint64 previous = rssStart;
    for (size_t k = 0; k < rssPer100.size(); ++k) {
        report("  RSS growth over turns %zu-%zu: %+.1f MB\n", k * 100 + 1, (k + 1) * 100,
               double(rssPer100[k] - previous) / 1e6);
        previous = rssPer100[k];
    }
    report("Goal: at most 2x the baseline per turn: %s\n", pagerMs <= 2 * baselineMs ? "met" : "NOT met");
    return 0;
}
