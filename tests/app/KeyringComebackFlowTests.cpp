// The keyring daemon ends under a running Penmoor and comes back: started
// again (unlocked, still holding the passcode) or started by the bus on the
// next call (its unlock prompt answered). The person locks with Ctrl+L and
// types the passcode at once: the diary opens without restarting Penmoor.
// A keyring that ends while a passcode change waits on it, frozen or
// showing its unlock prompt, is told at once, not after the keyring's
// time-out, and the passcode stays what it was. A passcode typed on the lock
// screen before the keyring's unlock prompt shows is kept, the screen says it
// waits for the keyring, and it is checked once the keyring answers (also
// after the prompt was cancelled and Try Again pressed). On a real X display (a
// private Xvfb, Qt's xcb platform) with keys and clicks from the X server,
// the desktop's prompter showing the keyring's prompt.

#include "AppFlowSupport.h"
#include "PasscodeFlowSteps.h"
#include "PrivateDisplay.h"

#include "passcode/KeyringHold.h"
#include "passcode/PasscodeAttempts.h"
#include "passcode/PrivateKeyring.h"
#include "passcode/ui/PasswordLabel.h"
#include "platform/SecretStore.h"
#include "shell/PasscodeHash.h"

#include <QElapsedTimer>

namespace {
namespace keyringcomeback {

using namespace appflow;

const std::string kCode = "2580";
const std::string kNew = "7391";
const std::string kPromptTitle = "Unlock Login Keyring";
const QString kKeyringUnavailable = QStringLiteral("Keyring Unavailable");
const QString kNotSaved = QStringLiteral("Passcode Not Saved");

// How the keyring comes back once it ended.
enum class Comeback { restarted, startedByTheBus };
// What waited on the keyring as it ended.
enum class Waiting { nothing, frozenChange, promptedChange };

struct ComebackRoad {
    const char* name;
    Waiting waiting;
    Comeback comeback;
};

const ComebackRoad kComebackRoads[] = {
    {"RestartedWithNothingWaiting", Waiting::nothing, Comeback::restarted},
    {"RestartedWithAChangeWaiting", Waiting::frozenChange, Comeback::restarted},
    {"StartedByTheBus", Waiting::nothing, Comeback::startedByTheBus},
    {"EndedDuringItsUnlockPrompt", Waiting::promptedChange, Comeback::restarted},
};

void PrintTo(const ComebackRoad& c, std::ostream* os) { *os << c.name; }

QString hashOf(const std::string& passcode) { return passcodeHash(QString::fromStdString(passcode)); }

class KeyringComebackChildPhase : public PasscodeXChildPhase {
protected:
    // The test's own keyring, which it can end, holding the passcode; the
    // desktop's prompter on this display answers for it. The program
    // started and the diary opened with the passcode.
    void startAndOpen(PrivateKeyring& keyring) {
        ASSERT_TRUE(keyring.start(qEnvironmentVariable("DISPLAY")));
        ASSERT_EQ(SecretStore::writeText(passwordHashService, KeychainService::account, hashOf(kCode)).status,
                  SecretStore::Status::success);
        start();
        ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kCode));
        ASSERT_NE(waitForTimeline(), nullptr) << kCode << " did not open the diary";
    }
    bool promptShows() { return !keyboard->windowsTitled(kPromptTitle).empty(); }
    // The keyring's unlock prompt answered with its password, as a person does.
    void unlockAtThePrompt() {
        const std::vector<unsigned long> prompts = keyboard->windowsTitled(kPromptTitle);
        ASSERT_FALSE(prompts.empty());
        keyboard->focus(prompts.front());
        // The prompter takes the keyboard a moment after it shows.
        ASSERT_NO_FATAL_FAILURE(
            play(XTestKeyboard::typing(std::string(PrivateKeyring::password()) + XTestKeyboard::kReturn, 300, 20)));
        EXPECT_TRUE(waitUntil([this] { return !promptShows(); }, 30000)) << "the prompt stayed";
    }
    // Settings > Passcode > Change up to the new passcode's confirmation;
    // `beforeConfirming` runs just before it is typed.
    void changePasscode(const std::function<void()>& beforeConfirming) {
        ASSERT_NO_FATAL_FAILURE(openPasscodeChange(kCode));
        ASSERT_TRUE(waitUntil(changeScreenTitled(QStringLiteral("Enter New Passcode"))));
        ASSERT_NO_FATAL_FAILURE(enterCode(changeScreen, kNew));
        ASSERT_TRUE(waitUntil(changeScreenTitled(QStringLiteral("Re-enter New Passcode"))));
        beforeConfirming();
        ASSERT_NO_FATAL_FAILURE(enterCode(changeScreen, kNew));
    }
    // The keyring ends while the change waits on it: how long until the
    // person is told the passcode was not saved, in seconds.
    double endWhileTheChangeWaits(PrivateKeyring& keyring) {
        QElapsedTimer sinceTheEnd;
        keyring.stopKeyring();
        sinceTheEnd.start();
        const bool told = waitUntil([] { return visibleAlert(kNotSaved) != nullptr; }, 100000);
        const double seconds = sinceTheEnd.elapsed() / 1000.0;
        EXPECT_TRUE(told) << "the change still waits on a keyring that ended: " << visibleTexts().join('|').toStdString();
        // Far below the keyring's own time-out of two minutes.
        EXPECT_LT(seconds, 60.0) << "the person was told only after the keyring's time-out";
        if (told) clickAlertButton(visibleAlert(kNotSaved), QStringLiteral("OK"));
        return seconds;
    }
    static bool codeTyped() {
        PasswordViewControllerV3* screen = lockScreen();
        auto* label = screen ? screen->findChild<PasswordLabel*>(QStringLiteral("PasswordLabel")) : nullptr;
        return label && !label->text().isEmpty() && label->text() != PasswordLabel::kIncorrectText;
    }
    static bool lockScreenTakesDigits() {
        PasswordViewControllerV3* screen = lockScreen();
        return screen && screen->findChild<QWidget*>(QStringLiteral("CenterView"))->isEnabled();
    }
    // The program's own question to the keyring answers the passcode's
    // hash; the keyring's prompt answered should it show meanwhile.
    void expectTheKeyringHolds(const std::string& code) {
        // Kept by the answer too: it may come after a failed check returned.
        auto asked = std::make_shared<std::optional<VCManager::StoredPasswordHash>>();
        VCManager::askStoredPasswordHash(qApp, [asked](const VCManager::StoredPasswordHash& stored) { *asked = stored; });
        std::optional<VCManager::StoredPasswordHash>& answer = *asked;
        while (!answer) {
            ASSERT_TRUE(waitUntil([&] { return answer || promptShows(); }, 100000)) << "the keyring never answered";
            if (promptShows()) {
                ASSERT_NO_FATAL_FAILURE(unlockAtThePrompt());
            }
        }
        EXPECT_TRUE(answer->found()) << "the keyring's answer: " << answer->errorMessage.toStdString();
        EXPECT_EQ(answer->hash, hashOf(code)) << "the passcode is not the one last seen confirmed";
        ASSERT_TRUE(waitUntil(&VCManager::passwordHashChangesSettled, 60000)) << "the keyring never settled";
    }
    // Ctrl+L, then the passcode typed at once; Try Again, the keyring's
    // prompt and the passcode again as each shows, until the diary opens.
    // How many times Try Again was pressed.
    int lockAndUnlock() {
        int presses = 0;
        [&] {
            ASSERT_NO_FATAL_FAILURE(focusWindowOf(window));
            ASSERT_NO_FATAL_FAILURE(chord('l'));
            ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kCode));
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 240000) {
                ASSERT_TRUE(waitUntil([&] {
                    return timeline() != nullptr || visibleAlert(kKeyringUnavailable) || promptShows() ||
                           (lockScreenTakesDigits() && !codeTyped());
                }, 100000)) << "the lock screen neither opened nor said why: " << visibleTexts().join('|').toStdString();
                if (timeline()) return;
                if (promptShows()) {
                    ASSERT_NO_FATAL_FAILURE(unlockAtThePrompt());
                } else if (AlertController* alert = visibleAlert(kKeyringUnavailable)) {
                    ASSERT_LT(presses, 3) << "Try Again pressed " << presses << " times, the diary still locked";
                    ++presses;
                    ASSERT_NO_FATAL_FAILURE(clickAlertButton(alert, QStringLiteral("Try Again")));
                    ASSERT_TRUE(waitUntil([&] { return visibleAlert(kKeyringUnavailable) != alert; }));
                } else {
                    // The code went with an alert that came and went: typed again.
                    ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kCode));
                }
            }
        }();
        return presses;
    }
};

