// A passcode change or removal that the keyring has not taken yet is undone
// by whatever ends its screen before the screen says it is done: Cancel, the
// lock (Ctrl+L), minimising the window (which locks with a passcode set) and
// quitting (Ctrl+Q). The keyring, frozen (SIGSTOP) as the change is
// confirmed, is released once the screen has gone: the passcode the person
// last saw confirmed is the one the keyring holds and the one that opens the
// diary, in that run and at the next start. On a real X display (a private
// Xvfb, Qt's xcb platform) with keys and clicks from the X server.

#include "AppFlowSupport.h"
#include "PasscodeFlowSteps.h"
#include "PrivateDisplay.h"

#include "passcode/KeyringHold.h"
#include "passcode/PrivateKeyring.h"
#include "passcode/ui/PasswordLabel.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/SecretStore.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/PasscodeHash.h"

namespace {
namespace pendingchange {

using namespace appflow;
using Step = XTestKeyboard::Step;

const std::string kOld = "1234";
const std::string kNew = "5678";

enum class Change { newPasscode, removal };
enum class Ending { cancel, lock, minimise, quit };

struct PendingChange {
    const char* name;
    Change change;
    Ending ending;
};

const PendingChange kPendingChanges[] = {
    {"ChangeCancelled", Change::newPasscode, Ending::cancel},
    {"ChangeLocked", Change::newPasscode, Ending::lock},
    {"ChangeMinimised", Change::newPasscode, Ending::minimise},
    {"ChangeQuit", Change::newPasscode, Ending::quit},
    {"RemovalCancelled", Change::removal, Ending::cancel},
    {"RemovalLocked", Change::removal, Ending::lock},
    {"RemovalMinimised", Change::removal, Ending::minimise},
    {"RemovalQuit", Change::removal, Ending::quit},
};

void PrintTo(const PendingChange& c, std::ostream* os) { *os << c.name; }

QString hashOf(const std::string& passcode) { return passcodeHash(QString::fromStdString(passcode)); }

// The passcode item as the keyring holds it; empty when there is none.
QString readItem() {
    const SecretStore::Result item = SecretStore::read(passwordHashService, KeychainService::account);
    return item.status == SecretStore::Status::success ? QString::fromUtf8(item.data) : QString();
}

class PendingChangeChildPhase : public PasscodeXChildPhase {
protected:
    // A wrong passcode on the lock screen is refused; the right one opens the diary.
    void expectOnlyTheOldPasscodeOpens(const char* when) {
        ASSERT_TRUE(waitUntil([] { return lockScreen() != nullptr; }, 30000)) << "no lock screen " << when;
        ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kNew));
        ASSERT_TRUE(waitUntil([] {
            PasswordViewControllerV3* screen = lockScreen();
            auto* label = screen ? screen->findChild<PasswordLabel*>(QStringLiteral("PasswordLabel")) : nullptr;
            return !screen || (label && label->text() == PasswordLabel::kIncorrectText);
        }, 60000));
        EXPECT_NE(lockScreen(), nullptr) << "the diary opened with " << kNew << ", never seen confirmed, or with no passcode "
                                         << when;
        EXPECT_TRUE(VCManager::appLocked()) << when;
        if (lockScreen() == nullptr) return;
        ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kOld));
        EXPECT_TRUE(waitUntil([] { return lockScreen() == nullptr; }, 60000))
            << kOld << ", the passcode last seen confirmed, did not open the diary " << when;
        EXPECT_FALSE(VCManager::appLocked()) << when;
        std::printf("%s: %s opens, %s does not\n", when, kOld.c_str(), kNew.c_str());
    }
    // Settings > Passcode > Change: the old passcode, then the new one or
    // "Set None", confirmed with the keyring frozen; the screen waits for it.
    void confirmChangeWithTheKeyringFrozen(const PendingChange& c, KeyringHold& keyring) {
        ASSERT_NO_FATAL_FAILURE(openPasscodeChange(kOld));
        const auto titled = changeScreenTitled;
        QString waiting;
        if (c.change == Change::newPasscode) {
            ASSERT_TRUE(waitUntil(titled(QStringLiteral("Enter New Passcode"))));
            ASSERT_NO_FATAL_FAILURE(enterCode(changeScreen, kNew));
            ASSERT_TRUE(waitUntil(titled(QStringLiteral("Re-enter New Passcode"))));
            keyring.hold();
            ASSERT_NO_FATAL_FAILURE(enterCode(changeScreen, kNew));
            waiting = QStringLiteral("Waiting for your keyring to save the new passcode\u2026");
        } else {
            ASSERT_TRUE(waitUntil([] {
                return changeScreen() && changeScreen()->doneBarButtonItem()->text() == QStringLiteral("Set None");
            }));
            keyring.hold();
            ASSERT_NO_FATAL_FAILURE(enterCode(changeScreen, ""));
            waiting = QStringLiteral("Waiting for your keyring to remove the passcode\u2026");
        }
        ASSERT_TRUE(waitUntil([&] { return visibleNamed<QLabel>(waiting) != nullptr; }, 10000))
            << "the screen does not say it waits for the keyring";
    }
    // Ends the waiting change screen by Cancel, the lock, minimising (and
    // bringing the window back) or quitting.
    void endChange(const PendingChange& c) {
        switch (c.ending) {
        case Ending::cancel: ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::key, XTestKeyboard::kEscape, 0, 0, 0}})); break;
        case Ending::lock: ASSERT_NO_FATAL_FAILURE(chord('l')); break;
        case Ending::minimise: keyboard->iconify(window->winId()); break;
        case Ending::quit: {
            // Pressed while the program's own event loop runs, as for a person.
            std::thread sender([this] { keyboard->play({Step{Step::Kind::chord, 'q', 0, 0, 100}}); });
            const int code = runUntilTheProgramEnds(60000);
            sender.join();
            EXPECT_EQ(code, 0) << "the program did not end on Ctrl+Q";
            program.reset();
            window = nullptr;
            return;
        }
        }
        ASSERT_TRUE(waitUntil([] { return changeScreen() == nullptr; }, 30000)) << "the change screen stayed";
        if (c.ending == Ending::cancel) return;
        ASSERT_TRUE(waitUntil([] { return lockScreen() != nullptr; }, 30000)) << "the lock did not come";
        if (c.ending == Ending::minimise) {
            keyboard->restore(window->winId());
            ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }, 30000)) << "the window never came back";
        }
    }
};

