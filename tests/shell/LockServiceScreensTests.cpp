// The lock service's parts that need no keyring: the lock state, biometrics,
// the settings, closing the journal and the window toolbar.

#include "LockServiceTestSupport.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "platform/Biometrics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "shell/OpenJournalModel.h"
#include "support/LogMessages.h"

#include <QTest>
#include <QThread>
#include <QToolBar>

#include <thread>

namespace {

// SetUp has already locked the app, so the handler and the log snapshot start counting after that
// call. The sequence false, false, true repeats a value on purpose: the second false changes
// nothing, yet must still rebuild the menu and send its event, which gives three rebuilds, two
// false events and one true.
TEST_F(LockServiceTest, EverySetAppLockedRebuildsTheMenuAndSendsTheEvent) {
    int rebuilds = 0;
    delegate->setMenuRebuildHandler([&] { ++rebuilds; });
    const QStringList before = testsupport::logMessages();
    for (bool value : {false, false, true}) {
        VCManager::setAppLocked(value);
        EXPECT_EQ(VCManager::appLocked(), value);
        pumpEvents();
    }
    EXPECT_EQ(rebuilds, 3);
    const QStringList lines = testsupport::logMessages().mid(before.size());
    EXPECT_EQ(lines.count(QStringLiteral("Analytics: event app_lock (state = false)")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("Analytics: event app_lock (state = true)")), 1);
}

// No backend is registered here, so the request has to end at the availability callback. The
// completion must stay silent, the busy flag must not be left set, and the lock that SetUp put on
// must hold.
TEST_F(LockServiceTest, BiometricsUnavailableOnThisSystem) {
    // The outer optional tells a callback that never ran from one that ran and gave no name.
    std::optional<std::pair<bool, std::optional<QString>>> availability;
    bool completed = false;
    VCManager::authenticateWithBiometrics([&](bool available, const std::optional<QString>& name) {
        availability = std::pair{available, name};
    }, [&](bool, const std::optional<QString>&) { completed = true; });
    pumpEvents();
    ASSERT_TRUE(availability.has_value());
    EXPECT_FALSE(availability->first);
    EXPECT_FALSE(availability->second.has_value());
    EXPECT_FALSE(completed);
    EXPECT_FALSE(VCManager::biometricsInProgress());
    EXPECT_TRUE(VCManager::appLocked());
}

// Runs the lock service against a scripted prompt that replies from its own thread. The busy flag
// and the registered backend are reached through static calls and outlive a single test, so
// TearDown has to settle both.
class BiometricsTest : public LockServiceTest {
protected:
    void TearDown() override {
        // Let a running request finish its busy period before the next test.
        waitUntil([] { return !VCManager::biometricsInProgress(); }, 5000);
        // The backend is a pointer to this fixture's own member, so it has to be withdrawn before
        // the fixture is destroyed.
        Biometrics::registerBackend(nullptr);
        LockServiceTest::TearDown();
    }
    // Its destructor joins the reply threads, so set its fields before a request starts: evaluate
    // reads the outcome at the moment it is called.
    ScriptedBiometrics prompt;
};

// Both callbacks append to one list, so the list shows their order as well as their values. The
// completion records the lock state it sees, and "locked 0" there shows that the unlock came
// first.
TEST_F(BiometricsTest, ASuccessUnlocksOnTheMainThreadBeforeTheCompletion) {
    Biometrics::registerBackend(&prompt);
    QStringList events;
    VCManager::authenticateWithBiometrics(
        [&](bool available, const std::optional<QString>& name) {
            events << QStringLiteral("available %1 %2").arg(available).arg(name.value_or(QStringLiteral("-")));
        },
        [&](bool success, const std::optional<QString>& error) {
            // The scripted prompt replies on a thread of its own, so this holds only if the
            // service carries the reply over to the main thread.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            events << QStringLiteral("completion %1 locked %2 %3")
                          .arg(success)
                          .arg(VCManager::appLocked())
                          .arg(error.value_or(QStringLiteral("-")));
        });
    // No events have been pumped yet, so the availability answer must arrive inside the call
    // itself.
    EXPECT_EQ(events, QStringList{QStringLiteral("available 1 Fingerprint")});
    EXPECT_TRUE(VCManager::biometricsInProgress());

    // A second request while the first runs is turned away.
    std::optional<bool> second;
    VCManager::authenticateWithBiometrics([&](bool available, const std::optional<QString>&) { second = available; },
                                          {});
    // An untouched optional would not equal false, so this also shows that the refused caller did
    // get an answer, and got it at once.
    EXPECT_EQ(second, std::optional<bool>(false));

    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }, 5000));
    EXPECT_EQ(events[1], QStringLiteral("completion 1 locked 0 -"));
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("Biometrics unlock via Fingerprint triggered.")));
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("Authentication successful.")));

    // Still turned away shortly after the reply; free again about 2 s later.
    QTest::qWait(500);
    EXPECT_TRUE(VCManager::biometricsInProgress());
    EXPECT_TRUE(waitUntil([] { return !VCManager::biometricsInProgress(); }, 5000));
}