TEST_F(KeyringComebackChildPhase, TheKeyringEndsAndComesBack) {
    const ComebackRoad* road = caseNamed(kComebackRoads, qEnvironmentVariable("PENMOOR_KEYRING_ROAD"));
    ASSERT_NE(road, nullptr);
    PrivateKeyring keyring;
    ASSERT_NO_FATAL_FAILURE(startAndOpen(keyring));

    if (road->comeback == Comeback::startedByTheBus) {
        ASSERT_TRUE(keyring.startByTheBusFromNowOn());
    }
    switch (road->waiting) {
    case Waiting::nothing: keyring.stopKeyring(); break;
    case Waiting::frozenChange: {
        KeyringHold hold(pid_t(keyring.keyringProcessId()));
        ASSERT_NO_FATAL_FAILURE(changePasscode([&] { hold.hold(); }));
        ASSERT_TRUE(waitUntil([] {
            return visibleNamed<QLabel>(QStringLiteral("Waiting for your keyring to save the new passcode\u2026"));
        }, 10000)) << "the screen does not say it waits for the keyring";
        std::printf("frozen keyring ended, seconds until told: %.1f\n", endWhileTheChangeWaits(keyring));
        break;
    }
    case Waiting::promptedChange:
        ASSERT_NO_FATAL_FAILURE(changePasscode([] { ASSERT_TRUE(PrivateKeyring::lockCollection()); }));
        ASSERT_TRUE(waitUntil([this] { return promptShows(); }, 90000)) << "the locked keyring asked for no unlock";
        std::printf("keyring ended during its prompt, seconds until told: %.1f\n", endWhileTheChangeWaits(keyring));
        break;
    }
    if (HasFatalFailure()) return;
    if (road->comeback == Comeback::restarted) {
        ASSERT_TRUE(keyring.restartKeyring());
    }

    const int presses = lockAndUnlock();
    if (HasFatalFailure()) return;
    std::printf("Try Again presses until the diary opens: %d, restarts needed: 0\n", presses);
    EXPECT_LE(presses, 1);
    ASSERT_NE(waitForTimeline(), nullptr);
    EXPECT_FALSE(VCManager::appLocked());
    // The code may have been checked against the last answer: the program
    // asks the keyring once more, as its lock and menus do, and hears it.
    ASSERT_NO_FATAL_FAILURE(expectTheKeyringHolds(kCode));
    quit();
}

