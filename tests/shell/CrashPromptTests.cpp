// The crash prompt of the launch screen after an abnormal end.

#include "LaunchRoadTestSupport.h"
#include "platform/ui/AlertController.h"

#include <QTest>

namespace {

using testsupport::logMessages;

// Leaves the traces of a crashed run in the defaults, starts the launch window, and checks whether
// the user is asked and where the answers lead. The table cases fix the clock at this time and
// vary the crash text, the age of the last heartbeat and the mark of a failed Safe Mode. The
// remaining tests answer the prompt by keyboard and follow the launch to the screen it ends on.
// Defaults and the clock must be set before startWindow(), which starts the launch that uses them.
constexpr double kNow = 1'800'000'000.0;
const QString kCrash = QStringLiteral("crashString");
const QString kLastActive = QStringLiteral("applicationLastActiveTime");
const QString kSafeModeFailed = QStringLiteral("safe_mode_failed");
// The ending expected when the mark of a failed Safe Mode was stored; the second advice below is
// for the other prompts.
const QString kFirstAdvice = QStringLiteral(
    "\n\nUnfortunately, Safe Mode cannot resolve this issue automatically. Please seek help and report the error via "
    "Recovery Mode.");
const QString kSecondAdvice = QStringLiteral(
    "\n\nPlease report the error via Recovery Mode if this issue persists. Entering Recovery Mode will also enable "
    "Safe Mode.");

struct CrashCase {
    const char* name;
    // No value means the key is not stored. An empty text is still a crash, only one without a
    // message.
    std::optional<QString> crash;
    std::optional<double> heartbeatAge;  // seconds before now; none: never stored
    bool safeModeFailed;
    bool expectPrompt;
    QString expectedMessage;
};

// The heartbeat limit lies between the two neighbours: an age of 150 seconds still prompts, 151 is
// taken for a false alarm. A crash with no heartbeat at all prompts too. An empty text drops the
// "Error:" line but keeps the rest of the message.
const CrashCase kCrashCases[] = {
    {"NoHeartbeat", QStringLiteral("Index out of range"), {}, false, true,
     QStringLiteral("Don't worry, your work should be saved and intact.\n\nError: 'Index out of range'") + kSecondAdvice},
    {"Heartbeat150s", QStringLiteral("Index out of range"), 150.0, false, true,
     QStringLiteral("Don't worry, your work should be saved and intact.\n\nError: 'Index out of range'") + kSecondAdvice},
    {"Heartbeat151sFalseAlarm", QStringLiteral("Index out of range"), 151.0, false, false, {}},
    {"EmptyTextNoErrorLine", QString(), 10.0, false, true,
     QStringLiteral("Don't worry, your work should be saved and intact.") + kSecondAdvice},
    {"SafeModeFailedFirstAdvice", QStringLiteral("boom"), {}, true, true,
     QStringLiteral("Don't worry, your work should be saved and intact.\n\nError: 'boom'") + kFirstAdvice},
    {"NoCrashString", {}, {}, false, false, {}},
};

// Makes googletest print the name of a case instead of the bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

// The heartbeat would stamp the real time over the prompt's.
class QuietAppDelegate : public AppDelegate {
public:
    void updateAppActivityGivenActive() override {}
};

class CrashPromptTest : public LaunchRoadFixture, public ::testing::WithParamInterface<CrashCase> {
protected:
    std::unique_ptr<AppDelegate> makeDelegate() override { return std::make_unique<QuietAppDelegate>(); }

