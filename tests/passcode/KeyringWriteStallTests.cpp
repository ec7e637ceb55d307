// A passcode change handed to a keyring that holds its answer (one showing
// its own unlock prompt, say) never holds the window: the screen says it
// waits, takes no input meanwhile, and shows the outcome when the answer
// comes. Over a keyring of the test's own, which it can hold.

#include "KeyringHold.h"
#include "PasscodeScreenTestSupport.h"
#include "PrivateKeyring.h"

#include <chrono>
#include <thread>

namespace {

// Far beyond a frame, far below the time the keyring is held: a main thread
// waiting on the keyring shows as a stall of the whole hold.
constexpr qint64 kLongestStallMs = 500;
constexpr int kHoldMs = 2500;

struct HeldChange {
    const char* name;
    const char* stored;   // the passcode in the keyring before, or none
    const char* before;   // typed before the keyring is held
    const char* change;   // typed while it is held
    const char* waiting;  // the screen's line meanwhile
    bool keyringEnds;     // it never answers: it ends while held
    std::optional<bool> completion;
    const char* alert;    // the outcome's alert, or none
    const char* itemAfter;
};

void PrintTo(const HeldChange& c, std::ostream* os) { *os << c.name; }

class KeyringWriteHeld : public PasscodeScreenTest, public ::testing::WithParamInterface<HeldChange> {
protected:
    void SetUp() override {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(keyring.start());
        PasscodeScreenTest::SetUp();
    }
    void TearDown() override {
        if (answerer.joinable()) answerer.join();
        PasscodeScreenTest::TearDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    }
    PrivateKeyring keyring;
    QByteArray savedBus;
    std::thread answerer;
};

TEST_P(KeyringWriteHeld, TheWindowStaysResponsiveAndTheOutcomeFollows) {
    const HeldChange& c = GetParam();
    if (c.stored) { ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QString::fromLatin1(c.stored)))); }
    presentScreen(Mode::modification);
    ASSERT_NE(screen(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return barTitle() == (c.stored ? QStringLiteral("Enter Current Passcode") : QStringLiteral("Enter New Passcode"));
    }));
    type(c.before);

    const pid_t pid = pid_t(keyring.keyringProcessId());
    KeyringHold hold(pid);
    ASSERT_TRUE(hold.valid());
    hold.hold();
    // Released (or ended) from aside: a main thread waiting on the keyring
    // would otherwise wait for good.
    answerer = std::thread([pid, ends = c.keyringEnds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        ::kill(pid, ends ? SIGKILL : SIGCONT);
    });
    StallMonitor stalls;
    stalls.restart();
    settleKeyring = false;
    type(c.change);
    EXPECT_TRUE(keyringWaitShown());
    EXPECT_EQ(statusText(), QString::fromUtf8(c.waiting));
    EXPECT_FALSE(part("CenterView")->isEnabled());
    EXPECT_FALSE(screen()->doneBarButtonItem()->isEnabled());
    // Digits wait for the outcome.
    type("5");
    EXPECT_TRUE(completions.isEmpty());
    EXPECT_EQ(label(), QString());
    waitUntil([] { return false; }, kHoldMs / 2);
    EXPECT_TRUE(keyringWaitShown()) << "the outcome came while the keyring held its answer";

    ASSERT_TRUE(waitUntil([&] { return !keyringWaitShown(); }, 30000));
    EXPECT_LT(stalls.longestMs(), kLongestStallMs) << "the window froze while the keyring held its answer";
    pumpEvents(6);
    if (c.alert) {
        AlertController* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert()) != nullptr; }, 5000));
        EXPECT_EQ(alert->title(), QString::fromLatin1(c.alert));
        settleKeyring = true;
        type("@");
    }
    if (c.completion) {
        ASSERT_TRUE(waitUntil([&] { return !completions.isEmpty(); }, 5000));
        EXPECT_EQ(completions, QList<bool>{*c.completion});
    } else {
        EXPECT_TRUE(completions.isEmpty());
        ASSERT_NE(screen(), nullptr);
        EXPECT_TRUE(part("CenterView")->isEnabled());
        EXPECT_EQ(barTitle(), QStringLiteral("Enter New Passcode"));
    }
    if (!c.keyringEnds) {
        const KeychainService::LoadResult item = KeychainService::loadPasswordHash();
        if (c.itemAfter) {
            EXPECT_EQ(item.text, std::optional<QString>(passcodeHash(QString::fromLatin1(c.itemAfter))));
        } else {
            EXPECT_TRUE(item.notFound());
        }
    }
    EXPECT_EQ(UserDefaults::standard().contains(QStringLiteral("lastModifiedPassword")), !c.keyringEnds);
}

const HeldChange kHeldChanges[] = {
    {"ANewPasscode", nullptr, "1\r", "1\r", "Waiting for your keyring to save the new passcode\u2026", false, true,
     nullptr, "1"},
    {"RemovingThePasscode", "1234", "1234\r", "\r", "Waiting for your keyring to remove the passcode\u2026", false,
     true, "Passcode Removed", nullptr},
    {"AKeyringThatEndsWithoutAnswering", nullptr, "1\r", "1\r", "Waiting for your keyring to save the new passcode\u2026",
     true, std::nullopt, "Passcode Not Saved", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Changes, KeyringWriteHeld, ::testing::ValuesIn(kHeldChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
