// The attachment strip of an entry page over four 50 MB PNGs and twenty
// 12-megapixel JPEGs: (a) the time until every visible thumbnail shows,
// against making the same thumbnails one after the other on one thread, and
// (b) the longest gap of a 1 ms main-thread timer meanwhile, against the same
// wait over an empty strip.

#include "BenchSupport.h"
#include "core/ImageUtilities.h"
#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"
#include "entrypages/ui/EntryAttachmentStripView.h"
#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPagesStoryboard.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Odd, so median() takes the true middle: index 2 of five sorted timings.
constexpr int kRuns = 5;

// Noise does not compress: a 4096x4096 PNG of it is about 50 MB.
void makePng(const QString& path, int seed) {
    // Three bytes a pixel make 4096 * 4096 * 3 = 50,331,648 bytes, which noise keeps nearly whole
    // in the file.
    QImage image(4096, 4096, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        // QImage aligns its scan lines to 32 bits, which is what allows writing them as quint32. A
        // line has 12288 bytes, so 3072 values fill it with no rest.
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        random.fillRange(line, image.bytesPerLine() / 4);
    }
    // PNG is lossless: the quality number affects the compression effort, not the pixels.
    image.save(path, "PNG", 50);
}

// The gradient alone would shrink to a very small file. The 4000 coloured squares scattered over
// it give the decoder detail to work through, and those that start near the right or bottom edge
// are clipped.
void makeJpeg(const QString& path, int seed) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor::fromHsv(seed * 17 % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 41 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(seed);
    for (int i = 0; i < 4000; ++i)
        painter.fillRect(random.bounded(4000), random.bounded(3000), 40, 40, QColor::fromRgb(random.generate()));
    painter.end();
    image.save(path, "JPEG", 90);
}

// Sorts its own copy, since main() asks for the median of the same list several times. The list
// must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    bench::usePrivateFolders(scratch.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // From here on plain stdout goes to /dev/null, so results have to be printed through
    // bench::report, which writes to the kept descriptor.
    bench::routeLibraryOutputAway();
    EntryPagesStoryboard::registerScreens();

    const QString pictures = scratch.path() + QStringLiteral("/pictures");
    QDir().mkpath(pictures);
    bench::report("Making 4 PNGs of 50 MB and 20 JPEGs of 12 MP...\n");
    EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Bench"), scratch.path() + QStringLiteral("/root"));
    // Indices 0 to 3 become large-0.png to large-3.png and 4 to 23 become photo-4.jpg to
    // photo-23.jpg. The index is also the seed, so the files differ.
    for (int i = 0; i < 24; ++i) {
        const QString path = pictures + (i < 4 ? QStringLiteral("/large-%1.png") : QStringLiteral("/photo-%1.jpg")).arg(i);
        if (i < 4)
            makePng(path, i);
        else
            makeJpeg(path, i);
        entry->saveAttachment(path);
    }
    entry->save(false, true);
    bench::report("PNG size: %.1f MB\n", QFileInfo(pictures + QStringLiteral("/large-0.png")).size() / 1e6);

    Window window;
    // A fixed size keeps the number of visible thumbnails, and with it the work measured,
    // comparable between runs of the program.
    window.resize(1400, 900);
    auto* page = new EntryContentViewControllerV3;
    page->refEntry = entry;
    window.setRootViewController(page);
    window.show();
    QCoreApplication::processEvents();
    EntryAttachmentStripView* strip = page->attachmentsCollectionView();

    // Collected anew on each call, because cells are reset and bound again during the runs. Cells
    // that are not loaded are left out.
    auto boundCells = [strip] {
        std::vector<EntryAttachmentImageCollectionViewCell*> cells;
        for (int i = 0; i < strip->attachmentCount(); ++i)
            if (strip->imageCell(i)->loaded()) cells.push_back(strip->imageCell(i));
        return cells;
    };
    // With no loaded cell this is true at once, so a wait on it covers only the cells that are
    // bound when it checks.
    auto allShown = [&] {
        for (EntryAttachmentImageCollectionViewCell* cell : boundCells())
            if (cell->display() != EntryAttachmentImageCollectionViewCell::Display::shown) return false;
        return true;
    };
    bench::runWatchingGaps(allShown);  // warms the page cache
    // Listed once after the first wait and used as the baseline's work in each run, so both sides
    // make thumbnails of the same files.
    QStringList visible;
    for (EntryAttachmentImageCollectionViewCell* cell : boundCells()) visible << *entry->getUrlForAttachment(*cell->filename());
    bench::report("Visible thumbnails: %lld of %d\n", static_cast<long long>(visible.size()), strip->attachmentCount());

    std::vector<double> stripMs, baselineMs, gapMs, idleGapMs;
    for (int run = 0; run < kRuns; ++run) {
        // Resetting the cells makes the strip load again in this run. Pending events are handled
        // before the baseline's clock starts, so they do not count in it.
        strip->resetAllCells();
        QCoreApplication::processEvents();
        QElapsedTimer baseline;
        baseline.start();
        // The thumbnails are thrown away, as only the time matters. The loop blocks the main
        // thread, and the strip is bound only after it.
        for (const QString& path : visible) ImageUtilities::thumbnailOfFile(path);
        baselineMs.push_back(baseline.nsecsElapsed() / 1e6);

        strip->bindVisibleCells();
        // The watch starts its own clock, so the strip's time runs from the return of the bind
        // call until the condition holds.
        const bench::Watch loading = bench::runWatchingGaps(allShown);
        stripMs.push_back(loading.elapsedMs);
        gapMs.push_back(loading.longestGapMs);

        // The same wait with nothing to load.
        QElapsedTimer idle;
        idle.start();
        // The idle wait lasts as long as the loading did, because a longer wait has more chances
        // of meeting a long gap by accident.
        const double span = loading.elapsedMs;
        idleGapMs.push_back(bench::runWatchingGaps([&] { return idle.nsecsElapsed() / 1e6 >= span; }).longestGapMs);
    }
    // Below 1 the strip beats the single-threaded loop. 240 ms against 200 ms gives 1.2, just
    // within the goal.
    const double a = median(stripMs) / median(baselineMs);
    // The idle gap counts as at least 1 ms, the timer's own interval. A gap of 1.8 ms over an idle
    // 0.5 ms thus gives 1.8, not 3.6.
    const double b = median(gapMs) / std::max(median(idleGapMs), 1.0);
    bench::report("(a) strip until every visible thumbnail shows: %.1f ms; thumbnailOfFile in a loop: %.1f ms; ratio %.2f (goal <= 1.2)\n",
                  median(stripMs), median(baselineMs), a);
    bench::report("(b) longest 1 ms timer gap: %.2f ms while loading, %.2f ms over an empty wait; ratio %.2f (goal <= 2 and under 16 ms)\n",
                  median(gapMs), median(idleGapMs), b);
    // Goal (b) has two limits. 10 ms against an idle 6 ms passes both, while 18 ms against 10 ms
    // is within twice the idle gap but not under 16 ms.
    bench::report("Goals: (a) %s, (b) %s\n", a <= 1.2 ? "met" : "NOT met",
                  median(gapMs) <= 2 * std::max(median(idleGapMs), 1.0) && median(gapMs) < 16 ? "met" : "NOT met");
    // The exit code is 0 whether or not the goals are met, so a script has to read the printed
    // lines.
    return 0;
}
