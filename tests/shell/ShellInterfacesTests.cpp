// The interfaces through which the shell reaches the subsystems built on it,
// and the application delegate's shared parts.

#include "core/ThemesV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/ViewController.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/VCManager.h"
#include "support/LogMessages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Exercises four ways into the shell that depend on something supplied from outside: two tables of
// hooks, a registered launch controller and the application delegate. The hook tests install
// lambdas that write into local variables, call through the static functions, and uninstall at the
// end because those locals die with the test. The launch screen and shared delegate tests turn on
// object lifetime: once a scope closes, the lookup must answer null. The delegate defers its menu
// rebuild, so its handler runs only when pumpEvents turns the event loop.
TEST(OpenJournalModelHooks, AnswerNoneAndDoNothingUntilInstalled) {
    // Hooks outlive the call that installed them, so this clears whatever an earlier test in the
    // same process left behind.
    OpenJournalModel::uninstall();
    EXPECT_FALSE(OpenJournalModel::isInstalled());
    EXPECT_EQ(OpenJournalModel::loadedGroup(), std::nullopt);
    EXPECT_EQ(OpenJournalModel::selectedIndex(), std::nullopt);
    EXPECT_FALSE(OpenJournalModel::isBusy());
    EXPECT_EQ(OpenJournalModel::createEntry(), std::nullopt);
    EXPECT_TRUE(OpenJournalModel::entries().isEmpty());
    bool loaded = false;
    // An unanswered load stays silent: the completion must not run, or a caller would take the
    // journal as loaded. Deletion below differs, as it must answer false.
    OpenJournalModel::loadEntries(true, [&] { loaded = true; });
    OpenJournalModel::unloadEntries();
    OpenJournalModel::selectEntry(0);
    // The optional tells three outcomes apart: unset if the callback never ran, false for a
    // refusal, true for a deletion.
    std::optional<bool> deleted;
    OpenJournalModel::deleteEntryWithConfirmation(0, [&](bool ok) { deleted = ok; });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(deleted, std::optional<bool>(false));
}

TEST(OpenJournalModelHooks, CallsReachTheInstalledModel) {
    // Records the acting calls in order. The hooks hold it by reference, so they must be gone
    // before it is.
    QStringList calls;
    // The hooks are matched by position, so these lambdas must keep the order in which the table
    // declares its members.
    OpenJournalModel::install({
        [] { return std::optional<QString>(QStringLiteral("Default")); },
        [] { return std::optional<qint64>(2); },
        [] { return true; },
        [&](bool force, std::function<void()> completion) {
            // The bool is written as a number, so a load without force is recorded as "load 0".
            calls << QStringLiteral("load %1").arg(force);
            // Calling an empty std::function throws, hence the check before a completion that may
            // be left out.
            if (completion) completion();
        },
        [&] { calls << QStringLiteral("unload"); },
        [] { return std::optional<qint64>(5); },
        [&](std::optional<qint64> index) { calls << QStringLiteral("select %1").arg(index.value_or(-1)); },
        [&](qint64 index, std::function<void(bool)> completion) {
            calls << QStringLiteral("delete %1").arg(index);
            // Answers before the hook returns, so the test can read the result without pumping
            // events.
            completion(true);
        },
        {},  // entries left out: answers an empty list
        {},  // nor a refresh after changes from outside
    });
    EXPECT_TRUE(OpenJournalModel::isInstalled());
    EXPECT_EQ(OpenJournalModel::loadedGroup(), std::optional<QString>(QStringLiteral("Default")));
    EXPECT_EQ(OpenJournalModel::selectedIndex(), std::optional<qint64>(2));
    EXPECT_TRUE(OpenJournalModel::isBusy());
    EXPECT_EQ(OpenJournalModel::createEntry(), std::optional<qint64>(5));
    // The hook for entries was left empty, so the call has to notice that and answer an empty list
    // instead of invoking it.
    EXPECT_TRUE(OpenJournalModel::entries().isEmpty());
    bool completed = false;
    OpenJournalModel::loadEntries(false, [&] { completed = true; });
    OpenJournalModel::unloadEntries();
    // No selection arrives as nullopt, which value_or(-1) turns into "select -1" in the record.
    OpenJournalModel::selectEntry(std::nullopt);
    bool deleted = false;
    OpenJournalModel::deleteEntryWithConfirmation(3, [&](bool ok) { deleted = ok; });
    EXPECT_TRUE(completed);
    EXPECT_TRUE(deleted);
    // Compares order as well as content. The hooks that answer a value, createEntry among them,
    // record nothing and so do not appear.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("load 0"), QStringLiteral("unload"), QStringLiteral("select -1"),
                                  QStringLiteral("delete 3")}));
    OpenJournalModel::uninstall();
    EXPECT_FALSE(OpenJournalModel::isBusy());
}

