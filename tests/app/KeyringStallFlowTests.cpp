// A keyring that does not answer (one showing its own unlock prompt, say)
// never holds the window: the launch screen shows until it answers, and the
// timeline's Lock button and the menu bar settle from the last answer.

#include "AppFlowSupport.h"

#include "passcode/KeyringHold.h"
#include "passcode/PrivateKeyring.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/SecretStore.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/MainMenuBar.h"

#include <QMenu>
#include <QToolButton>


namespace {

using namespace appflow;

const QString kCode = QStringLiteral("2468");
// Far beyond a frame, far below the time the keyring is held: a main thread
// waiting on the keyring shows as a stall of the whole hold.
constexpr qint64 kLongestStallMs = 1000;
constexpr int kHoldMs = 3000;

class KeyringStallChildPhase : public ChildPhase {
protected:
    static bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }
    void enterCode(const QString& digits) {
        for (const QChar digit : digits) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
    }
    // Runs the event loop for a while, as time passes for a person waiting.
    static void keepRunning(int ms) { waitUntil([] { return false; }, ms); }
};

TEST_F(KeyringStallChildPhase, LockWhileTheKeyringHoldsItsAnswers) {
    KeyringHold keyring(pid_t(qEnvironmentVariableIntValue("PENMOOR_TEST_KEYRING_PID")));
    ASSERT_TRUE(keyring.valid());
    // Put in beside the program, as another start of it would have.
    ASSERT_EQ(SecretStore::writeText(QStringLiteral("AppPasswordHash"), KeychainService::account, passcodeHash(kCode))
                  .status,
              SecretStore::Status::success);
    StallMonitor stalls;

    // The launch road waits for the keyring's answer, with its screen up.
    keyring.hold();
    start();
    stalls.restart();
    keepRunning(kHoldMs);
    EXPECT_LT(stalls.longestMs(), kLongestStallMs) << "the window froze while the keyring held its answer at start";
    EXPECT_TRUE(anyVisibleTextContains(QStringLiteral("Loading..."))) << visibleTexts().join('|').toStdString();
    EXPECT_EQ(timeline(), nullptr) << "the diary opened before the keyring said whether a passcode is set";
    EXPECT_FALSE(passcodeScreenShows());
    EXPECT_TRUE(VCManager::appLocked());

    keyring.release();
    ASSERT_TRUE(waitUntil(passcodeScreenShows, 30000)) << "no passcode screen once the keyring answered";
    enterCode(kCode);
    ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); })) << "the right code did not unlock";
    TimelineViewControllerV3* shown = waitForTimeline();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown->lockBarButtonItem()->isEnabled(); }));
    MainMenuBar* menu = MainMenuBar::of(window);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->action(QStringLiteral("lockAppAction"))->isEnabled(); }));

    // Held again: Lock in the timeline's bar, and the menu bar following it.
    keyring.hold();
    QToolButton* lock = nullptr;
    for (QToolButton* button : window->findChildren<QToolButton*>())
        if (button->defaultAction() == shown->lockBarButtonItem() && button->isVisible()) lock = button;
    ASSERT_NE(lock, nullptr);
    stalls.restart();
    QTest::mouseClick(lock, Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] {
            return passcodeScreenShows() && !menu->action(QStringLiteral("lockAppAction"))->isEnabled() &&
                   !menu->action(QStringLiteral("newEntryAction"))->isEnabled();
        },
        10000))
        << "the lock did not settle while the keyring held its answer";
    menu->menu(QStringLiteral("fileMenu"))->popup(window->mapToGlobal(QPoint(10, 10)));
    keepRunning(500);
    menu->menu(QStringLiteral("fileMenu"))->hide();
    keepRunning(kHoldMs - 500);
    EXPECT_LT(stalls.longestMs(), kLongestStallMs) << "the window froze while Lock asked the held keyring";
    EXPECT_TRUE(VCManager::appLocked());
    // Behind the passcode screen, still by the last answer.
    EXPECT_TRUE(shown->lockBarButtonItem()->isEnabled());

    // Released: the code still opens the diary.
    keyring.release();
    enterCode(kCode);
    ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); }, 30000)) << "the right code did not unlock";
    EXPECT_FALSE(VCManager::appLocked());
}

class KeyringStallFlowTest : public ::testing::Test {};

TEST_F(KeyringStallFlowTest, AKeyringThatDoesNotAnswerNeverFreezesTheWindow) {
    // A keyring of this test's own, which it can hold without touching the
    // one the other tests share; only the child talks to it.
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("keyring stall"));
    environment.insert(QStringLiteral("PENMOOR_TEST_KEYRING_PID"), QString::number(keyring.keyringProcessId()));
    const std::unique_ptr<QProcess> child =
        startChildTest(environment, QStringLiteral("KeyringStallChildPhase.LockWhileTheKeyringHoldsItsAnswers"));
    const bool finished = child->waitForFinished(240000);
    // Never leave the keyring held, whatever the child did.
    ::kill(pid_t(keyring.keyringProcessId()), SIGCONT);
    ASSERT_TRUE(finished || child->waitForFinished(10000)) << child->readAll().toStdString();
    expectChildPassed(*child, 0);
}

}  // namespace
