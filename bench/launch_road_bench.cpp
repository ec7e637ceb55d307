// The launch road: opening a 10,000-entry journal through the launch screen,
// from prepareAndOpenJournal() to the split view's viewDidAppear, as a
// multiple of the open-journal model's own load of the same journal; and the
// start from the application delegate to the launch screen's first paint, as
// a multiple of showing a bare window.
//
// Usage: launch_road_bench [--count 10000] [--runs 5]
// The journal is generated into a private temporary folder, removed at the end.
// Offscreen unless QT_QPA_PLATFORM names another platform.
#include "BenchSupport.h"

#include "shell/StandInJournalModel.h"

#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchViewControllerV3.h"
#include "shell/ui/MainSplitViewControllerV3.h"
#include "shell/ui/SceneDelegate.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"

#include <QApplication>
#include <QEvent>

using namespace bench;

namespace {

// Ends a wait when a screen appears or paints.
QEventLoop* waiting = nullptr;
void stopWaiting() {
    if (waiting) waiting->quit();
}

class TimedSplitView : public MainSplitViewControllerV3 {
protected:
    void viewDidAppear(bool animated) override {
        MainSplitViewControllerV3::viewDidAppear(animated);
        stopWaiting();
    }
};

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) stopWaiting();
        return QObject::eventFilter(watched, event);
    }
};

void waitHere() {
    QEventLoop loop;
    waiting = &loop;
    loop.exec();
    waiting = nullptr;
}

void closeJournal(LaunchViewControllerV3* launch) {
    QEventLoop loop;
    bool done = !launch->presentedViewController();
    if (!done) launch->dismiss(false, [&] {
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
    VCManager::closeCurrentJournal({});
    EntryV3::resetCaches();
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argumentList(argc, argv), 5);
    if (!options) {
        std::fprintf(stderr, "usage: launch_road_bench [--count N] [--runs N]\n");
        return 2;
    }
    QTemporaryDir scratch;
    if (!prepareRoot(scratch, QString())) return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Penmoor"));
    routeLibraryOutputAway();

    const QString root = EntryV3::localRootURL();
    const QString group = QStringLiteral("Bench");
    report("generating %d entries...\n", options->count);
    ensureJournal(root, group, options->count);

    VCManager::registerServices();
    ShellStoryboard::registerScreens();
    Storyboard::registerViewController(ShellStoryboard::name, ShellStoryboard::splitIdentifier,
                                       [] { return new TimedSplitView; });
    for (const QString& id : {ShellStoryboard::timelineIdentifier, ShellStoryboard::scrollPagerIdentifier})
        Storyboard::registerViewController(ShellStoryboard::name, id, [] { return new ViewController; });
    StandInJournalModel model;
    // No keyring here: the bench runs unlocked.
    VCManager::setAppLocked(false);

    // Start-up: application delegate to the launch screen's first paint.
    FirstPaint firstPaint;
    const double bareWindow = median(options->runs, nullptr, [&] {
        Window window;
        auto* root = new ViewController;
        root->installEventFilter(&firstPaint);
        window.setRootViewController(root);
        window.show();
        waitHere();
    });
    const double startUp = median(options->runs, nullptr, [&] {
        AppDelegate delegate;
        delegate.willFinishLaunching();
        SceneDelegate scene;
        Window* window = scene.connectScene();
        window->rootViewController()->installEventFilter(&firstPaint);
        window->show();
        delegate.didFinishLaunching();
        waitHere();
    });

    // The launch road against the model's own load.
    AppDelegate delegate;
    SceneDelegate scene;
    Window* window = scene.connectScene();
    auto* launch = qobject_cast<LaunchViewControllerV3*>(window->rootViewController());
    window->show();
    QEventLoop settle;
    while (!launch->presentedViewController()) settle.processEvents(QEventLoop::AllEvents, 50);

    const double modelLoad = median(options->runs, [&] { closeJournal(launch); EntryV3::setCurrentDiaryGroup(group); }, [&] {
        OpenJournalModel::loadEntries(false, [] { stopWaiting(); });
        waitHere();
    });
    const double road = median(options->runs, [&] { closeJournal(launch); }, [&] {
        launch->prepareAndOpenJournal();
        waitHere();
    });

    report("\n%d entries, median of %d runs\n", options->count, options->runs);
    report("model loadEntries:                       %8.1f ms\n", modelLoad);
    report("prepareAndOpenJournal -> split appeared: %8.1f ms  = %.2fx (goal <= 1.1x)\n", road, road / modelLoad);
    report("bare window first paint:                 %8.1f ms\n", bareWindow);
    report("app delegate -> launch first paint:      %8.1f ms  = %.2fx (goal <= 3x)\n", startUp, startUp / bareWindow);
    return 0;
}