TEST(PasscodeScreenHooks, WithoutTheScreenNothingIsPresentedAndItIsLogged) {
    PasscodeScreen::uninstall();
    ViewController over;
    bool completed = false;
    // With no screen the completion is dropped, not called with false: no outcome has been
    // reached.
    PasscodeScreen::present(&over, PasscodeScreen::Mode::authentication, true, false, [&](bool) { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(over.presentedViewController(), nullptr);
    EXPECT_EQ(PasscodeScreen::visibleInstance(), nullptr);
    EXPECT_EQ(PasscodeScreen::mode(&over), std::nullopt);
    EXPECT_FALSE(PasscodeScreen::completionHandler(&over));
    PasscodeScreen::attemptBiometricUnlock(&over);
    // The list is searched for an entry equal to this whole text, not for a part of one.
    EXPECT_TRUE(testsupport::logMessages().contains(
        QStringLiteral("Passcode screen is not available; the diary stays locked.")));
}

TEST(PasscodeScreenHooks, CallsReachTheInstalledScreen) {
    // Two separate controllers let the checks tell the one presented over from the screen itself.
    ViewController over;
    ViewController screen;
    int biometricAttempts = 0;
    std::optional<bool> told;
    // Holds the completion taken out of present, so the test chooses when the screen finishes.
    PasscodeScreen::Completion kept;
    PasscodeScreen::install({
        [&](ViewController* on, PasscodeScreen::Mode mode, bool autoBiometrics, bool animated,
            PasscodeScreen::Completion completion) {
            EXPECT_EQ(on, &over);
            EXPECT_EQ(mode, PasscodeScreen::Mode::modification);
            EXPECT_TRUE(autoBiometrics);
            EXPECT_FALSE(animated);
            kept = std::move(completion);
        },
        [&] { return &screen; },
        [](ViewController*) { return PasscodeScreen::Mode::modification; },
        [&](ViewController*) { return kept; },
        [&](ViewController*) { ++biometricAttempts; },
    });
    PasscodeScreen::present(&over, PasscodeScreen::Mode::modification, true, false, [&](bool ok) { told = ok; });
    EXPECT_EQ(PasscodeScreen::visibleInstance(), &screen);
    EXPECT_EQ(PasscodeScreen::mode(&screen), std::optional(PasscodeScreen::Mode::modification));
    // The handler returned is the kept completion, so calling it with false runs the lambda given
    // to present and sets told to false.
    PasscodeScreen::completionHandler(&screen)(false);
    EXPECT_EQ(told, std::optional<bool>(false));
    PasscodeScreen::attemptBiometricUnlock(&screen);
    // The hook counts whatever it is given, so a count of 1 shows that the null screen was stopped
    // before reaching it.
    PasscodeScreen::attemptBiometricUnlock(nullptr);
    EXPECT_EQ(biometricAttempts, 1);
    PasscodeScreen::uninstall();
}

// Derives from both because VCManager takes a ViewController while LaunchScreen::registered
// answers the interface; one object has to serve as both.
class StandInLaunchScreen : public ViewController, public LaunchScreen {
public:
    bool firstLaunchComplete() const override { return true; }
    void prepareAndOpenJournal() override { ++opened; }
    void showJournalPicker() override {}
    void stopLoading() override {}
    int opened = 0;
};

TEST(LaunchScreenInterface, TheRegisteredLaunchScreenWhenItImplementsIt) {
    VCManager::setLaunchViewController(nullptr);
    EXPECT_EQ(LaunchScreen::registered(), nullptr);
    ViewController plain;
    VCManager::setLaunchViewController(&plain);
    // A controller is registered at this point, but it does not implement the interface, so the
    // answer is still null.
    EXPECT_EQ(LaunchScreen::registered(), nullptr);
    {
        StandInLaunchScreen launch;
        VCManager::setLaunchViewController(&launch);
        ASSERT_EQ(LaunchScreen::registered(), &launch);
        LaunchScreen::registered()->prepareAndOpenJournal();
        EXPECT_EQ(launch.opened, 1);
    }
    // Nobody cleared the registration before launch was destroyed; the lookup has to notice by
    // itself and not return a dangling pointer.
    EXPECT_EQ(LaunchScreen::registered(), nullptr);
}

TEST(AppDelegateShared, TheFirstInstanceUntilItIsGone) {
    EXPECT_EQ(AppDelegate::shared(), nullptr);
    {
        AppDelegate first;
        AppDelegate second;
        // A later instance does not take over from the one already shared.
        EXPECT_EQ(AppDelegate::shared(), &first);
    }
    EXPECT_EQ(AppDelegate::shared(), nullptr);
}

TEST(AppDelegateMenuRebuild, RequestsFromAnyThreadCoalesceIntoOneCall) {
    AppDelegate delegate;
    int rebuilds = 0;
    // A plain int is enough, since the handler is expected to run on this thread from the event
    // loop and not on the requesting threads.
    delegate.setMenuRebuildHandler([&] { ++rebuilds; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) delegate.setNeedsMenuRebuild();
        });
    // Joining first puts all 800 requests before the pump. With the one made below, 801 requests
    // must end in a single rebuild.
    for (auto& thread : threads) thread.join();
    delegate.setNeedsMenuRebuild();
    EXPECT_EQ(rebuilds, 0);  // never inside the request
    pumpEvents();
    EXPECT_EQ(rebuilds, 1);

    // The pending mark must be cleared once a rebuild has run, or this later request would be
    // swallowed by the finished one.
    delegate.setNeedsMenuRebuild();
    pumpEvents();
    EXPECT_EQ(rebuilds, 2);

    // With an empty handler a request must pass without a call, so the count stays at 2.
    delegate.setMenuRebuildHandler({});
    delegate.setNeedsMenuRebuild();
    pumpEvents();
    EXPECT_EQ(rebuilds, 2);
}

TEST(AppDelegatePendingEntry, TakeReturnsTheParkedRequestOnce) {
    AppDelegate delegate;
    EXPECT_FALSE(delegate.pendingNewEntryMetadata().has_value());
    delegate.setPendingNewEntryMetadata(QVariantMap{{QStringLiteral("mood"), QStringLiteral("🙂")}});
    // Reading leaves the request parked; only take removes it.
    ASSERT_TRUE(delegate.pendingNewEntryMetadata().has_value());
    const auto taken = delegate.takePendingNewEntryMetadata();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->value(QStringLiteral("mood")).toString(), QStringLiteral("🙂"));
    EXPECT_FALSE(delegate.takePendingNewEntryMetadata().has_value());
    // An empty request is still a request.
    delegate.setPendingNewEntryMetadata(QVariantMap());
    EXPECT_TRUE(delegate.takePendingNewEntryMetadata().has_value());
}

}  // namespace