// The scripted refusal replies with false and "Wrong finger."; that text has to reach both the
// completion and the log, with the lock left on. The two requests also check the names given for a
// face prompt and for no biometry type.
TEST_F(BiometricsTest, AFailureReportsTheErrorAndStaysLocked) {
    prompt.succeed = false;
    prompt.type = Biometrics::BiometryType::faceID;
    Biometrics::registerBackend(&prompt);
    std::optional<QString> name;
    std::optional<std::pair<bool, std::optional<QString>>> result;
    VCManager::authenticateWithBiometrics([&](bool, const std::optional<QString>& method) { name = method; },
                                          [&](bool success, const std::optional<QString>& error) {
                                              result = std::pair{success, error};
                                          });
    EXPECT_EQ(name, std::optional<QString>(QStringLiteral("Face")));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5000));
    EXPECT_FALSE(result->first);
    EXPECT_EQ(result->second, std::optional<QString>(QStringLiteral("Wrong finger.")));
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("Wrong finger.")));

    // Without a biometry type the system would use a paired watch.
    ASSERT_TRUE(waitUntil([] { return !VCManager::biometricsInProgress(); }, 5000));
    prompt.type = Biometrics::BiometryType::none;
    VCManager::authenticateWithBiometrics([&](bool, const std::optional<QString>& method) { name = method; }, {});
    EXPECT_EQ(name, std::optional<QString>(QStringLiteral("Watch")));
}

class OpenSettingsTest : public LockServiceTest {
protected:
    void SetUp() override {
        LockServiceTest::SetUp();
        Storyboard::removeAll(QStringLiteral("MainV3"));
    }
    void TearDown() override {
        Storyboard::removeAll(QStringLiteral("MainV3"));
        LockServiceTest::TearDown();
    }
    void registerStandInSettings() {
        Storyboard::registerViewController(QStringLiteral("MainV3"), QStringLiteral("SettingsMainVC"),
                                           [] { return new NavigationController(new ViewController); });
    }
};

// Goes through three states in turn: locked, where nothing opens; unlocked, where the settings
// appear after a turn of the event loop; and settings already in the chain, where a second request
// adds nothing.
TEST_F(OpenSettingsTest, NothingWhileLockedOrWhenTheSettingsAreShown) {
    registerStandInSettings();
    VCManager::openSettings(QStringLiteral("Settings_SubmenuCell_About"));
    pumpEvents();
    EXPECT_EQ(launch->presentedViewController(), nullptr);

    VCManager::setAppLocked(false);
    VCManager::openSettings(std::nullopt);
    EXPECT_EQ(launch->presentedViewController(), nullptr);  // a turn later
    pumpEvents();
    ViewController* settings = launch->presentedViewController();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(VCManager::isSettingsNavigationController(settings));
    EXPECT_FALSE(VCManager::isSettingsNavigationController(launch));

    // A screen over the settings: the settings are still in the chain.
    auto* over = new ViewController;
    settings->present(over, false);
    pumpEvents();
    VCManager::openSettings(std::nullopt);
    pumpEvents();
    // A second settings screen would have been presented on the topmost controller, so that is
    // where its absence is checked.
    EXPECT_EQ(over->presentedViewController(), nullptr);
}

