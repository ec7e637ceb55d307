/*
 * Checks the static caption tables behind the settings pages without opening any window. One test
 * walks every page id and tests its captions for a home row and unwanted words, the other pins the
 * wording of chosen headers and footers and the mapping from row identifier to page id.
 */
#include "settings/SettingsHomeRows.h"
#include "settings/SettingsPageTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsPageTexts, EveryTopLevelPageHasAHomeRowAndNoFooterNamesAnotherPlatform) {
    const QStringList ids = SettingsPageTexts::pageIds();
    // Adding or removing a page id means changing this count.
    EXPECT_EQ(ids.size(), 13);
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(SettingsPageTexts::captions(id).isEmpty());
        // An underscore marks a page reached from another page, such as "Themes_LightPicker",
        // which needs no home row of its own.
        if (!id.contains(QLatin1Char('_'))) {
            EXPECT_TRUE(SettingsHomeRows::row(SettingsHomeRows::kSubmenuCellPrefix + id).has_value());
        }
        // Both texts are optional, so a missing one is searched as an empty string and passes.
        for (const auto& c : SettingsPageTexts::captions(id))
            for (const char* word : {"iOS", "iPadOS", "macOS", "iCloud", "Apple", "iPhone", "OpenWeatherAPI", "⌘"})
                EXPECT_FALSE(c.footer.value_or(QString()).contains(QString::fromUtf8(word)) ||
                             c.header.value_or(QString()).contains(QString::fromUtf8(word)))
                    << word;
    }
    EXPECT_EQ(SettingsPageTexts::captions(QStringLiteral("Nope")).size(), 0);
}

TEST(SettingsPageTexts, ChangedCaptionsReadAsTheyShould) {
    // `footer` picks which of the two texts is read. Only the ending is compared, so the words
    // before it may change freely.
    const struct {
        const char* page;
        int section;
        bool footer;
        const char* endsWith;
    } cases[] = {
        {"Themes", 0, true, "System - Follows the desktop's light or dark style."},
        {"Experience", 1, true, "with the Timeline scroll panel at the top."},
        {"Experience", 2, true, "swipe between entries."},
        {"StorageLocationAndUsage", 1, false, "Cloud Storage State"},
        {"Passcode", 1, true, "is told \"Penmoor is locked\" and reads or changes nothing until you unlock."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const std::optional<QString> text = c.footer ? SettingsPageTexts::footer(QString::fromLatin1(c.page), c.section)
                                                     : SettingsPageTexts::header(QString::fromLatin1(c.page), c.section);
        // Stops before the dereference below when the section has no such text.
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->endsWith(QString::fromUtf8(c.endsWith))) << text->toStdString();
    }
    // The table above has already asserted that this footer exists.
    EXPECT_FALSE(SettingsPageTexts::footer(QStringLiteral("Experience"), 1)->contains(QStringLiteral("temporary")));
    EXPECT_TRUE(SettingsPageTexts::footer(QStringLiteral("AutomationAndAI"), 0)
                    ->contains(QStringLiteral("Auto-selection can be overridden on a per-entry basis.")));
    // Auto has no brightness to follow here.
    EXPECT_FALSE(SettingsPageTexts::footer(QStringLiteral("Themes"), 0)->contains(QStringLiteral("brightness is low")));
    EXPECT_TRUE(SettingsPageTexts::footer(QStringLiteral("Experience"), 2)->contains(QStringLiteral("To exit, press Esc.")));
    EXPECT_EQ(SettingsHomeRows::pageId(QStringLiteral("Settings_SubmenuCell_Themes_LightPicker")),
              std::optional<QString>(QStringLiteral("Themes_LightPicker")));
    EXPECT_EQ(SettingsHomeRows::pageId(QStringLiteral("Nope")), std::nullopt);
}

}  // namespace
