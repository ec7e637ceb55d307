/*
 * Opens settings pages as a user would, clicks their rows, and compares what the page shows with
 * what is stored and what the rest of the program is told to redraw. A test opens a page, finds
 * cells by section and row, and after a click reads the cell, the stored key, the redraw recorder
 * and the home's full-reload flag. The recorder gathers across steps, so it is reset before a
 * click whose redraws are counted. Where a test opens several pages, it dismisses the settings and
 * pumps events in between, so that the next page is built from the stored values.
 */
#include "settings/SettingsPagesTestSupport.h"

#include "platform/ui/Switch.h"

#include <QAccessible>
#include <QLabel>

namespace {

class ExperiencePagesTest : public SettingsPagesTest {
protected:
    // For tests in safe mode, where opening the settings brings up one alert. It waits for exactly
    // one, triggers its first action and waits until none is left, since a page cannot be driven
    // as a user would with the notice still up.
    void openSettingsPastTheSafeModeNotice() {
        openSettings();
        ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }, 5000)) << "no safe-mode notice";
        alerts().first()->triggerAction(0);
        ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 5000));
        // Makes the settings sheet the active window once the notice is gone; the pumped events
        // let the activation arrive before a page is opened.
        sheet()->activateWindow();
        pumpEvents(4);
    }
};

TEST_F(ExperiencePagesTest, EachSwitchStoresItsKeyAndRedrawsOrReopensAsItShould) {
    const struct {
        int section, row;
        const char* title;
        const char* key;
        // True where the key says the opposite of the switch: "Show Preview" switched on means
        // hideEntryPreview is false.
        bool inverted;
        // The two reactions a switch can ask for: a full reload, flagged on the home, or an
        // immediate redraw, seen by the recorder. No case here expects both, and focused editing
        // expects neither.
        bool fullReload;
        bool redraws;
    } cases[] = {
        {0, 0, "Use Timeline-Entry Split View", "prefersSplitView", false, true, false},
        {1, 0, "Sort Latest Entry on Top", "prefersLatestFirstTimeline", false, false, true},
        {1, 1, "Show Preview of Entry Text", "hideEntryPreview", true, false, true},
        {1, 2, "Default to Today's Entry", "prefersCurrentDayDefaultVisibleTimeline", false, true, false},
        {2, 0, "Sort Latest Entry on Left-most Page", "prefersLatestFirstEntryPage", false, false, true},
        {2, 1, "Use Focused Editing Mode", "prefersFullScreenEditing", false, false, false},
        {2, 2, "Use Page Curl Animations", "prefersPageCurlAnimation", false, true, false},
    };
    // What nothing stored shows: on, except focused editing (not a phone) and page curl.
    const bool shownFresh[] = {true, true, true, true, true, false, false};
    // Walks shownFresh in step with cases, so the two arrays must keep the same order and length.
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(openPage(QStringLiteral("Experience")), nullptr);
        SettingTableViewCellV3* cell = row(c.section, c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->mainLabel()->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(cell->mainSwitch()->isChecked(), shownFresh[i++]);
        // From here on the case is judged against what the switch really showed, so a wrong fresh
        // state fails just the check above and not the ones after it.
        const bool shown = cell->mainSwitch()->isChecked();
        // Cleared just before the click, so that redraws caused by opening the page do not count.
        redraws.reset();
        clickSwitch(c.section, c.row);
        pumpEvents(4);
        // The row is looked up again rather than read through cell, because a click may have made
        // the table build a new cell.
        EXPECT_EQ(row(c.section, c.row)->mainSwitch()->isChecked(), !shown);
        const std::optional<QVariant> after = stored(c.key);
        ASSERT_TRUE(after.has_value());
        // Split view: shown true, so the click gives false, and false != false stores false. Entry
        // preview: the click gives false too, but false != true stores true.
        EXPECT_EQ(after->toBool(), (!shown) != c.inverted);
        EXPECT_EQ(home()->requiresFullReload(), c.fullReload);
        EXPECT_EQ(redraws.reloadsAll > 0, c.redraws);
        // The screens that do not show the setting may skip the redraw it names.
        EXPECT_EQ(redraws.settings, c.redraws ? QStringList{QString::fromLatin1(c.key)} : QStringList{});
        EXPECT_FALSE(home()->requiresDataSourceUIRefresh());
        // Cleared before the dismissal, so that the settings close with no full reload pending.
        home()->setRequiresFullReload(false);
        launch->dismiss(false);
        pumpEvents(6);
    }
}

