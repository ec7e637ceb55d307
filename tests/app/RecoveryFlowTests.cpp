// Recovery mode, end to end: a forgotten passcode reset from the locked
// passcode screen after the account password (real PAM with a private
// service that checks a fixture password), and recovery mode offered after a
// crash, in safe mode, leading back onto the launch road.

#include "AppFlowSupport.h"
#include "passcode/PasscodeAttempts.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "passcode/ui/RecoveryViewController.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/PamTestService.h"
#include "platform/ui/DeviceOwnerPasswordDialog.h"
#include "shell/PasscodeHash.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"

#include <QLineEdit>
#include <QPushButton>
#include <QThread>

namespace {

using namespace appflow;

// The PAM service under this name accepts the password below, and the tests type that same
// constant into the password dialog. Keep using the constant in both places, since a literal in
// either could drift and make the dialog refuse a right password.
const QByteArray kRecoveryPamService = "penmoor-recovery-flow";
const QString kRecoveryFixturePassword = QStringLiteral("correct horse 7");

// Both setup steps act on process-wide state rather than on the fixture object, so SetUp and
// TearDown must stay a pair. The two screen checks are static so that waitUntil can take them by
// name and lambdas can call them without capturing the fixture.
class RecoveryFlowTest : public AppFlow {
protected:
    void SetUp() override {
        AppFlow::SetUp();
        testsupport::installPamTestService(kRecoveryPamService, kRecoveryFixturePassword);
        DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(true);
    }
    // Passing nullopt clears the PAM configuration and the override, which would otherwise outlive
    // this fixture and reach later tests in the same process.
    void TearDown() override {
        AppFlow::TearDown();
        DeviceOwnerAuthentication::setPamConfigurationForTesting(std::nullopt, std::nullopt);
        DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(std::nullopt);
    }
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    static bool recoveryShows() { return !visibleWidgets<RecoveryViewController>().isEmpty(); }
    // Turns each digit into its key by offset: '7' minus '0' is 7, and Qt::Key_0 + 7 is Qt::Key_7.
    // Only the characters 0 to 9 map to the right keys. Return submits the code, and the helper
    // does not judge the outcome, so callers check for themselves whether the screen closed.
    void enterCode(const QString& digits) {
        for (const QChar digit : digits) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
        pumpEvents(4);
    }
};

TEST_F(RecoveryFlowTest, ForgottenPasscodeIsResetAfterTheAccountPassword) {
    // The entry is written by a separate run, so the start below finds a diary that already
    // exists.
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteAnEntry")));
    // The hash goes straight into the keychain and has to be there before start(), because the
    // first screen expected is the one asking for this passcode.
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));

    PenmoorProgram::describeApplication();
    start();
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen at start";
    click(QStringLiteral("Recovery Mode"));
    ASSERT_TRUE(waitUntil(recoveryShows)) << "recovery mode did not open";
    ASSERT_NE(waitForVisible(QStringLiteral("Reset Passcode...")), nullptr);
    EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("Disabled"))) << "safe mode should be off";
    // Checking for absence without waiting is sound here only because the Reset Passcode row has
    // already appeared, so the list is up.
    EXPECT_EQ(visibleNamed(QStringLiteral("Browse App Files...")), nullptr) << "developer row without developer mode";
    screenshots(QStringLiteral("recovery-mode"));

    // From the keyboard: the first row has the focus, Return chooses it.
    activateFront();
    // Return goes to whichever widget has the focus, so the test waits until that is the reset
    // row. Without the wait, the key could arrive too early and choose nothing.
    ASSERT_TRUE(waitUntil([] {
        QWidget* focus = QApplication::focusWidget();
        return focus && accessibleName(focus) == QStringLiteral("Reset Passcode...");
    })) << "the first row has no keyboard focus";
    press(QKeySequence(Qt::Key_Return));
    // The field is found by its label, which includes the account's name, so the expected text is
    // built from currentUserName() and fits whoever runs the tests.
    auto* password = waitForVisible<QLineEdit>(QStringLiteral("Password for ") +
                                                   DeviceOwnerAuthentication::currentUserName(),
                                               20000);
    ASSERT_NE(password, nullptr) << "no password dialog";
    EXPECT_FALSE(anyVisibleTextContains(QStringLiteral("Loading "))) << "the owner check needs no diary data";
    screenshots(QStringLiteral("recovery-password-dialog"));
    activateFront();
    ASSERT_TRUE(waitUntil([password] { return password->hasFocus(); }));
    type(kRecoveryFixturePassword);
    press(QKeySequence(Qt::Key_Return));

    // The alert announces the new passcode, and the test types the same 5281 further down. If the
    // reset ever gives another code, change both places, and the test after this one too.
    const QString complete = QStringLiteral("Reset complete: Your passcode is now set to '5281'");
    ASSERT_TRUE(waitUntil([&] { return anyVisibleTextContains(complete); }, 20000)) << "no reset alert";
    screenshots(QStringLiteral("recovery-reset-complete"));
    click(QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([] { return !recoveryShows(); })) << "OK did not leave recovery mode";
    // A reset does not unlock by itself: leaving recovery mode leads back to the passcode screen,
    // where the new code must still be entered.
    ASSERT_TRUE(waitUntil(passcodeScreenShows));

    activateFront();
    enterCode(QStringLiteral("2468"));
    // This checks at once, since a refused code changes nothing one could wait for. The new code
    // follows without a pause, so the test also relies on a single wrong guess not holding up the
    // keypad.
    EXPECT_TRUE(passcodeScreenShows()) << "the old passcode still unlocks";
    enterCode(QStringLiteral("5281"));
    ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); })) << "the reset passcode did not unlock";
    ASSERT_NE(waitForTimeline(), nullptr);

    // The settings home's About & Help opens the information screen.
    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    click(QStringLiteral("About & Help"));
    ASSERT_NE(waitForVisible(QStringLiteral("Report a Problem...")), nullptr) << "no information screen";
    // Pieces together the whole line from the build's macros: with "1.2" and "34" it would read
    // "Penmoor version 1.2 (build 34)". Both macros must be string literals for QStringLiteral to
    // take them.
    EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("Penmoor version ") + QStringLiteral(PENMOOR_PROJECT_VERSION) +
                                       QStringLiteral(" (build ") + QStringLiteral(PENMOOR_PROJECT_BUILD) +
                                       QStringLiteral(")")));
    screenshots(QStringLiteral("app-info"));
    activateFront();
    press(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([] { return !visibleNamed(QStringLiteral("Report a Problem...")); }));
}