namespace {

TEST(AppDelegateLaunchCompletion, TwiceLeavesOneHeartbeatAndTheReminderCategory) {
    AppDelegate delegate;
    EXPECT_FALSE(delegate.isHeartbeatRunning());
    EXPECT_TRUE(delegate.didFinishLaunching());
    ASSERT_TRUE(delegate.isHeartbeatRunning());
    // A QTimer gets a new id when it is started again, so an unchanged id after the second launch
    // shows that it kept running.
    const int timerId = delegate.heartbeatTimer().timerId();
    EXPECT_EQ(delegate.heartbeatTimer().interval(), 30000);
    EXPECT_TRUE(delegate.didFinishLaunching());
    EXPECT_EQ(delegate.heartbeatTimer().timerId(), timerId);  // not restarted, not doubled

    EXPECT_EQ(NotificationCenter::current().delegate(), &delegate);
    const QList<NotificationCategory> categories = NotificationCenter::current().notificationCategories();
    // Two launches must still leave one category: registering again replaces and does not add.
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories.first(),
              (NotificationCategory{QStringLiteral("ADD_ENTRY"),
                                    {NotificationAction{QStringLiteral("ADD_ENTRY_ACTION"),
                                                        QStringLiteral("Create New Entry"),
                                                        NotificationAction::Option::foreground}},
                                    {},
                                    NotificationCategory::Option::customDismissAction}));
    // Stopped before a beat is made by hand below, so only that call can account for the dark-mode
    // state.
    delegate.stopHeartbeat();
    EXPECT_FALSE(delegate.isHeartbeatRunning());

    // A beat applies the dark-mode decision once it runs outside safe mode.
    EXPECT_FALSE(delegate.darkModeState().has_value());
    delegate.updateAppActivityGivenActive();
    // Compared with the current decision instead of a fixed value, so the test holds on light and
    // dark systems alike.
    EXPECT_EQ(delegate.darkModeState(), std::optional<bool>(ThemesV3::shouldUseDarkMode()));
}

}  // namespace