    // Null when nothing is presented and also when the presented screen is not an alert, such as
    // the journal.
    AlertController* prompt() const { return qobject_cast<AlertController*>(launch->presentedViewController()); }
};

// A suite of its own for tests without a table row; they use TEST_F and must not call GetParam().
class CrashPromptActionsTest : public CrashPromptTest {};

TEST_P(CrashPromptTest, PromptsOnlyForARecentCrashAndConsumesTheCrash) {
    const CrashCase& c = GetParam();
    UserDefaults& defaults = UserDefaults::standard();
    if (c.crash) defaults.set(kCrash, *c.crash);
    // For an age of 150 the stored time is 1,799,999,850.
    if (c.heartbeatAge) defaults.set(kLastActive, kNow - *c.heartbeatAge);
    if (c.safeModeFailed) defaults.set(kSafeModeFailed, true);
    makeJournals({QStringLiteral("Travel")});
    // With the clock standing still, the age is exact, and the cases at 150 and 151 seconds cannot
    // drift across the limit.
    clock = [] { return kNow; };
    startWindow();

    // The crash text is gone whether or not the user was asked, so the same crash does not count
    // again at the next start.
    EXPECT_FALSE(defaults.contains(kCrash));
    // The launch moves the last active time forward to its own clock; the silenced heartbeat
    // leaves this value alone.
    EXPECT_EQ(defaults.doubleValue(kLastActive), kNow);
    if (!c.expectPrompt) {
        EXPECT_EQ(prompt(), nullptr);
        // The false alarm is logged for an old crash, but not when there was no crash text to
        // judge.
        EXPECT_EQ(logMessages().contains(QStringLiteral("Crash occured but false alarm is assumed.")),
                  c.crash.has_value());
        EXPECT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
        return;
    }
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title(), QStringLiteral("Sorry, something went wrong :("));
    EXPECT_EQ(prompt()->message(), c.expectedMessage);
    ASSERT_EQ(prompt()->actions().size(), 2);
    EXPECT_EQ(prompt()->actions()[0].title(), QStringLiteral("Launch Recovery Mode"));
    EXPECT_EQ(prompt()->actions()[1].title(), QStringLiteral("Launch app normally"));
    // The mark is used up by the prompt, so a later crash does not get the first advice because of
    // an old failure.
    EXPECT_FALSE(defaults.contains(kSafeModeFailed));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Prompting user about crash.")));
    EXPECT_TRUE(launch->activityIndicator()->isVisible());
    // The launch waits for the answer: the indicator is showing, but no journal has been loaded
    // behind the prompt.
    EXPECT_EQ(model->state().loads, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CrashPromptTest, ::testing::ValuesIn(kCrashCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Escape is "Launch app normally": the road goes on and opens the journal.
TEST_F(CrashPromptActionsTest, EscapeLaunchesNormally) {
    // No heartbeat is stored along with the text, and such a crash prompts whatever the clock
    // says.
    UserDefaults::standard().set(kCrash, QStringLiteral("boom"));
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_NE(prompt(), nullptr);
    QTest::keyClick(prompt(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    // The one journal made above is the one loaded, so Escape led down the ordinary road to its
    // end.
    EXPECT_EQ(model->state().loadedGroup, QStringLiteral("Travel"));
}

// A program without its recovery screen (only its passcode screens register
// it) still goes on, in Safe Mode, without a dead end.
TEST_F(CrashPromptActionsTest, RecoveryModeUnregisteredContinuesInSafeMode) {
    UserDefaults::standard().set(kCrash, QStringLiteral("boom"));
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_NE(prompt(), nullptr);
    // Return presses the default button, so the key must wait until the buttons exist and the
    // first, Recovery Mode, is the default.
    ASSERT_TRUE(waitUntil([&] { return prompt()->buttons().size() == 2 && prompt()->buttons()[0]->isDefault(); }));
    QTest::keyClick(prompt(), Qt::Key_Return);
    // The normal road goes on (safe mode's settings choose where it leads).
    const QStringList roadEnds = {ShellStoryboard::splitIdentifier, ShellStoryboard::timelineIdentifier,
                                  ShellStoryboard::journalPickerIdentifier};
    ASSERT_TRUE(waitUntil([&] { return roadEnds.contains(presentedIdentifier()); }));
    EXPECT_TRUE(SAFE_MODE);
    // The flag is global to the process; left on, it would put the tests that follow in Safe Mode.
    SAFE_MODE = false;
}

// With recovery mode registered it is presented full screen in Safe Mode.
TEST_F(CrashPromptActionsTest, RecoveryModePresentedWhenRegistered) {
    Storyboard::registerViewController(ShellStoryboard::name, ShellStoryboard::recoveryIdentifier,
                                       [] { return new StandInScreen(QStringLiteral("Recovery")); });
    UserDefaults::standard().set(kCrash, QStringLiteral("boom"));
    // No journals are made here: the recovery screen must be reached without any.
    startWindow();
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->actions()[0].title(), QStringLiteral("Launch Recovery Mode"));
    ASSERT_TRUE(waitUntil([&] { return prompt()->buttons().size() == 2 && prompt()->buttons()[0]->isDefault(); }));
    QTest::keyClick(prompt(), Qt::Key_Return);
    ASSERT_TRUE(waitForPresented(ShellStoryboard::recoveryIdentifier));
    EXPECT_EQ(launch->presentedViewController()->modalPresentationStyle(),
              ViewController::ModalPresentationStyle::FullScreen);
    EXPECT_TRUE(SAFE_MODE);
    SAFE_MODE = false;
}

}  // namespace