TEST_F(ExperiencePagesTest, DateFormatsCheckTheStoredPresetAndAClickStoresAndRedraws) {
    const auto timelineFormats = SettingsV3::Presets::TimelineDateFormat::allCases();
    const auto pageFormats = SettingsV3::Presets::EntryPageDateFormat::allCases();
    // The samples show the minute the page opened: the clock is read on both
    // sides of the opening, as a minute may turn in between.
    const auto samples = [&] {
        // Indexed as [row][section], like the cells below: 0 is the timeline sample and 1 the
        // entry page sample of the same row.
        QList<QStringList> both;
        for (int r = 0; r < 4; ++r) both.append({timelineFormats[r].sampleText(), pageFormats[r].sampleText()});
        return both;
    };
    const QList<QStringList> before = samples();
    ASSERT_NE(openPage(QStringLiteral("DateFormats")), nullptr);
    const QList<QStringList> after = samples();
    for (int r = 0; r < 4; ++r) {
        for (int section = 0; section < 2; ++section) {
            const QString shown = row(section, r)->mainLabel()->text();
            // If the clock read 10:59 before the opening and 11:00 after it, the page may rightly
            // show either.
            EXPECT_TRUE(shown == before[r][section] || shown == after[r][section])
                << shown.toStdString() << " is not " << after[r][section].toStdString();
        }
        // Compared by its beginning only, as the accessible name may go on after the sample.
        const QString name = QAccessible::queryAccessibleInterface(row(0, r))->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(before[r][0]) || name.startsWith(after[r][0])) << name.toStdString();
        EXPECT_EQ(checked(0, r), r == 0) << "fresh: \"MMMMd\"";
        EXPECT_EQ(checked(1, r), r == 3) << "fresh: \"EEEEddMMMMyyyyhhmma\"";
    }
    launch->dismiss(false);
    pumpEvents(6);

    // A value that none of the four rows stands for, written past the page. The page has to show
    // it as no check at all and not fall back to the first row; the entry page section, stored
    // under its own key, keeps its default.
    UserDefaults::standard().set(QStringLiteral("preferredDateFormatTimeline"), QStringLiteral("yyyy"));
    ASSERT_NE(openPage(QStringLiteral("DateFormats")), nullptr);
    for (int r = 0; r < 4; ++r) EXPECT_FALSE(checked(0, r)) << "an unknown format checks none";
    EXPECT_TRUE(checked(1, 3));

    redraws.reset();
    clickRow(0, 2);
    EXPECT_EQ(stored("preferredDateFormatTimeline").value_or(QVariant()).toString(), QStringLiteral("MMMMdEEEE"));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(checked(0, r), r == 2);
    EXPECT_GT(redraws.reloadsAll, 0);
    EXPECT_EQ(redraws.settings, QStringList{QStringLiteral("preferredDateFormatTimeline")});
    EXPECT_FALSE(home()->requiresFullReload());

    // The checked row again: stored again, redrawn again.
    redraws.reloadsAll = 0;
    // Only the counter was zeroed. The recorder's list of settings still holds the first click's
    // key, so this step checks the counter alone.
    clickRow(0, 2);
    EXPECT_TRUE(checked(0, 2));
    EXPECT_GT(redraws.reloadsAll, 0);

    // A full reset this time, so that the list compared below can hold the entry page key and
    // nothing from the timeline clicks.
    redraws.reset();
    clickRow(1, 0);
    EXPECT_EQ(stored("preferredDateFormatEntryPage").value_or(QVariant()).toString(), QStringLiteral("ddMMMMyyyy"));
    EXPECT_EQ(redraws.settings, QStringList{QStringLiteral("preferredDateFormatEntryPage")});
    EXPECT_TRUE(checked(1, 0));
    EXPECT_FALSE(checked(1, 3));
    EXPECT_TRUE(checked(0, 2)) << "the other section keeps its check";
}