TEST_F(OpenSettingsTest, ARegisteredHomeOpensAtTheGivenCell) {
    registerStandInSettings();
    VCManager::setAppLocked(false);
    VCManager::openSettings(QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage"));
    pumpEvents();
    auto* settings = qobject_cast<NavigationController*>(launch->presentedViewController());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->storyboardIdentifier(), QStringLiteral("SettingsMainVC"));
    // The cell identifier travels as a dynamic property on the navigation controller's root, not
    // on the navigation controller itself. If it were never set, this would read as an empty
    // string.
    EXPECT_EQ(settings->viewControllers().first()->property("autoNavigateToIdentifier").toString(),
              QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage"));
}

TEST_F(OpenSettingsTest, WithoutTheSettingsScreensALogLineSaysSo) {
    // The program always registers them: their absence is a fault of the build, not the user's.
    VCManager::setAppLocked(false);
    VCManager::openSettings(std::nullopt);
    // Several turns are pumped so that a late alert or screen would have appeared before its
    // absence is checked.
    pumpEvents(6);
    EXPECT_TRUE(presentedAlerts().isEmpty());
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    EXPECT_TRUE(testsupport::logMessages().contains(
        QStringLiteral("Settings screens are missing from this build (\"SettingsMainVC\")")));
}

TEST_F(LockServiceTest, ClosingTheJournalUnloadsClearsAndHandsOverTheLaunchScreen) {
    int unloads = 0;
    OpenJournalModel::Hooks model;
    model.unloadEntries = [&] { ++unloads; };
    OpenJournalModel::install(model);
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Default"));
    // Makes sure the key really was written, as its absence after the close would otherwise prove
    // nothing.
    ASSERT_TRUE(UserDefaults::standard().contains(QStringLiteral("currentDiaryGroup")));
    LaunchScreen* handed = nullptr;
    VCManager::closeCurrentJournal([&](LaunchScreen& l) {
        handed = &l;
        l.showJournalPicker();
    });
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("currentDiaryGroup")));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), std::nullopt);
    EXPECT_EQ(handed, static_cast<LaunchScreen*>(launch));
    EXPECT_EQ(launch->pickers, 1);

    // With no launch screen set there is nothing to hand over, so the callback is skipped, but the
    // entries are still unloaded: the count goes from 1 to 2.
    VCManager::setLaunchViewController(nullptr);
    bool called = false;
    VCManager::closeCurrentJournal([&](LaunchScreen&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(unloads, 2);
    // The hook captures a local counter by reference, so it must be gone before the test returns.
    OpenJournalModel::uninstall();
}

// The toolbar shows only when the setting and the argument are both true; a setting that was never
// stored counts as off.
TEST_F(LockServiceTest, TheWindowToolbarShowsOnlyWithTheSettingAndTheArgument) {
    auto* toolbar = new QToolBar(window.get());
    toolbar->setObjectName(QStringLiteral("mainViewToolbar"));
    window->addToolBar(toolbar);
    const struct {
        std::optional<bool> setting;
        bool visible;
        bool shown;
    } cases[] = {{std::nullopt, true, false}, {false, true, false}, {true, true, true},
                 {true, false, false},        {false, false, false}};
    for (const auto& c : cases) {
        // Clears what the previous row stored, so that a row without a setting really runs with
        // none.
        SettingsV3::reset(SettingsV3::Key::prefersMacNativeToolbar);
        if (c.setting) SettingsV3::set(SettingsV3::Key::prefersMacNativeToolbar, *c.setting);
        // Starts from the opposite of the expected state, so a call that did nothing would fail.
        // In the row {true, true, true} the toolbar starts hidden and has to appear; in the others
        // it starts visible and has to go.
        toolbar->setVisible(!c.shown);
        VCManager::setTitleBarToolbarVisible(c.visible, launch);
        EXPECT_EQ(toolbar->isVisible(), c.shown) << c.setting.value_or(-1) << " " << c.visible;
    }
    VCManager::setTitleBarToolbarVisible(true, nullptr);  // no view: nothing
}

}  // namespace
