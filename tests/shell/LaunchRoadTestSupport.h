#pragma once

// The main window as main() makes it, over real journal folders: the shell's
// screens registered, stand-ins for the screens other subsystems register,
// the open-journal model over the entry store, a clean store and keyring.

#include "StandInJournalModel.h"
#include "core/KeychainService.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/ShellServices.h"
#include "entrystore/EntryV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/AppLifecycleMonitor.h"
#include "shell/ui/LaunchViewControllerV3.h"
#include "shell/ui/MainSplitViewControllerV3.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/SceneDelegate.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"
#include "support/LogMessages.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// A screen another subsystem will provide: a label with its name.
class StandInScreen : public ViewController {
public:
    explicit StandInScreen(const QString& text) {
        setObjectName(text);
        setTitle(text);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    int appearances = 0;
    int disappearances = 0;

protected:
    void viewDidAppear(bool) override { ++appearances; }
    void viewDidDisappear(bool) override { ++disappearances; }
};

// The stack has no parent yet; whoever asks the registry for the screen has to take it over.
inline ViewController* standInStack(const QString& text) { return new NavigationController(new StandInScreen(text)); }

class LaunchRoadFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        UserDefaults::standard().removeAll();
        EntryV3::setCurrentDiaryGroup(std::nullopt);
        // Deletes every journal under the local root, so the fixture must only run where that root
        // belongs to the tests.
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        KeychainService::savePasswordHash(std::nullopt);
        PasscodeScreen::uninstall();
        VCManager::registerServices();
        // The registry outlives a test, and some tests empty it or fill it differently, so it is
        // built anew each time.
        Storyboard::removeAll(ShellStoryboard::name);
        ShellStoryboard::registerScreens();
        registerStandIns();
        model = std::make_unique<StandInJournalModel>();
        delegate = makeDelegate();
        // Tests begin locked, so a later check that the lock is off shows that the launch road
        // released it.
        VCManager::setAppLocked(true);
    }
    // The window goes first, then the delegate and the model it worked with, the reverse of their
    // making. Global registrations follow.
    void TearDown() override {
        scene.reset();
        delegate.reset();
        model.reset();
        VCManager::setLaunchViewController(nullptr);
        PasscodeScreen::uninstall();
        KeychainService::savePasswordHash(std::nullopt);
        Storyboard::removeAll(ShellStoryboard::name);
        ShellServices::uninstall();
        // Lets events still queued by the closed window run before the journal state is reset, and
        // not in the middle of the next test.
        pumpEvents();
        EntryV3::resetProcessState();
    }

    // Called from SetUp() and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual std::unique_ptr<AppDelegate> makeDelegate() { return std::make_unique<AppDelegate>(); }

    virtual void registerStandIns() {
        Storyboard::registerViewController(ShellStoryboard::name, ShellStoryboard::timelineIdentifier,
                                           [] { return standInStack(QStringLiteral("Timeline")); });
        Storyboard::registerViewController(ShellStoryboard::name, ShellStoryboard::journalPickerIdentifier,
                                           [] { return standInStack(QStringLiteral("Journals")); });
        // The factories run long after this loop has ended, so each keeps its own copy of the
        // identifier.
        for (const QString& pager : {ShellStoryboard::scrollPagerIdentifier, ShellStoryboard::pageCurlPagerIdentifier})
            Storyboard::registerViewController(ShellStoryboard::name, pager, [pager] { return standInStack(pager); });
    }

    // The window as main() shows it; the launch screen starts its road.
    void startWindow(QSize size = QSize(1000, 700)) {
        scene = std::make_unique<SceneDelegate>();
        window = scene->connectScene();
        launch = qobject_cast<LaunchViewControllerV3*>(window->rootViewController());
        ASSERT_NE(launch, nullptr);
        // Must come before show(), since showing the window starts the road that reads the clock.
        if (clock) launch->setClock(clock);
        window->resize(size);
        window->show();
        pumpEvents();
    }

    // The identifier of the screen the launch screen presents, empty for none.
    QString presentedIdentifier() const {
        // Before startWindow() launch is null, which reads as nothing presented.
        ViewController* presented = launch ? launch->presentedViewController() : nullptr;
        return presented ? presented->storyboardIdentifier() : QString();
    }
    bool waitForPresented(const QString& identifier, int timeoutMs = 10000) {
        return waitUntil([&] { return presentedIdentifier() == identifier; }, timeoutMs);
    }
    // The launch screen shows its open button only while it waits for the user, so the button's
    // visibility serves as the idle signal. Needs a window from startWindow().
    bool waitUntilIdle(int timeoutMs = 10000) {
        return waitUntil([&] { return launch->openButton()->isVisible(); }, timeoutMs);
    }

    static void makeJournals(const QStringList& names) {
        for (const QString& name : names) EntryV3::newEntry(name);
    }

    // The launch screen's clock, when a test sets one before startWindow().
    std::function<double()> clock;
    std::unique_ptr<StandInJournalModel> model;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<SceneDelegate> scene;
    // Both pointers are set by startWindow() and not deleted here; after scene.reset() they must
    // not be used until the next startWindow().
    Window* window = nullptr;
    LaunchViewControllerV3* launch = nullptr;
};