// Safe mode holds eight keys: their rows show the safe value and cannot be
// switched; the others work.
TEST_F(ExperiencePagesTest, SafeModeHoldsItsEightKeysOnEveryPage) {
    // Each stored as the opposite of its safe value.
    for (const auto& [key, value] : {std::pair{"prefersSplitView", true}, {"hideEntryPreview", false},
                                     {"prefersFullScreenEditing", true}, {"prefersPageCurlAnimation", true},
                                     {"allowMultiJournal", false}, {"autoReopenMostRecentDiaryGroup", true},
                                     {"autoMoodDetection", true}, {"autoWeatherSelection", true}})
        UserDefaults::standard().set(QString::fromLatin1(key), value);
    // Turned on after the opposite values are in place and before the settings first open, since
    // the opening helper waits for the safe-mode notice.
    SAFE_MODE = true;
    const struct {
        const char* page;
        int section, row;
        // What the switch shows, not what the key holds. hideEntryPreview is stored as false, its
        // safe value is true, and its switch is inverted, so the row shows off.
        bool shows;
    } held[] = {
        {"Experience", 0, 0, false},       {"Experience", 1, 1, false},       {"Experience", 2, 1, false},
        {"Experience", 2, 2, false},       {"EntryText", 3, 0, false},        {"MultiJournalMode", 0, 0, true},
        {"MultiJournalMode", 1, 0, false}, {"AutomationAndAI", 0, 0, false}, {"AutomationAndAI", 0, 1, false},
    };
    for (const auto& h : held) {
        SCOPED_TRACE(testing::Message() << h.page << " " << h.section << "/" << h.row);
        openSettingsPastTheSafeModeNotice();
        ASSERT_NE(openPage(QString::fromLatin1(h.page)), nullptr);
        SettingTableViewCellV3* cell = row(h.section, h.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->mainSwitch()->isChecked(), h.shows);
        EXPECT_FALSE(cell->mainSwitch()->isEnabled());
        // A second UserDefaults on the same file reads what was written there, not what the shared
        // object holds in memory. The whole dictionary is compared, so a write to a different key
        // by the click would show up too.
        const QVariantMap before = UserDefaults(UserDefaults::standard().filePath()).dictionaryRepresentation();
        clickRow(h.section, h.row);
        EXPECT_EQ(row(h.section, h.row)->mainSwitch()->isChecked(), h.shows);
        EXPECT_EQ(UserDefaults(UserDefaults::standard().filePath()).dictionaryRepresentation(), before);
        launch->dismiss(false);
        pumpEvents(6);
    }
    // The counterpart: a key outside the eight still works in safe mode. Its switch is inverted as
    // well: on with nothing stored, and the click that turns it off stores true.
    openSettingsPastTheSafeModeNotice();
    ASSERT_NE(openPage(QStringLiteral("NewEntryDefaults")), nullptr);
    EXPECT_EQ(row(0, 0)->mainLabel()->text(), QStringLiteral("Mood and Weather"));
    EXPECT_TRUE(row(0, 0)->mainSwitch()->isChecked());
    EXPECT_TRUE(row(0, 0)->mainSwitch()->isEnabled());
    clickSwitch(0, 0);
    EXPECT_EQ(stored("NoMoodWeatherDefault"), std::optional<QVariant>(true));
}

}  // namespace