// The keyring daemon ended and a question found none, so its last answer is
// a failure; the bus starts a locked one on the next call. The person locks
// and types on the lock screen at once, before the keyring's unlock prompt
// shows, then answers that prompt.
struct TypedRoad {
    const char* name;
    std::string typed;
    int returns;  // pressed one after the other, at once
    // The prompt cancelled first: "Keyring Unavailable", then Try Again.
    bool cancelledFirst;
};

const TypedRoad kTypedRoads[] = {
    {"RightCode", kCode, 1, false},
    {"ReturnPressedTwice", kCode, 2, false},
    {"WrongCodeWithReturnPressedTwice", "1111", 2, false},
    {"PromptCancelledThenTryAgain", kCode, 1, true},
};

void PrintTo(const TypedRoad& c, std::ostream* os) { *os << c.name; }

class CodeTypedBeforeThePromptChildPhase : public KeyringComebackChildPhase {
protected:
    static QString lockScreenLabel() {
        PasswordViewControllerV3* screen = lockScreen();
        auto* label = screen ? screen->findChild<PasswordLabel*>(QStringLiteral("PasswordLabel")) : nullptr;
        return label ? label->text() : QString();
    }
    static QString lockScreenStatus() {
        PasswordViewControllerV3* screen = lockScreen();
        auto* status = screen ? screen->findChild<QLabel*>(QStringLiteral("PasscodeStatusLabel")) : nullptr;
        return status && status->isVisible() ? status->text() : QString();
    }
    // The keyring ends and a question finds none: its last answer is a
    // failure. From then on the bus starts a locked one on the next call.
    void endTheKeyringAndAsk(PrivateKeyring& keyring) {
        keyring.stopKeyring();
        // A question out as it ended may still answer what the keyring held.
        const auto failedAnswer = [] {
            const std::optional<VCManager::StoredPasswordHash> known = VCManager::lastKnownStoredPasswordHash();
            return known && known->failed();
        };
        for (int asked = 0; asked < 3 && !failedAnswer(); ++asked) {
            bool answered = false;
            VCManager::askStoredPasswordHash(window, [&](const VCManager::StoredPasswordHash&) { answered = true; });
            ASSERT_TRUE(waitUntil([&] { return answered; }, 30000)) << "the question to the ended keyring stayed out";
        }
        ASSERT_TRUE(failedAnswer()) << "a keyring that ended still answers";
        ASSERT_TRUE(keyring.startByTheBusFromNowOn());
    }
    // The prompt cancelled: the screen says the keyring did not answer and
    // keeps the diary locked; Try Again asks the keyring again.
    void cancelThenTryAgain() {
        const std::vector<unsigned long> prompts = keyboard->windowsTitled(kPromptTitle);
        ASSERT_FALSE(prompts.empty());
        keyboard->focus(prompts.front());
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(std::string(1, XTestKeyboard::kEscape), 300, 20)));
        ASSERT_TRUE(waitUntil([this] { return !promptShows(); }, 30000)) << "the prompt stayed";
        ASSERT_TRUE(waitUntil([] { return visibleAlert(kKeyringUnavailable) != nullptr; }, 30000))
            << "nothing says the keyring did not answer: " << visibleTexts().join('|').toStdString();
        EXPECT_TRUE(VCManager::appLocked());
        EXPECT_EQ(timeline(), nullptr);
        ASSERT_NO_FATAL_FAILURE(clickAlertButton(visibleAlert(kKeyringUnavailable), QStringLiteral("Try Again")));
        ASSERT_TRUE(waitUntil([this] { return promptShows(); }, 90000)) << "Try Again brought no unlock prompt";
    }
    // The diary opens with nothing typed again.
    void expectOpened(const char* when) {
        EXPECT_NE(waitForTimeline(30000), nullptr)
            << "the code typed did not open the diary " << when << ": " << visibleTexts().join('|').toStdString();
        EXPECT_FALSE(VCManager::appLocked());
    }
};

