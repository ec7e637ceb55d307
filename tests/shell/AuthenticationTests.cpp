// When the lock service asks for the passcode, unlocks, or does nothing.
// These read the real passcode-hash item, hence the suite name.

#include "LockServiceTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "shell/PasscodeHash.h"
#include "support/LogMessages.h"

#include <QPointer>

namespace {

// A passcode screen stand-in: records what the lock service asks of it.
struct RecordingPasscodeScreen {
    // The arguments of one request to present the screen. The completion is kept so that a test
    // can call it later in the screen's place.
    struct Presentation {
        ViewController* over;
        PasscodeScreen::Mode mode;
        bool autoTriggerBiometrics;
        bool animated;
        PasscodeScreen::Completion completion;
    };
    // The hook only records a request and displays nothing, so after it the visible screen is
    // still none until showOver() puts one up.
    QList<Presentation> presentations;
    // Turns null by itself when the screen is deleted, so the hook for the visible screen does not
    // return a dangling pointer.
    QPointer<ViewController> shown;
    PasscodeScreen::Mode shownMode = PasscodeScreen::Mode::authentication;
    PasscodeScreen::Completion shownCompletion;
    int biometricAttempts = 0;

    // The order of the hooks is fixed by position: present, visible screen, its mode, its
    // completion, start biometrics. They capture this object, so they are usable only while it
    // lives.
    void install() {
        PasscodeScreen::install({
            [this](ViewController* over, PasscodeScreen::Mode mode, bool autoBiometrics, bool animated,
                   PasscodeScreen::Completion completion) {
                presentations.append({over, mode, autoBiometrics, animated, std::move(completion)});
            },
            [this]() -> ViewController* { return shown && shown->isAppeared() ? shown.data() : nullptr; },
            [this](ViewController*) { return shownMode; },
            [this](ViewController*) { return shownCompletion; },
            [this](ViewController*) { ++biometricAttempts; },
        });
    }
    // Puts a screen of the given mode on display over the screen, as the root
    // of a navigation stack, as the passcode screen comes.
    void showOver(ViewController* over, PasscodeScreen::Mode mode, PasscodeScreen::Completion completion) {
        auto* screen = new ViewController;
        auto* navigation = new NavigationController(screen);
        navigation->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        // Points at the root screen and not at the navigation controller around it, because the
        // root is what the hook reports as visible.
        shown = screen;
        shownMode = mode;
        shownCompletion = std::move(completion);
        // Presented without animation and followed by a round of events, so that the screen can
        // have appeared before the caller goes on; until then the hook reports none.
        over->present(navigation, false);
        pumpEvents();
    }
};

class LaunchAuthentication : public LockServiceTest {
protected:
    void SetUp() override {
        LockServiceTest::SetUp();
        KeychainService::savePasswordHash(std::nullopt);
    }
    void TearDown() override {
        KeychainService::savePasswordHash(std::nullopt);
        LockServiceTest::TearDown();
    }
    // Asks without animation, then pumps events so that later steps are done before the caller
    // checks.
    void authenticate(bool autoTriggerBiometrics = false) {
        VCManager::authenticateIfNeeded(autoTriggerBiometrics, false);
        pumpEvents(5);
    }
    RecordingPasscodeScreen passcode;
};

TEST_F(LaunchAuthentication, NothingHappensWithoutACompleteLaunchOrWhileUnlocked) {
    passcode.install();
    const struct {
        const char* name;
        // Breaks one condition per case, after the loop has restored all of them.
        std::function<void(StandInLaunch&)> arrange;
        bool lockedAfter;
    } cases[] = {
        {"no launch screen", [](auto&) { VCManager::setLaunchViewController(nullptr); }, true},
        {"first launch incomplete", [](StandInLaunch& l) { l.complete = false; }, true},
        {"unlocked", [](auto&) { VCManager::setAppLocked(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case changed: the first takes the launch screen away, the
        // second marks the launch incomplete, the third unlocks. Without this, a later case could
        // pass for an earlier one's reason.
        VCManager::setLaunchViewController(launch);
        launch->complete = true;
        VCManager::setAppLocked(true);
        c.arrange(*launch);
        authenticate();
        // In the last case the lock is already open through the arrangement; authentication must
        // merely leave it so.
        EXPECT_EQ(VCManager::appLocked(), c.lockedAfter);
        EXPECT_EQ(launch->sequences, 0);
        EXPECT_TRUE(passcode.presentations.isEmpty());
        EXPECT_EQ(launch->presentedViewController(), nullptr);
    }
}

TEST_F(LaunchAuthentication, NoPasscodeUnlocksAndRunsTheSequenceOnlyOverTheLaunchScreen) {
    // No hash is stored, so this unlocks at once and starts the sequence, as the launch screen is
    // in front.
    authenticate();
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 1);

    // Locks again and covers the launch screen. The second call still unlocks, but the count stays
    // at 1 because another screen is in front.
    VCManager::setAppLocked(true);
    auto* other = new ViewController;
    other->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    launch->present(other, false);
    pumpEvents();
    authenticate();
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 1);
}

TEST_F(LaunchAuthentication, APasscodeChangeInProgressGivesWayToAuthentication) {
    passcode.install();
    // Starts empty to tell a completion that was not called from one called with false.
    std::optional<bool> toldCaller;
    passcode.showOver(launch, PasscodeScreen::Mode::modification, [&](bool ok) { toldCaller = ok; });
    // Makes sure the change is really seen as visible; otherwise the test would show no more than
    // a plain unlock.
    ASSERT_NE(PasscodeScreen::visibleInstance(), nullptr);

    authenticate();
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    EXPECT_EQ(toldCaller, std::optional<bool>(false));
    // Then authentication proper: no passcode, so unlocked over the launch screen.
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 1);
}

TEST_F(LaunchAuthentication, APasscodeShowsTheScreenWhoseCompletionOpensTheJournal) {
    ASSERT_TRUE(VCManager::storePasswordHash(passcodeHash(QStringLiteral("2468"))));
    passcode.install();
    // Calls the manager directly because the helper passes false for the animation, and both flags
    // must be seen to arrive.
    VCManager::authenticateIfNeeded(true, true);
    pumpEvents();
    ASSERT_EQ(passcode.presentations.size(), 1);
    // This refers into the list, so nothing may be appended while it is in use.
    const auto& shown = passcode.presentations.first();
    EXPECT_EQ(shown.over, launch);
    EXPECT_EQ(shown.mode, PasscodeScreen::Mode::authentication);
    EXPECT_TRUE(shown.autoTriggerBiometrics);
    EXPECT_TRUE(shown.animated);
    // Asking for the passcode does not unlock by itself, and the sequence waits for the
    // completion.
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 0);
    // The sequence starts even though the completion is given false.
    shown.completion(false);
    EXPECT_EQ(launch->sequences, 1);

    // An authentication screen already shown is asked for biometrics, not stacked.
    passcode.showOver(launch, PasscodeScreen::Mode::authentication, {});
    // Without the request for biometrics, the visible screen is left alone; with it, one attempt
    // is counted. In neither case is a second screen presented.
    authenticate(false);
    EXPECT_EQ(passcode.biometricAttempts, 0);
    authenticate(true);
    EXPECT_EQ(passcode.biometricAttempts, 1);
    EXPECT_EQ(passcode.presentations.size(), 1);
}

TEST_F(LaunchAuthentication, WithoutThePasscodeScreenAPasscodeKeepsTheDiaryLocked) {
    ASSERT_TRUE(VCManager::storePasswordHash(passcodeHash(QStringLiteral("2468"))));
    // The hooks were not installed here, so the stored passcode cannot be asked for. The lock must
    // hold and the reason goes to the log.
    authenticate();
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_EQ(launch->sequences, 0);
    EXPECT_TRUE(testsupport::logMessages().contains(
        QStringLiteral("Passcode screen is not available; the diary stays locked.")));
}

}  // namespace
