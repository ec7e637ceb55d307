// Work the program puts off until the journal opened at start has loaded, or
// until the window's first frame, is still done on every kind of start,
// before anyone asks for it.

#include "AppFlowSupport.h"
#include "entrystore/TextMoodClassifier.h"
#include "shell/PasscodeHash.h"

#include <QApplication>

namespace {

using namespace appflow;

enum class FirstScreen { timeline, journalPicker, passcode };

class StartUpFlowTest : public AppFlow, public ::testing::WithParamInterface<FirstScreen> {};

TEST_P(StartUpFlowTest, TheMoodModelIsReadWithoutBeingAskedFor) {
    // The other journal leaves the choice to the picker.
    const QStringList journals = GetParam() == FirstScreen::journalPicker
                                     ? QStringList{QStringLiteral("Default"), QStringLiteral("Travel")}
                                     : QStringList{QStringLiteral("Default")};
    for (const QString& journal : journals) EntryV3::newEntry(journal);
    if (GetParam() == FirstScreen::passcode) {
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
    }
    EntryV3::resetProcessState();
    ASSERT_FALSE(TextMoodClassifier::isSharedLoaded());

    start();
    if (GetParam() == FirstScreen::timeline) { ASSERT_NE(waitForTimeline(), nullptr); }
    EXPECT_TRUE(waitUntil([] { return TextMoodClassifier::isSharedLoaded(); }, 10000))
        << "the mood model was never read";
    // The window icon follows the first frame.
    EXPECT_TRUE(waitUntil([] { return !QApplication::windowIcon().isNull(); }, 10000)) << "the window got no icon";
    quit();
}

INSTANTIATE_TEST_SUITE_P(FirstScreens, StartUpFlowTest,
                         ::testing::Values(FirstScreen::timeline, FirstScreen::journalPicker, FirstScreen::passcode),
                         [](const ::testing::TestParamInfo<FirstScreen>& info) {
                             switch (info.param) {
                             case FirstScreen::timeline: return "timeline";
                             case FirstScreen::journalPicker: return "journalPicker";
                             case FirstScreen::passcode: return "passcode";
                             }
                             return "unknown";
                         });

}  // namespace
