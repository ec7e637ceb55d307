// Opening the attachment pager on an entry of 40 images against an entry of
// one image: the time until the first image shows and the web views alive.
// Viewers are made as their pages are shown, so both should cost about the
// same and keep one web view.

#include "entrypages/ui/EntryAttachmentPageViewController.h"
#include "entrypages/ui/FileWebViewViewController.h"
#include "entrystore/EntryV3.h"
#include "platform/Paths.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "core/ui/MyNavigationController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// An odd count leaves a true middle value: of seven sorted timings median() takes index 3. The
// warm-up opening in main() is not among them.
constexpr int kRuns = 7;

// The seed turns the gradient's two hues, and the modulo keeps them in the 0 to 359 that fromHsv
// accepts. Seed 39 gives 351 and 897 % 360 = 177. Over seeds 0 to 39 the first hue steps by 9 and
// never repeats, so no two pictures are alike.
void makeImage(const QString& path, int seed) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv(seed * 9 % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 23 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    // Painting has to be finished before the pixels are read for saving.
    painter.end();
    image.save(path, "JPEG", 85);
}

// Needs photo-0.jpg up to photo-(images - 1).jpg in the pictures folder. main() writes 40 of them,
// so 40 is the largest count to ask for.
EntryV3::Ptr makeEntry(const QString& root, const QString& pictures, int images) {
    EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Bench"), root);
    for (int i = 0; i < images; ++i) entry->saveAttachment(pictures + QStringLiteral("/photo-%1.jpg").arg(i));
    return entry;
}

// The condition is tested before the clock, so one that already holds returns true without running
// any events, and one that comes true in the last round still counts. The limit is looked at only
// between rounds: a slow event handler can stretch the wait beyond it.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A negative ms means that the image did not show in time. The web views are those added by this
// opening, not all that the process has.
struct Opening {
    double ms = 0;
    int webViews = 0;
};

// Presents the pager on the entry's first attachment and waits for it to show.
Opening open(Window& window, const EntryV3& entry) {
    // Every run copies its image afresh, as on a first view.
    const QString temporary = Paths::temporaryDirectory();
    for (const QString& name : QDir(temporary).entryList({QStringLiteral("IV-*")}, QDir::Files))
        QFile::remove(temporary + QLatin1Char('/') + name);
    // Views already alive are not charged to this opening. The same number is what the wait after
    // the dismissal has to get back to.
    const int before = FileWebViewViewController::liveWebViewCount();

    // Started after the old copies are removed but before the pager is built, so the time covers
    // construction, preparation and presentation.
    QElapsedTimer timer;
    timer.start();
    auto* pager = new EntryAttachmentPageViewController;
    auto* navigation = new MyNavigationController(pager);
    navigation->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    EntryAttachmentPageViewController::prepare(navigation, entry, 0);
    window.rootViewController()->present(navigation, false);
    // A pager without pages, or one whose first page is another kind of controller, counts as not
    // shown yet and the wait goes on.
    const bool shown = waitFor([pager] {
        const QList<ViewController*> pages = pager->viewControllers();
        auto* viewer = pages.isEmpty() ? nullptr : qobject_cast<FileWebViewViewController*>(pages.first());
        return viewer && viewer->state() == FileWebViewViewController::State::Shown;
    });
    Opening result;
    result.ms = shown ? timer.nsecsElapsed() / 1e6 : -1;
    // Counted before the dismissal, while the pager still holds its viewers.
    result.webViews = FileWebViewViewController::liveWebViewCount() - before;
    window.rootViewController()->dismiss(false);
    // Lets the event loop run until this opening's web views are gone, so that the next opening
    // starts from the same count. It gives up after 5 s and the run goes on.
    waitFor([before] { return FileWebViewViewController::liveWebViewCount() == before; }, 5000);
    return result;
}

// Takes a copy, so the caller's timings keep their order. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Declared first and so destroyed last: the folder is removed only after the window and the
    // application are gone.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    // Settings, log, copies and journals of the run stay in the scratch folder.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(scratch.path() + QLatin1Char('/') + QString::fromLatin1(name)));
    // This and the next setting are only defaults, and a value from the caller's environment wins.
    // They have to be in place before the application object and the web engine read them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Chromium refuses to start as root while its sandbox is on.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine needs shared contexts, and the attribute has effect only when set before the
    // application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    const QString pictures = scratch.path() + QStringLiteral("/pictures");
    QDir().mkpath(pictures);
    for (int i = 0; i < 40; ++i) makeImage(pictures + QStringLiteral("/photo-%1.jpg").arg(i), i);
    const QString root = scratch.path() + QStringLiteral("/root");
    const EntryV3::Ptr one = makeEntry(root, pictures, 1);
    const EntryV3::Ptr forty = makeEntry(root, pictures, 40);

    Window window;
    window.setRootViewController(new ViewController);
    window.resize(1200, 800);
    window.show();
    // The web engine starts once per process; that start belongs to neither entry.
    open(window, *one);

    std::vector<double> oneMs, fortyMs;
    int oneViews = 0, fortyViews = 0;
    // The two entries take turns within a run, so a machine that slows down over time weighs on
    // both medians alike.
    for (int run = 0; run < kRuns; ++run) {
        const Opening a = open(window, *one);
        const Opening b = open(window, *forty);
        if (a.ms < 0 || b.ms < 0) {
            std::fprintf(stderr, "An attachment did not show within 30 s.\n");
            return 1;
        }
        oneMs.push_back(a.ms);
        fortyMs.push_back(b.ms);
        // The highest count is kept rather than the median, so a single run with an extra web view
        // shows in the report and misses the goal.
        oneViews = std::max(oneViews, a.webViews);
        fortyViews = std::max(fortyViews, b.webViews);
    }
    const double baseline = median(oneMs);
    const double measured = median(fortyMs);
    std::printf("attachment pager, first image shown (median of %d, 1600x1200 JPEG):\n", kRuns);
    std::printf("  entry of  1 image : %7.1f ms, %d web view(s) alive\n", baseline, oneViews);
    std::printf("  entry of 40 images: %7.1f ms, %d web view(s) alive  = %.2fx\n", measured, fortyViews,
                measured / baseline);
    // With a baseline of 100 ms, 130 ms still meets the goal and 140 ms does not. The count must
    // be exactly one.
    const bool met = measured / baseline <= 1.3 && fortyViews == 1;
    std::printf("goal (<= 1.3x and one web view): %s\n", met ? "met" : "NOT met");
    // A missed goal is only printed. The exit code is 1 just for a missing scratch folder or an
    // image that did not show.
    return 0;
}