// Locked out for a minute by wrong guesses: the reset passcode opens the
// diary at once, with no wait left over from the forgotten one.
TEST_F(RecoveryFlowTest, AResetEndsTheWaitAfterWrongGuesses) {
    ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
    // Guesses of an earlier run count on (they are kept across a restart).
    for (int i = 0; i < 12; ++i) PasscodeAttempts::recordFailure();
    // Makes sure the twelve failures really reached the longest wait. If the waiting steps change
    // so that twelve are too few, the test stops here instead of passing without a full lockout.
    ASSERT_EQ(PasscodeAttempts::secondsLeft(), PasscodeAttempts::kLongestWaitSeconds);

    start();
    ASSERT_TRUE(waitUntil(passcodeScreenShows)) << "no passcode screen at start";
    // The lockout has to be seen on the screen first, otherwise its absence after the reset would
    // prove nothing.
    ASSERT_TRUE(waitUntil([] { return anyVisibleTextContains(QStringLiteral("Too many wrong passcodes.")); }));
    click(QStringLiteral("Recovery Mode"));
    ASSERT_TRUE(waitUntil(recoveryShows)) << "recovery mode did not open";
    click(QStringLiteral("Reset Passcode..."));
    auto* password = waitForVisible<QLineEdit>(QStringLiteral("Password for ") +
                                                   DeviceOwnerAuthentication::currentUserName(),
                                               20000);
    ASSERT_NE(password, nullptr) << "no password dialog";
    activateFront();
    ASSERT_TRUE(waitUntil([password] { return password->hasFocus(); }));
    type(kRecoveryFixturePassword);
    press(QKeySequence(Qt::Key_Return));
    const QString complete = QStringLiteral("Reset complete: Your passcode is now set to '5281'");
    ASSERT_TRUE(waitUntil([&] { return anyVisibleTextContains(complete); }, 20000)) << "no reset alert";
    click(QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([] { return !recoveryShows(); })) << "OK did not leave recovery mode";
    ASSERT_TRUE(waitUntil(passcodeScreenShows));

    // Looks the screen up only after recovery mode has closed, so it is the one now showing;
    // value(0) gives null instead of failing on an empty list.
    PasswordViewControllerV3* screen = visibleWidgets<PasswordViewControllerV3>().value(0);
    ASSERT_NE(screen, nullptr);
    // Ten seconds is far less than the minute's lockout, so the keypad should come back because of
    // the reset and not because the wait ran out.
    EXPECT_TRUE(waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("CenterView"))->isEnabled(); }, 10000))
        << "the keypad still waits out the forgotten passcode's wrong guesses: "
        << visibleTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(anyVisibleTextContains(QStringLiteral("Too many wrong passcodes.")));
    activateFront();
    enterCode(QStringLiteral("5281"));
    EXPECT_TRUE(waitUntil([] { return !passcodeScreenShows(); })) << "the reset passcode did not unlock";
}

TEST_F(RecoveryFlowTest, AfterACrashRecoveryModeOpensInSafeModeAndTheLaunchGoesOn) {
    crashWhileTyping();
    // A fatal assertion inside crashWhileTyping() returns only from that helper, so the test has
    // to stop itself when the crash could not be staged.
    if (HasFatalFailure()) return;

    start();
    auto* launchRecovery = waitForVisible<QPushButton>(QStringLiteral("Launch Recovery Mode"));
    ASSERT_NE(launchRecovery, nullptr) << "no crash prompt";
    // Return presses a dialog's default button, so the key is sent only once this button has
    // become the default.
    EXPECT_TRUE(waitUntil([&] { return launchRecovery->isDefault(); }));
    activateFront();
    press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(waitUntil(recoveryShows)) << "Return did not open recovery mode";
    // "Disabled" does not contain "Enabled", so this text cannot be matched by the row's off
    // state.
    EXPECT_TRUE(waitUntil([] { return anyVisibleTextContains(QStringLiteral("Enabled")); })) << "safe mode not shown on";

    // With safe mode on, leaving takes two steps: this button brings up a notice, and recovery
    // mode closes only after the notice's own button is clicked.
    click(QStringLiteral("Exit Recovery Mode"));
    ASSERT_NE(waitForVisible(QStringLiteral("Noted, exit Recovery Mode.")), nullptr) << "no safe-mode notice";
    EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("Safe Mode is enabled.")));
    click(QStringLiteral("Noted, exit Recovery Mode."));
    EXPECT_TRUE(waitUntil([] { return !recoveryShows(); }));
    // Safe mode reopens no journal by itself: the launch goes on to the journals.
    EXPECT_TRUE(waitUntil([] { return !visibleWidgets<JournalPickerTableViewControllerV3>().isEmpty(); }, 20000))
        << "the launch did not go on";
}

}  // namespace
