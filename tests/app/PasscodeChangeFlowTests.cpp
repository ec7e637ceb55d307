// What the passcode screen says about a change is what the keyring holds,
// whatever the keyring does: a change it takes only after the screen gave up
// on it ("Passcode Not Saved") or after the person quit while it waited is
// undone, so the passcode the screen named opens the diary at the next start
// and the other does not. Quitting while the keyring is frozen ends the
// program at once. Over a keyring of the test's own, frozen with SIGSTOP.

#include "AppFlowSupport.h"

#include "passcode/KeyringHold.h"
#include "passcode/PrivateKeyring.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/SecretStore.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/PasscodeHash.h"

#include <QElapsedTimer>

namespace {
namespace passcodechange {

using namespace appflow;

const QString kOld = QStringLiteral("1234");
const QString kNew = QStringLiteral("5678");

enum class Hold {
    // Frozen until the program's own wait for the keyring runs out.
    pastTheWait,
    // Frozen until the keyring's message bus gives up on its answer.
    pastTheBus,
    // Frozen, and the person quits while the screen waits.
    quitWhileWaiting,
};

const char* holdName(Hold hold) {
    switch (hold) {
    case Hold::pastTheWait: return "PastTheProgramsWait";
    case Hold::pastTheBus: return "PastTheBusTimeOut";
    case Hold::quitWhileWaiting: return "QuitWhileWaiting";
    }
    return "";
}

constexpr int kShortWaitMs = 3000;
// Quitting must not wait on the frozen keyring: far below its waits.
constexpr qint64 kPromptExitMs = 5000;

bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }

QString readItem() {
    const SecretStore::Result item = SecretStore::read(QStringLiteral("AppPasswordHash"), KeychainService::account);
    return item.status == SecretStore::Status::success ? QString::fromUtf8(item.data) : QString();
}

class PasscodeChangeChildPhase : public ChildPhase {
protected:
    void enterCode(const QString& digits) {
        PasswordViewControllerV3* screen = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            screen = visibleWidgets<PasswordViewControllerV3>().value(0);
            return screen && screen->findChild<QWidget*>(QStringLiteral("CenterView"))->isEnabled();
        }, 20000)) << "the passcode screen takes no digits";
        if (QApplication::activeWindow() != screen->window()) {
            screen->window()->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(screen->window()));
        }
        for (const QChar digit : digits) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        press(QKeySequence(Qt::Key_Return));
    }
    void clickRow(const QString& nameOrText) {
        TableViewCell* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (row = settingsRow(nameOrText)) && row->isEnabled(); }, 15000))
            << "no row " << nameOrText.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        pumpEvents(4);
    }
    QString statusLine() {
        auto* status = visibleNamed<QLabel>(QStringLiteral("Waiting for your keyring to save the new passcode\u2026"));
        return status ? status->text() : QString();
    }
};