TEST_F(PendingChangeChildPhase, EndWhileTheKeyringIsFrozen) {
    const PendingChange* c = caseNamed(kPendingChanges, qEnvironmentVariable("PENMOOR_PENDING_CHANGE"));
    ASSERT_NE(c, nullptr);
    KeyringHold keyring(pid_t(qEnvironmentVariableIntValue("PENMOOR_TEST_KEYRING_PID")));
    ASSERT_TRUE(keyring.valid());
    ASSERT_EQ(SecretStore::writeText(passwordHashService, KeychainService::account, hashOf(kOld)).status,
              SecretStore::Status::success);
    start();
    ASSERT_NO_FATAL_FAILURE(enterCode(lockScreen, kOld));
    ASSERT_NE(waitForTimeline(), nullptr) << kOld << " did not open the diary";
    ASSERT_NO_FATAL_FAILURE(confirmChangeWithTheKeyringFrozen(*c, keyring));
    ASSERT_NO_FATAL_FAILURE(endChange(*c));
    // The keyring is released, and judged, by the next start.
    if (c->ending == Ending::quit) return;

    keyring.release();
    ASSERT_TRUE(waitUntil(&VCManager::passwordHashChangesSettled, 120000)) << "the keyring never settled";
    EXPECT_EQ(readItem(), hashOf(kOld)) << "the keyring holds a change no screen said was done";
    if (c->ending != Ending::cancel) {
        ASSERT_NO_FATAL_FAILURE(expectOnlyTheOldPasscodeOpens("in the same run"));
    }
    quit();
}

// The next start: the passcode the person last saw confirmed opens the diary.
TEST_F(PendingChangeChildPhase, NextStart) {
    start();
    ASSERT_NO_FATAL_FAILURE(expectOnlyTheOldPasscodeOpens("after a restart"));
    EXPECT_EQ(readItem(), hashOf(kOld));
}

class PendingPasscodeChangeFlowTest : public ::testing::TestWithParam<PendingChange> {
protected:
    void runPhase(const QString& phase) {
        QProcessEnvironment environment = childPhaseEnvironment(QStringLiteral("pending change"), display.name());
        environment.insert(QStringLiteral("PENMOOR_TEST_KEYRING_PID"), QString::number(keyring.keyringProcessId()));
        environment.insert(QStringLiteral("PENMOOR_PENDING_CHANGE"), QString::fromLatin1(GetParam().name));
        const QByteArray output = runChildTest(environment, QStringLiteral("PendingChangeChildPhase.") + phase, 240000);
        for (const QByteArray& line : output.split('\n'))
            if (line.contains(" opens, ")) std::printf("%s: %s\n", GetParam().name, line.constData());
    }
    PrivateDisplay display;
    PrivateKeyring keyring;
};

TEST_P(PendingPasscodeChangeFlowTest, ThePasscodeLastSeenConfirmedOpens) {
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    ASSERT_TRUE(keyring.start());
    KeyringHold hold(pid_t(keyring.keyringProcessId()));
    runPhase(QStringLiteral("EndWhileTheKeyringIsFrozen"));
    // Whatever the ended program had sent lands now, before the next start reads.
    hold.release();
    readItem();
    runPhase(QStringLiteral("NextStart"));
}

INSTANTIATE_TEST_SUITE_P(Roads, PendingPasscodeChangeFlowTest, ::testing::ValuesIn(kPendingChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace pendingchange
}  // namespace
