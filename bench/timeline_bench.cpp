// The timeline over a large journal, offscreen in a 1280x800 window: the first
// paint of the list with a row against listing the journal, a load to "Ready"
// with the timeline shown against the same load with nobody watching, and
// painting every row page by page (with the plain row, and with the entry rows)
// against a QListView over a QStringListModel
// of the same texts. Then a rich variant of the journal (one entry in five
// with tags, mood and weather, one in ten with a 3000x2000 JPEG): all rows
// painted page by page, cold (thumbnails still being made) and warm, against
// the same plain list; pictures decoded on the GUI thread; and the memory the
// passes add against the thumbnail cache's cap.
//
// Usage: timeline_bench [--count 10000] [--runs 3] [--dir PATH]
// Without --dir the journal is generated into a private temporary folder that
// is removed at the end; with --dir it is kept there and reused.
#include "BenchSupport.h"

#include "core/Date.h"
#include "core/ImageUtilities.h"
#include "core/ui/MyNavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineRowDelegate.h"
#include "timeline/ui/TimelineThumbnailCache.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#include <malloc.h>

using namespace bench;

namespace {

constexpr QSize kWindowSize(1280, 800);

// Runs the event loop until the condition holds, checking it every millisecond.
void runUntil(const std::function<bool()>& condition) {
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (condition()) loop.quit();
    });
    ticker.start();
    if (!condition()) loop.exec();
}

bool loadedAndReady(VCEntryDataSource& ds) {
    return !ds.isLoadingData() && !ds.isQueryingData() && ds.status() == VCEntryDataSourceStatus::ready();
}

// Nothing of the journal in memory, as at a start.
void freshModel(VCEntryDataSource& ds, const QString& group) {
    ds.unloadEntries();
    QCoreApplication::processEvents();
    EntryV3::resetProcessState();
    EntryV3::setCurrentDiaryGroup(group);
}

// Notes the first paint of a viewport while its model has rows.
struct FirstRowPaint : QObject {
    QAbstractItemModel* model = nullptr;
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && model && model->rowCount() > 0) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// The timeline alone in its stack, in a window of its own.
struct ShownTimeline {
    std::unique_ptr<Window> window = std::make_unique<Window>();
    TimelineViewControllerV3* timeline = nullptr;

    ShownTimeline() {
        ViewController* stack = Storyboard(TimelineViewControllerV3::kStoryboardName)
                                    .instantiateViewController(TimelineViewControllerV3::kNavigationIdentifier);
        timeline = qobject_cast<TimelineViewControllerV3*>(qobject_cast<NavigationController*>(stack)->topViewController());
        window->setRootViewController(stack);
        window->resize(kWindowSize);
        window->show();
        QCoreApplication::processEvents();
    }
    ~ShownTimeline() {
        window.reset();
        QCoreApplication::processEvents();
    }
};

// Paints every row once, a viewport at a time, synchronously; ms per 1,000 rows.
double paintPageByPage(QAbstractItemView* view, int rows) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    const double ms = milliseconds([&] {
        for (;;) {
            view->viewport()->repaint();
            if (bar->value() >= bar->maximum()) break;
            bar->setValue(bar->value() + bar->pageStep());
        }
    });
    return ms * 1000.0 / rows;
}

double middleOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A measured pass, then one of the baseline, so both meet the same load of
// the shared machine: the medians of each and of the ratios of the pairs.
struct Paired {
    double ms = 0;
    double baselineMs = 0;
    double ratio = 0;
};

Paired paired(int runs, const std::function<double()>& measured, const std::function<double()>& baseline) {
    std::vector<double> ms, baselineMs, ratios;
    for (int i = 0; i < runs; ++i) {
        ms.push_back(measured());
        baselineMs.push_back(baseline());
        ratios.push_back(ms.back() / baselineMs.back());
    }
    return {middleOf(ms), middleOf(baselineMs), middleOf(ratios)};
}

// What the plain row shows, as plain strings.
QStringList plainRowTexts(const QList<EntryV3::Ptr>& entries) {
    QStringList texts;
    texts.reserve(entries.size());
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        texts << TimelineEntryListModel::plainRowAccessibleText(*it).left(120);
    return texts;
}

// The baseline: the rows' texts in a QListView over a QStringListModel.
struct PlainList {
    QStringListModel strings;
    QListView view;
    PlainList(const QList<EntryV3::Ptr>& entries, QSize size) : strings(plainRowTexts(entries)) {
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setModel(&strings);
        view.resize(size);
        view.show();
        QCoreApplication::processEvents();
    }
};

qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// A 3000x2000 photo as a JPEG file.
bool writePhoto(const QString& path) {
    QImage photo(3000, 2000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, 3000, 2000);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(230, 190, 90));
    painter.fillRect(photo.rect(), gradient);
    painter.end();
    const auto bytes = ImageUtilities::jpegData(photo);
    QFile file(path);
    return bytes && file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size();
}

// The rich parts: tags, mood and weather in memory; pictures as hard links
// to one JPEG file (one file on disk, a thumbnail per entry).
void enrich(const QList<EntryV3::Ptr>& entries, const QString& jpeg) {
    static const QStringList moods{QStringLiteral("😀"), QStringLiteral("😌"), QStringLiteral("😢")};
    static const QStringList weather{QStringLiteral("☀️"), QStringLiteral("🌧️"), QStringLiteral("❄️")};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EntryV3::Ptr& e = entries[i];
        if (i % 5 == 0) {
            e->setTags(QStringList{QStringLiteral("travel"), QStringLiteral("tag%1").arg(i % 7)});
            e->setMood(moods[i % 3]);
            e->setWeather(weather[i % 3]);
        }
        if (i % 10 == 0) {
            const QString target = *e->entryRootURL() + QStringLiteral("/IMG_0001.jpg");
            if (!QFile::exists(target)) ::link(QFile::encodeName(jpeg).constData(), QFile::encodeName(target).constData());
            e->refreshAttachmentList();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = optionsOrUsage(argc, argv, 3);
    if (!options) return 2;
    const QTemporaryDir scratch;
    if (!prepareRoot(scratch, options->dir)) return 1;
    useDataFolderAsDefaultRoot(scratch, options->dir);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    routeLibraryOutputAway();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Penmoor"));
    installTimelineServices();
    const QString root = EntryV3::defaultRootURL();
    const QString group = QStringLiteral("Timeline-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, group, options->count); seconds > 0)
        report("generated %d entries in %.1f s\n", options->count, seconds);
    report("Timeline benchmark: %d entries, window %dx%d (%s), median of %d, warm\n", options->count,
           kWindowSize.width(), kWindowSize.height(), qPrintable(QGuiApplication::platformName()), options->runs);

    VCEntryDataSource& ds = VCEntryDataSource::shared();
    volatile qint64 sink = 0;
    const Journal journal = scan(root, group);
    sink = sink + readEverything(journal);  // warm the page cache

    // ---- Baselines: listing, and the model's load with nobody watching.
    const double listing = median(options->runs, [&] { freshModel(ds, group); }, [&] {
        sink = sink + EntryV3::retrieveEntries(group, false, root).size();
    });
    const double bareLoad = median(options->runs, [&] { freshModel(ds, group); }, [&] {
        ds.loadEntries(true);
        runUntil([&] { return loadedAndReady(ds); });
    });

    // ---- The timeline shown while the journal opens.
    std::vector<double> firstPaints, shownLoads;
    for (int i = 0; i < options->runs; ++i) {
        freshModel(ds, group);
        ShownTimeline shown;
        FirstRowPaint watch;
        watch.model = shown.timeline->listModel();
        shown.timeline->tableView()->viewport()->installEventFilter(&watch);
        QElapsedTimer clock;
        clock.start();
        ds.loadEntries(true);
        runUntil([&] { return watch.painted; });
        firstPaints.push_back(double(clock.nsecsElapsed()) / 1e6);
        runUntil([&] { return loadedAndReady(ds); });
        shownLoads.push_back(double(clock.nsecsElapsed()) / 1e6);
        shown.timeline->tableView()->viewport()->removeEventFilter(&watch);
    }
    std::sort(firstPaints.begin(), firstPaints.end());
    std::sort(shownLoads.begin(), shownLoads.end());
    const double firstPaint = firstPaints[firstPaints.size() / 2];
    const double shownLoad = shownLoads[shownLoads.size() / 2];

    // ---- Painting all rows, page by page, against a plain list of strings.
    freshModel(ds, group);
    ds.loadEntries(true);
    runUntil([&] { return loadedAndReady(ds); });
    // A finished load still checks every entry's files in the background,
    // holding each entry's lock a moment: painting waits until that is done.
    runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
    Paired plainRows, entryRows;
    {
        ShownTimeline shown;
        TimelineListView* list = shown.timeline->tableView();
        runUntil([&] { return shown.timeline->listModel()->rowCount() == ds.visibleEntries().size(); });
        const int rows = shown.timeline->listModel()->rowCount();
        PlainList plain(ds.visibleEntries(), list->size());
        const auto baseline = [&] { return paintPageByPage(&plain.view, rows); };
        entryRows = paired(options->runs, [&] { return paintPageByPage(list, rows); }, baseline);

        // The same screen with the plain row in place of the entry rows.
        QAbstractItemDelegate* entryDelegate = list->itemDelegate();
        list->viewport()->removeEventFilter(entryDelegate);
        TimelineRowDelegate plainRow;
        list->setItemDelegate(&plainRow);
        plainRows = paired(options->runs, [&] { return paintPageByPage(list, rows); }, baseline);
        list->setItemDelegate(entryDelegate);
        list->viewport()->installEventFilter(entryDelegate);
    }

    // ---- The rich variant, in a journal of its own.
    const QString richGroup = QStringLiteral("TimelineRich-%1").arg(options->count);
    if (const double seconds = ensureJournal(root, richGroup, options->count); seconds > 0)
        report("generated %d rich entries in %.1f s\n", options->count, seconds);
    const QString jpeg = scratch.path() + QStringLiteral("/photo.jpg");
    if (!writePhoto(jpeg)) return 1;
    freshModel(ds, richGroup);
    ds.loadEntries(true);
    runUntil([&] { return loadedAndReady(ds); });
    enrich(ds.entries(), jpeg);
    Paired cold, warm;
    qint64 growth = 0, cached = 0;
    auto& thumbnails = TimelineThumbnailCache::shared();
    {
        ShownTimeline shown;
        TimelineListView* list = shown.timeline->tableView();
        runUntil([&] { return shown.timeline->listModel()->rowCount() == ds.visibleEntries().size(); });
        const int rows = shown.timeline->listModel()->rowCount();
        PlainList plain(ds.visibleEntries(), list->size());
        const auto baseline = [&] { return paintPageByPage(&plain.view, rows); };

        // Memory freed before the passes (the plain journal's load) would otherwise
        // be handed back by the cache's first trim and count against the passes.
        malloc_trim(0);
        const qint64 before = residentBytes();
        cold = paired(
            options->runs,
            [&] {
                thumbnails.waitForLoads();
                QCoreApplication::processEvents();
                thumbnails.clear();
                return paintPageByPage(list, rows);
            },
            baseline);
        thumbnails.waitForLoads();
        QCoreApplication::processEvents();
        warm = paired(options->runs, [&] { return paintPageByPage(list, rows); }, baseline);
        thumbnails.waitForLoads();
        QCoreApplication::processEvents();
        malloc_trim(0);  // as the cache's own trim after the last batch, which may still be on its way
        growth = residentBytes() - before;
        cached = thumbnails.cachedBytes();
    }
    ds.unloadEntries();

    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    report("\n  listing (retrieveEntries)                 %9.1f ms\n", listing);
    report("  model load to \"Ready\", nobody watching   %9.1f ms\n", bareLoad);
    report("  first paint of the list with a row        %9.1f ms   %.2fx listing (goal <= 1.5: %s)\n", firstPaint,
           firstPaint / listing, verdict(firstPaint <= 1.5 * listing));
    report("  load to \"Ready\" with the timeline shown   %9.1f ms   %.2fx without (goal <= 1.15: %s)\n", shownLoad,
           shownLoad / bareLoad, verdict(shownLoad <= 1.15 * bareLoad));
    report("  painting all rows page by page            %9.2f ms per 1,000 rows with the plain row; QListView +"
           " QStringListModel %.2f ms; %.2fx (goal <= 1.5: %s)\n",
           plainRows.ms, plainRows.baselineMs, plainRows.ratio, verdict(plainRows.ratio <= 1.5));
    report("  the same with the entry rows              %9.2f ms per 1,000 rows; plain list %.2f ms; %.2fx\n",
           entryRows.ms, entryRows.baselineMs, entryRows.ratio);
    const double cap = double(TimelineThumbnailCache::kCapBytes);
    report("\n  rich rows, cold (thumbnails loading)      %9.2f ms per 1,000 rows; plain list %.2f ms; %.2fx"
           " (goal <= 6: %s)\n",
           cold.ms, cold.baselineMs, cold.ratio, verdict(cold.ratio <= 6));
    report("  rich rows, warm                           %9.2f ms per 1,000 rows; plain list %.2f ms; %.2fx"
           " (goal <= 4: %s)\n",
           warm.ms, warm.baselineMs, warm.ratio, verdict(warm.ratio <= 4));
    report("  pictures decoded on the GUI thread        %9d (goal 0: %s)\n", TimelineThumbnailCache::guiThreadDecodes(),
           verdict(TimelineThumbnailCache::guiThreadDecodes() == 0));
    report("  memory growth over the rich passes        %9.1f MB = %.2fx the %.0f MB thumbnail cap, %.1f MB cached"
           " (goal <= 1.25: %s)\n",
           double(growth) / 1048576.0, double(growth) / cap, cap / 1048576.0, double(cached) / 1048576.0,
           verdict(double(growth) <= 1.25 * cap));
    return 0;
}
