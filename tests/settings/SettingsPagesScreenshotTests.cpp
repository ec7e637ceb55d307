/*
 * Takes pictures of the settings pages for people to look at, asserting only that each page opens.
 * For every window size pictures() runs an opener, saves the sheet and dismisses it again, so each
 * picture starts from a freshly opened sheet.
 */
#include "settings/SettingsPagesTestSupport.h"

#include "core/ThemesV3.h"
#include "entrystore/EntryV3.h"

namespace {

class SettingsPagesScreenshotTest : public SettingsPagesTest {
protected:
    void TearDown() override {
        QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
        SettingsPagesTest::TearDown();
    }
    // The page in the large and the smallest window, light and dark.
    void pictures(const QString& name, const std::function<void()>& open) {
        // The window is resized before the page opens, so the page is laid out for that size from
        // the start.
        for (const QSize size : {QSize(1280, 800), QSize(360, 640)}) {
            window->resize(size);
            pumpEvents(6);
            open();
            // A failed ASSERT inside `open` returns only from that callable, so the failure has to
            // be checked here to avoid picturing the wrong page.
            if (HasFatalFailure()) return;
            // The first size gives a name such as "settings-themes-1280x800".
            saveScreenshots(QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()), sheet());
            launch->dismiss(false);
            pumpEvents(6);
        }
    }
    // In section 1 of Themes, row 0 leads to the light picker and row 1 to the dark one.
    void openPicker(int r) {
        ASSERT_NE(openPage(QStringLiteral("Themes")), nullptr);
        clickRow(1, r);
        // Themes itself counts as an appeared page until the picker replaces it, hence the check
        // on the page id.
        ASSERT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared() && shownPage()->pageId() != QStringLiteral("Themes"); }, 5000));
        pumpEvents(4);
    }
};

TEST_F(SettingsPagesScreenshotTest, ThePagesOfLooksAndBehaviour) {
    ThemesV3::setLightTheme(ThemesV3::TStyle::pastelLight, ThemesV3::TColor::green);
    EntryV3::createGroup(QStringLiteral("Work"));
    EntryV3::createGroup(QStringLiteral("Personal"));
    pictures(QStringLiteral("settings-themes"), [&] { ASSERT_NE(openPage(QStringLiteral("Themes")), nullptr); });
    pictures(QStringLiteral("settings-light-picker"), [&] { openPicker(0); });
    pictures(QStringLiteral("settings-dark-picker"), [&] { openPicker(1); });
    pictures(QStringLiteral("settings-experience"), [&] { ASSERT_NE(openPage(QStringLiteral("Experience")), nullptr); });
    pictures(QStringLiteral("settings-date-formats"), [&] { ASSERT_NE(openPage(QStringLiteral("DateFormats")), nullptr); });
    pictures(QStringLiteral("settings-entry-text"), [&] { ASSERT_NE(openPage(QStringLiteral("EntryText")), nullptr); });
    pictures(QStringLiteral("settings-new-entry-defaults"),
             [&] { ASSERT_NE(openPage(QStringLiteral("NewEntryDefaults")), nullptr); });
    pictures(QStringLiteral("settings-multi-journal"),
             [&] { ASSERT_NE(openPage(QStringLiteral("MultiJournalMode")), nullptr); });
    pictures(QStringLiteral("settings-automation"),
             [&] { ASSERT_NE(openPage(QStringLiteral("AutomationAndAI")), nullptr); });
}

}  // namespace
