/*
 * Checks the settings pages about journals and new entries against real journal folders and stored
 * keys. A test prepares journals and defaults first, then opens the page, because the page judges
 * the number of journals and the stored mode as it opens. After that it clicks rows and reads the
 * cells, the stored keys and the launch controller that presents the settings. The fixture empties
 * the journal folder on both sides of a test, so the number of journals is the one the test made.
 */
#include "settings/SettingsPagesTestSupport.h"

#include "entrystore/EntryV3.h"
#include "platform/ui/Switch.h"

#include <QLabel>

namespace {

class JournalPagesTest : public SettingsPagesTest {
protected:
    // The folder is removed after the base has set up and, in TearDown, before the base cleans up,
    // so both times the path is asked for while the base fixture's environment is in place.
    // Left-over journals would change the counts on which the switches depend.
    void SetUp() override {
        SettingsPagesTest::SetUp();
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
    }
    void TearDown() override {
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        SettingsPagesTest::TearDown();
    }
};

TEST_F(JournalPagesTest, TwoJournalsForceMultiJournalModeOnAndStoreIt) {
    EntryV3::createGroup(QStringLiteral("Work"));
    EntryV3::createGroup(QStringLiteral("Home"));
    ASSERT_EQ(EntryV3::listGroups().size(), 2);
    // The contrary value: with two journals the page must overrule it, not merely show it
    // differently.
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), false);
    ASSERT_NE(openPage(QStringLiteral("MultiJournalMode")), nullptr);
    EXPECT_EQ(row(0, 0)->mainLabel()->text(), QStringLiteral("Enable Multi-Journal Mode"));
    EXPECT_TRUE(row(0, 0)->mainSwitch()->isChecked());
    EXPECT_FALSE(row(0, 0)->mainSwitch()->isEnabled());
    // Read before any click, so the correction comes from opening the page alone.
    EXPECT_EQ(stored("allowMultiJournal"), std::optional<QVariant>(true)) << "on disk at page open";
    clickRow(0, 0);
    EXPECT_TRUE(row(0, 0)->mainSwitch()->isChecked()) << "cannot be turned off";
    EXPECT_EQ(stored("allowMultiJournal"), std::optional<QVariant>(true));
    // Multi-journal mode on: the journal may stay open.
    EXPECT_TRUE(row(1, 0)->mainSwitch()->isEnabled());
}

TEST_F(JournalPagesTest, WithOneJournalBothStatesWorkAndOffHoldsKeepOpen) {
    // One journal is the case where the mode is free to be on or off, so the stored value counts.
    EntryV3::createGroup(QStringLiteral("Default"));
    UserDefaults::standard().set(QStringLiteral("allowMultiJournal"), true);
    ASSERT_NE(openPage(QStringLiteral("MultiJournalMode")), nullptr);
    EXPECT_TRUE(row(0, 0)->mainSwitch()->isEnabled());
    EXPECT_TRUE(row(0, 0)->mainSwitch()->isChecked());
    EXPECT_EQ(row(1, 0)->mainLabel()->text(), QStringLiteral("Keep Current Journal Open on Quit"));
    EXPECT_FALSE(row(1, 0)->mainSwitch()->isChecked());
    EXPECT_TRUE(row(1, 0)->mainSwitch()->isEnabled());
    // Kept only to compare addresses after the click. The cell may be gone by then, so it must not
    // be used through this pointer.
    SettingTableViewCellV3* keepBefore = row(1, 0);

    clickSwitch(0, 0);
    pumpEvents(4);
    EXPECT_EQ(stored("allowMultiJournal"), std::optional<QVariant>(false));
    EXPECT_TRUE(home()->requiresFullReload());
    EXPECT_NE(row(1, 0), keepBefore) << "section 2 was made again";
    // With the mode off the row shows on and is locked, yet its key stays unset: the display
    // follows the mode and is not a stored choice. That is why it goes back to off when the mode
    // returns.
    EXPECT_TRUE(row(1, 0)->mainSwitch()->isChecked());
    EXPECT_FALSE(row(1, 0)->mainSwitch()->isEnabled());
    EXPECT_FALSE(stored("autoReopenMostRecentDiaryGroup").has_value()) << "nothing stored for it";

    clickSwitch(0, 0);
    pumpEvents(4);
    EXPECT_EQ(stored("allowMultiJournal"), std::optional<QVariant>(true));
    EXPECT_FALSE(row(1, 0)->mainSwitch()->isChecked());
    EXPECT_TRUE(row(1, 0)->mainSwitch()->isEnabled());
    clickSwitch(1, 0);
    EXPECT_EQ(stored("autoReopenMostRecentDiaryGroup"), std::optional<QVariant>(true));
}

TEST_F(JournalPagesTest, SwitchOrManageJournalsClosesTheSettingsAndTheJournalForThePicker) {
    ASSERT_NE(openPage(QStringLiteral("MultiJournalMode")), nullptr);
    EXPECT_EQ(row(0, 1)->mainLabel()->text(), QStringLiteral("Switch or Manage Journals..."));
    // Counted from here, as the number may already have moved before the click.
    const int unloadsBefore = unloads;
    clickRow(0, 1);
    // The picker is the last step of the chain. Once it has been asked for, the settings must
    // already be gone and the journal unloaded exactly once.
    ASSERT_TRUE(waitUntil([&] { return launch->pickers == 1; }, 5000)) << "no journal picker asked for";
    EXPECT_EQ(launch->presentedViewController(), nullptr) << "the settings closed first";
    EXPECT_EQ(unloads, unloadsBefore + 1) << "the journal closed";
    EXPECT_EQ(launch->sequences, 0);
}

TEST_F(JournalPagesTest, NewEntryDefaultsAndAutomationSwitchesStoreTheirKeys) {
    const struct {
        const char* page;
        int row;
        const char* title;
        const char* key;
        // These switches start on, so the click turns them off. The mood and weather key is worded
        // as a "No", so off is stored as true; the other two store false.
        bool storedAfterClick;
        int sections;  // Automation & AI also holds the weather service's keys
    } cases[] = {
        {"NewEntryDefaults", 0, "Mood and Weather", "NoMoodWeatherDefault", true, 1},
        {"AutomationAndAI", 0, "Auto Mood Detection", "autoMoodDetection", false, 2},
        {"AutomationAndAI", 1, "Auto Weather Selection", "autoWeatherSelection", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(openPage(QString::fromLatin1(c.page)), nullptr);
        EXPECT_EQ(shownPage()->tableView()->numberOfSections(), c.sections);
        EXPECT_EQ(row(0, c.row)->mainLabel()->text(), QString::fromLatin1(c.title));
        EXPECT_TRUE(row(0, c.row)->mainSwitch()->isChecked()) << "on when nothing is stored";
        clickSwitch(0, c.row);
        EXPECT_EQ(stored(c.key), std::optional<QVariant>(c.storedAfterClick));
        EXPECT_FALSE(home()->requiresFullReload());
        // The next case may need a different page, so the settings are closed and opened afresh.
        launch->dismiss(false);
        pumpEvents(6);
    }
}

}  // namespace