TEST_F(CodeTypedBeforeThePromptChildPhase, TypedOnTheLockScreen) {
    const TypedRoad* road = caseNamed(kTypedRoads, qEnvironmentVariable("PENMOOR_KEYRING_ROAD"));
    ASSERT_NE(road, nullptr);
    PrivateKeyring keyring;
    ASSERT_NO_FATAL_FAILURE(startAndOpen(keyring));
    ASSERT_NO_FATAL_FAILURE(endTheKeyringAndAsk(keyring));
    const int failuresBefore = PasscodeAttempts::failures();

    ASSERT_NO_FATAL_FAILURE(focusWindowOf(window));
    ASSERT_NO_FATAL_FAILURE(chord('l'));
    ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, road->typed + std::string(road->returns - 1, XTestKeyboard::kReturn)));
    // The screen says that the code waits for the keyring, and keeps it.
    EXPECT_TRUE(waitUntil([] { return !lockScreenStatus().isEmpty(); }, 10000))
        << "nothing says the code waits: " << visibleTexts().join('|').toStdString();
    EXPECT_EQ(lockScreenLabel().size(), qsizetype(road->typed.size())) << "the code typed is gone";
    if (road == &kTypedRoads[0]) ASSERT_NO_FATAL_FAILURE(screenshots(QStringLiteral("lock-screen-code-waits-for-keyring")));
    ASSERT_TRUE(waitUntil([this] { return promptShows(); }, 90000)) << "the locked keyring asked for no unlock";
    if (road->cancelledFirst) ASSERT_NO_FATAL_FAILURE(cancelThenTryAgain());
    ASSERT_NO_FATAL_FAILURE(unlockAtThePrompt());
    // Back to the window, as the desktop gives it once the prompt has gone.
    ASSERT_NO_FATAL_FAILURE(focusWindowOf(window));
    if (road->typed != kCode) {
        // Refused as any wrong code, once however often Return was pressed.
        ASSERT_TRUE(waitUntil([] { return lockScreenLabel() == PasswordLabel::kIncorrectText; }, 30000))
            << "the wrong code was not refused: " << visibleTexts().join('|').toStdString();
        EXPECT_TRUE(VCManager::appLocked());
        EXPECT_EQ(timeline(), nullptr);
        EXPECT_EQ(PasscodeAttempts::failures() - failuresBefore, 1) << "one wrong code counted as more";
        ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kCode));
        expectOpened("after the wrong one");
    } else {
        expectOpened("once the keyring answered");
        EXPECT_EQ(PasscodeAttempts::failures(), failuresBefore) << "the right code counted as wrong";
    }
    quit();
}

