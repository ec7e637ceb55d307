#pragma once

// The settings pages as a person reaches them: the sheet opened as the menu
// opens it, a home row clicked, the page's rows clicked and keyed.

#include "settings/SettingsHomeRows.h"
#include "settings/SettingsTestSupport.h"
#include "timeline/VCEntryDataSource.h"

// A display observer of the open-journal model that counts full redraws
// and notes the settings they were asked for.
struct RedrawCounter : VCEntryDataSourceUiDelegate {
    int reloadsAll = 0;
    QStringList settings;  // raw keys
    void entryDataSourceReloadEntries(VCEntryDataSource&, const std::optional<Rows>& rows) override {
        if (!rows) ++reloadsAll;
    }
    void entryDataSourceSettingDidChange(VCEntryDataSource& source, SettingsV3::Key key) override {
        settings << key.rawValue();
        VCEntryDataSourceUiDelegate::entryDataSourceSettingDidChange(source, key);
    }
    void reset() {
        reloadsAll = 0;
        settings.clear();
    }
};

class SettingsPagesTest : public SettingsSheetTest {
protected:
    void SetUp() override {
        SettingsSheetTest::SetUp();
        VCEntryDataSource::shared().addUiDelegate(&redraws);
        pumpEvents(4);
        redraws.reloadsAll = 0;
    }
    void TearDown() override {
        VCEntryDataSource::shared().removeUiDelegate(&redraws);
        SettingsSheetTest::TearDown();
    }

    // Clicks the page's row on the home and waits for the page.
    SettingsSubmenuTemplateTableViewControllerV3* openPage(const QString& pageId) {
        if (!home()) openSettings();
        auto* row = home()->tableView()->findChild<TableViewCell*>(SettingsHomeRows::kSubmenuCellPrefix + pageId);
        EXPECT_NE(row, nullptr) << pageId.toStdString();
        if (!row) return nullptr;
        home()->tableView()->ensureWidgetVisible(row);
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return shownPage() && shownPage()->isAppeared() && shownPage()->pageId() == pageId; },
                              5000))
            << "page " << pageId.toStdString() << " did not open";
        pumpEvents(4);
        return shownPage();
    }
    SettingTableViewCellV3* row(int section, int r) const {
        return shownPage() ? qobject_cast<SettingTableViewCellV3*>(shownPage()->tableView()->cellForRow(IndexPath{section, r}))
                           : nullptr;
    }
    // A click on the row, as on its text.
    void clickRow(int section, int r) {
        SettingTableViewCellV3* cell = row(section, r);
        ASSERT_NE(cell, nullptr) << section << "/" << r;
        shownPage()->tableView()->ensureWidgetVisible(cell);
        QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, QPoint(12, cell->height() / 2));
        pumpEvents(4);
    }
    void clickSwitch(int section, int r) {
        SettingTableViewCellV3* cell = row(section, r);
        ASSERT_NE(cell, nullptr) << section << "/" << r;
        shownPage()->tableView()->ensureWidgetVisible(cell);
        QTest::mouseClick(cell->mainSwitch(), Qt::LeftButton);
        pumpEvents(4);
    }
    bool checked(int section, int r) const {
        SettingTableViewCellV3* cell = row(section, r);
        return cell && cell->accessoryType() == TableViewCell::AccessoryType::Checkmark;
    }
    static std::optional<QVariant> stored(const char* key) {
        // What the settings file on disk holds.
        const QVariant value = UserDefaults(UserDefaults::standard().filePath()).object(QString::fromLatin1(key));
        return value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
    }

    RedrawCounter redraws;
};
