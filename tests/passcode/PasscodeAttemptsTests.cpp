// Wrong passcodes cost time: the count, the wait it sets, and what the screen
// does meanwhile, on a clock the tests move.

#include "PasscodeScreenTestSupport.h"
#include "passcode/PasscodeAttempts.h"

#include <QLineEdit>

namespace {

// Checks the growing wait after wrong passcodes, first in PasscodeAttempts itself and then on the
// screen that enforces it. MovedClock replaces the clock PasscodeAttempts reads, so a wait passes
// by moving the time. The count and the time of the last failure lie in UserDefaults under these
// two keys, which is how a wait outlives a restart. The screen tests store 1234 in the keyring and
// type 0000 to fail.
const QString kFailuresKey = QStringLiteral("passcodeFailedAttempts");
const QString kLastFailureKey = QStringLiteral("passcodeLastFailedAttempt");

class MovedClock {
public:
    MovedClock() {
        // The installed function captures this object, so it must not outlive it; the destructor
        // puts an empty function in its place.
        PasscodeAttempts::setClockForTesting([this] { return m_now; });
    }
    ~MovedClock() { PasscodeAttempts::setClockForTesting({}); }
    void move(double seconds) { m_now = m_now.addingTimeInterval(seconds); }
    Date now() const { return m_now; }

private:
    Date m_now{1'800'000'000.0};
};

TEST(PasscodeAttempts, FiveAreFreeThenEachWaitDoublesUpToAMinute) {
    const struct {
        int failures;
        // The fifth failure brings the first wait, and from there it is 2 to the power of
        // (failures - 5): 7 gives 4 and 10 gives 32. 11 would give 64 and is capped at 60. 500
        // shows that a huge count stays at the cap instead of overflowing the doubling.
        int wait;
    } cases[] = {{0, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 4}, {10, 32}, {11, 60}, {12, 60}, {500, 60}};
    for (const auto& c : cases) EXPECT_EQ(PasscodeAttempts::waitAfter(c.failures), c.wait) << c.failures;
}

TEST(PasscodeAttempts, TheWaitSurvivesARestartAndARightPasscodeEndsIt) {
    UserDefaults::standard().removeAll();
    MovedClock clock;
    for (int i = 0; i < 6; ++i) PasscodeAttempts::recordFailure();
    EXPECT_EQ(PasscodeAttempts::secondsLeft(), 2);

    // What the next start of the program reads.
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    // Reads back what synchronize() wrote, so both the count and the time must have reached
    // storage for the checks below to hold.
    UserDefaults::standard().reload();
    EXPECT_EQ(PasscodeAttempts::failures(), 6);
    EXPECT_EQ(PasscodeAttempts::secondsLeft(), 2);
    clock.move(1.5);
    // Half a second is left and is reported as 1: the rest is rounded up, so 0 means the wait is
    // really over.
    EXPECT_EQ(PasscodeAttempts::secondsLeft(), 1);
    clock.move(0.5);
    EXPECT_EQ(PasscodeAttempts::secondsLeft(), 0);
    // A clock set back an hour never asks for more than the wait itself.
    clock.move(-3600);
    // The last failure now lies 3598 seconds ahead of the clock. Plain subtraction would give 3600
    // seconds left; the answer is held to the 2 that six failures set.
    EXPECT_EQ(PasscodeAttempts::secondsLeft(), 2);

    PasscodeAttempts::recordSuccess();
    EXPECT_EQ(PasscodeAttempts::failures(), 0);
    EXPECT_EQ(PasscodeAttempts::secondsLeft(), 0);
    // Success removes both entries rather than storing zeros.
    EXPECT_FALSE(UserDefaults::standard().contains(kFailuresKey));
    EXPECT_FALSE(UserDefaults::standard().contains(kLastFailureKey));
}

// The screen over the shared keyring's passcode item.
class WrongGuessesTest : public PasscodeScreenTest {
protected:
    void SetUp() override {
        PasscodeScreenTest::SetUp();
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("1234"))));
    }
    void TearDown() override {
        // The keyring is shared, so a passcode left in it would still be there for a later test.
        KeychainService::savePasswordHash(std::nullopt);
        PasscodeScreenTest::TearDown();
    }
    bool keypadOn() const { return part("CenterView")->isVisible() && part("CenterView")->isEnabled(); }
    bool doneOn() const { return screen()->doneBarButtonItem()->isEnabled(); }
    // The screen's timer reads the moved clock at its next tick.
    void moveClock(double seconds) {
        clock.move(seconds);
        // Moving the clock does not fire the screen's timer; real time has to pass for its next
        // tick.
        QTest::qWait(450);
        pumpEvents();
    }
    // As a member it is in place before SetUp() runs and stays until after TearDown(), so the
    // screen does not see the real clock in between.
    MovedClock clock;
};