// Changes 1234 to 5678 in the settings with the keyring frozen before the
// last Return, as PENMOOR_TEST_HOLD says how long.
TEST_F(PasscodeChangeChildPhase, ChangeWithTheKeyringFrozen) {
    const Hold hold = Hold(qEnvironmentVariableIntValue("PENMOOR_TEST_HOLD"));
    KeyringHold keyring(pid_t(qEnvironmentVariableIntValue("PENMOOR_TEST_KEYRING_PID")));
    ASSERT_TRUE(keyring.valid());
    if (hold == Hold::pastTheWait) SecretStore::setTimeoutMs(kShortWaitMs);
    ASSERT_EQ(SecretStore::writeText(QStringLiteral("AppPasswordHash"), KeychainService::account, passcodeHash(kOld))
                  .status,
              SecretStore::Status::success);
    start();
    ASSERT_TRUE(waitUntil(passcodeScreenShows, 30000)) << "no passcode screen";
    enterCode(kOld);
    ASSERT_NE(waitForTimeline(), nullptr) << "1234 did not unlock";

    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(waitUntil([] { return !visibleWidgets<SettingsTableViewControllerV3>().isEmpty(); }));
    QWidget* sheet = visibleWidgets<SettingsTableViewControllerV3>().first()->window();
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    clickRow(QStringLiteral("Settings_SubmenuCell_Passcode"));
    clickRow(QStringLiteral("Change App Passcode..."));
    ASSERT_TRUE(waitUntil(passcodeScreenShows, 10000));
    enterCode(kOld);
    enterCode(kNew);
    ASSERT_TRUE(waitUntil([] {
        PasswordViewControllerV3* screen = visibleWidgets<PasswordViewControllerV3>().value(0);
        return screen && screen->title() == QStringLiteral("Re-enter New Passcode");
    })) << "the screen never asked for the new passcode again";
    keyring.hold();
    for (const QChar digit : kNew) press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
    press(QKeySequence(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([this] { return !statusLine().isEmpty(); }, 5000)) << "the screen does not say it waits";

    if (hold == Hold::quitWhileWaiting) {
        // The parent measures from here to the end of this process.
        std::fputs("QUITTING\n", stdout);
        std::fflush(stdout);
        activateFront();
        // Pressed once the program's own event loop runs, as for a person.
        QTimer::singleShot(0, qApp, [] {
            QWidget* focus = QApplication::focusWidget();
            if (focus) QTest::keySequence(focus, QKeySequence(Qt::CTRL | Qt::Key_Q));
        });
        const int code = runUntilTheProgramEnds(60000);
        EXPECT_EQ(code, 0) << "the program did not end on Ctrl+Q";
        program.reset();
        window = nullptr;
        return;
    }

    answerAlert(QStringLiteral("Passcode Not Saved"), QStringLiteral("OK"), 90000);
    // The keyring answers after the screen gave up: the change lands late.
    keyring.release();
    // Undone without anyone asking: the keyring holds the passcode the screen named.
    EXPECT_TRUE(waitUntil([] { return readItem() == passcodeHash(kOld); }, 60000))
        << "the keyring holds the change the screen called unsaved";
    quit();
}

// The next start: the old passcode opens the diary, the new one does not.
TEST_F(PasscodeChangeChildPhase, NextStart) {
    start();
    ASSERT_TRUE(waitUntil(passcodeScreenShows, 30000)) << "no passcode screen";
    enterCode(kNew);
    pumpEvents(10);
    EXPECT_TRUE(passcodeScreenShows()) << "5678, which the screen called unsaved, unlocked";
    EXPECT_TRUE(VCManager::appLocked());
    enterCode(kOld);
    EXPECT_TRUE(waitUntil([] { return !passcodeScreenShows(); }, 30000)) << "1234, the passcode in force, did not unlock";
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(readItem(), passcodeHash(kOld));
}

class PasscodeChangeFlowTest : public ::testing::TestWithParam<Hold> {
protected:
    // Runs a phase of this flow in a child process on the private keyring.
    QByteArray runPhase(const QString& phase, qint64* quitToExitMs = nullptr) {
        QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("passcode change"));
        environment.insert(QStringLiteral("PENMOOR_TEST_KEYRING_PID"), QString::number(keyring.keyringProcessId()));
        environment.insert(QStringLiteral("PENMOOR_TEST_HOLD"), QString::number(int(GetParam())));
        const std::unique_ptr<QProcess> started =
            startChildTest(environment, QStringLiteral("PasscodeChangeChildPhase.") + phase);
        QProcess& child = *started;
        QByteArray output;
        QElapsedTimer sinceQuit;
        QDeadlineTimer deadline(240000);
        while (child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            child.waitForReadyRead(50);
            output += child.readAll();
            if (!sinceQuit.isValid() && output.contains("QUITTING\n")) sinceQuit.start();
        }
        if (quitToExitMs && sinceQuit.isValid()) *quitToExitMs = sinceQuit.elapsed();
        return expectChildPassed(child, 1000, output);
    }
    PrivateKeyring keyring;
};

TEST_P(PasscodeChangeFlowTest, ThePasscodeTheScreenNamedOpensTheNextStart) {
    ASSERT_TRUE(keyring.start());
    KeyringHold hold(pid_t(keyring.keyringProcessId()));
    qint64 quitToExitMs = -1;
    runPhase(QStringLiteral("ChangeWithTheKeyringFrozen"), &quitToExitMs);
    if (GetParam() == Hold::quitWhileWaiting) {
        EXPECT_GE(quitToExitMs, 0);
        EXPECT_LT(quitToExitMs, kPromptExitMs) << "Ctrl+Q took " << quitToExitMs << " ms to end the program";
        std::printf("Ctrl+Q to exit with the keyring frozen: %.2f s\n", quitToExitMs / 1000.0);
        // Let go with the program gone: whatever it had sent lands now, before this read.
        hold.release();
        readItem();
    }
    hold.release();
    runPhase(QStringLiteral("NextStart"));
}

INSTANTIATE_TEST_SUITE_P(Holds, PasscodeChangeFlowTest,
                         ::testing::Values(Hold::pastTheWait, Hold::pastTheBus, Hold::quitWhileWaiting),
                         [](const auto& info) { return std::string(holdName(info.param)); });

}  // namespace passcodechange
}  // namespace