// Runs the road's child phase on a private X display; its output.
QByteArray runRoad(const char* road, const QString& childTest) {
    PrivateDisplay display;
    std::string whyNot;
    if (!display.start(&whyNot)) {
        ADD_FAILURE() << whyNot;
        return {};
    }
    QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("keyring comeback"), display.name());
    environment.insert(QStringLiteral("PENMOOR_KEYRING_ROAD"), QString::fromLatin1(road));
    return runChildTest(environment, childTest, 280000);
}

class KeyringComebackFlowTest : public ::testing::TestWithParam<ComebackRoad> {};

TEST_P(KeyringComebackFlowTest, TheDiaryOpensWithoutARestart) {
    const QByteArray output =
        runRoad(GetParam().name, QStringLiteral("KeyringComebackChildPhase.TheKeyringEndsAndComesBack"));
    for (const QByteArray& line : output.split('\n'))
        if (line.contains("seconds until told") || line.startsWith("Try Again presses"))
            std::printf("%s: %s\n", GetParam().name, line.constData());
}

INSTANTIATE_TEST_SUITE_P(Roads, KeyringComebackFlowTest, ::testing::ValuesIn(kComebackRoads),
                         [](const auto& info) { return std::string(info.param.name); });

class CodeTypedBeforeThePromptFlowTest : public ::testing::TestWithParam<TypedRoad> {};

TEST_P(CodeTypedBeforeThePromptFlowTest, TheCodeIsTakenOnceTheKeyringAnswers) {
    runRoad(GetParam().name, QStringLiteral("CodeTypedBeforeThePromptChildPhase.TypedOnTheLockScreen"));
}

INSTANTIATE_TEST_SUITE_P(Roads, CodeTypedBeforeThePromptFlowTest, ::testing::ValuesIn(kTypedRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace keyringcomeback
}  // namespace