TEST_F(WrongGuessesTest, EachTryAfterFiveWaitsLongerAndTheRightPasscodeClearsTheCount) {
    authenticate();
    ASSERT_NE(screen(), nullptr);
    // Failures one to four set no wait, so the keypad stays usable after each.
    for (int i = 1; i <= 4; ++i) {
        type("0000\r");
        EXPECT_EQ(label(), QStringLiteral("incorrect")) << i;
        EXPECT_TRUE(keypadOn()) << i;
        EXPECT_EQ(statusText(), QString()) << i;
    }
    type("0000\r");
    EXPECT_EQ(label(), QStringLiteral("incorrect"));
    EXPECT_EQ(statusText(), QStringLiteral("Too many wrong passcodes. Try again in 1 second."));
    EXPECT_FALSE(keypadOn());
    EXPECT_FALSE(doneOn());
    // The wait is also announced to screen readers, not just drawn.
    EXPECT_TRUE(Accessibility::posts().last().text.contains(QStringLiteral("Try again in 1 second.")));

    // Meanwhile the right passcode is not even taken.
    type("1234\r");
    EXPECT_TRUE(VCManager::appLocked());
    EXPECT_NE(screen(), nullptr);
    EXPECT_EQ(label(), QStringLiteral("incorrect"));

    moveClock(1);
    EXPECT_EQ(statusText(), QString());
    EXPECT_TRUE(keypadOn());
    EXPECT_TRUE(doneOn());
    // The keypad was disabled during the wait; the screen must hold the focus again for typed
    // digits to reach it.
    EXPECT_EQ(QApplication::focusWidget(), screen());

    type("0000\r");
    EXPECT_EQ(statusText(), QStringLiteral("Too many wrong passcodes. Try again in 2 seconds."));
    saveScreenshotsAtSizes(QStringLiteral("authentication-wrong-passcode-wait"));
    // Half of the two-second wait: the line counts down while the keypad stays off.
    moveClock(1);
    EXPECT_EQ(statusText(), QStringLiteral("Too many wrong passcodes. Try again in 1 second."));
    EXPECT_FALSE(keypadOn());
    moveClock(1);
    type("0000\r");
    EXPECT_EQ(statusText(), QStringLiteral("Too many wrong passcodes. Try again in 4 seconds."));
    moveClock(4);
    // Four free tries and three that set a wait make seven; the entry typed during the first wait
    // added nothing.
    EXPECT_EQ(PasscodeAttempts::failures(), 7);

    type("1234\r");
    EXPECT_FALSE(VCManager::appLocked());
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(PasscodeAttempts::failures(), 0);
}

// A wait left when the program ended holds on the next start, where a
// passcode is asked for: unlocking, and the current one before a change.
class WaitAfterRestartTest : public WrongGuessesTest,
                                         public ::testing::WithParamInterface<PasswordViewControllerV3::PasswordMode> {};

TEST_P(WaitAfterRestartTest, TheScreenComesUpWaiting) {
    // Seven failures set a wait of 4 seconds and the last was 1 second ago, so 3 remain. Both
    // values are stored before the screen is shown, as a restart would find them.
    UserDefaults::standard().set(kFailuresKey, qint64(7));
    UserDefaults::standard().set(kLastFailureKey, clock.now().addingTimeInterval(-1).timeIntervalSince1970());
    if (GetParam() == PasswordViewControllerV3::PasswordMode::authentication) {
        authenticate();
    } else {
        VCManager::setAppLocked(false);
        presentScreen(Mode::modification);
    }
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(statusText(), QStringLiteral("Too many wrong passcodes. Try again in 3 seconds."));
    EXPECT_FALSE(keypadOn());
    type("1234\r");
    // Empty rather than "incorrect": the digits were not taken, so nothing was checked.
    EXPECT_EQ(label(), QString());
    EXPECT_NE(screen(), nullptr);

    moveClock(3);
    EXPECT_TRUE(keypadOn());
    // One more wrong passcode: the wait goes on doubling from where it was.
    type("0000\r");
    // The stored seven plus this one make eight failures, and 2 to the power of 3 is 8 seconds.
    EXPECT_EQ(statusText(), QStringLiteral("Too many wrong passcodes. Try again in 8 seconds."));
}

INSTANTIATE_TEST_SUITE_P(Modes, WaitAfterRestartTest,
                         ::testing::Values(PasswordViewControllerV3::PasswordMode::authentication,
                                           PasswordViewControllerV3::PasswordMode::modification),
                         [](const auto& info) {
                             return info.param == PasswordViewControllerV3::PasswordMode::authentication
                                        ? std::string("Unlock")
                                        : std::string("Change");
                         });

}  // namespace
