/*
 * Builds one page holding the settings row kinds in several states and saves pictures of it, of
 * the home and of the alert for an unavailable page. Apart from the first switch, the rows set
 * their controls directly instead of binding them to a setting, so the looks can be fixed without
 * stored values. The steps share one open sheet, so their order matters: home, top of the page,
 * its end, then back and on to the missing page.
 */
#include "settings/SettingsTestSupport.h"

#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"

#include <QLabel>
#include <QSlider>
#include <QScrollBar>
#include <QTimeEdit>

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;

// The empty subclass gives the pictures a suite name of their own, so a test filter can pick them
// or leave them out.
class SettingsScreenshotTest : public SettingsSheetTest {};

// Every kind of row, in each of its states, for people to look at.
TEST_F(SettingsScreenshotTest, APageWithEveryKindOfRowAndTheUnavailableAlert) {
    registerPage(QStringLiteral("Fixture"), [](Page& page) {
        const auto label = [](const char* text) {
            // The lambda keeps only the pointer, which is enough because the callers pass string
            // literals.
            return [text](SettingTableViewCellV3& cell) { cell.mainLabel()->setText(QString::fromUtf8(text)); };
        };
        return QList<SettingsSection>{
            {QStringLiteral("Switches"),
             {{QStringLiteral("Switch"),
               [&page](SettingTableViewCellV3& cell) {
                   // An inverted row: it shows on while the hide setting is false.
                   Page::configureSwitchRow(cell, QStringLiteral("Show Preview of Entry Text"), true,
                                            SettingsV3::Key::shouldHideEntryPreview, false, &page);
               }},
              {QStringLiteral("Switch"),
               [](SettingTableViewCellV3& cell) {
                   cell.mainLabel()->setText(QStringLiteral("Use Page Curl Animations"));
                   cell.mainSwitch()->setChecked(false);
               }},
              {QStringLiteral("Switch"),
               [](SettingTableViewCellV3& cell) {
                   cell.mainLabel()->setText(QStringLiteral("Allow Watch Sync (held by safe mode)"));
                   // Disabling the switch directly gives the locked look without turning SAFE_MODE
                   // on for the whole page.
                   cell.mainSwitch()->setEnabled(false);
               }}},
             QStringLiteral("A footer that runs over more than one line, as most settings footers do, so that its "
                            "wrapping can be seen.")},
            {QStringLiteral("Controls"),
             {{QStringLiteral("SegmentedControl"),
               [](SettingTableViewCellV3& cell) {
                   // Inserting at numberOfSegments() appends, which keeps the titles in list
                   // order. They must be in place before index 2, "Auto", can be selected.
                   for (const char* t : {"Light", "Dark", "Auto", "System"})
                       cell.mainSegmentedControl()->insertSegment(QString::fromLatin1(t),
                                                                   cell.mainSegmentedControl()->numberOfSegments());
                   cell.mainSegmentedControl()->setSelectedSegmentIndex(2);
               }},
              {QStringLiteral("Label"), label("Example Timeline Preview Text Size")},
              {QStringLiteral("Slider"), [](SettingTableViewCellV3& cell) { cell.mainSlider()->setValue(35); }},
              {QStringLiteral("DatePicker"),
               [](SettingTableViewCellV3& cell) { cell.mainDatePicker()->setTime(QTime(21, 30)); }}},
             std::nullopt},
            {QStringLiteral("Actions and Choices"),
             {{QStringLiteral("Action"), label("Siri Shortcuts")},
              {QStringLiteral("TintedAction"), label("Switch or Manage Journals...")},
              {QStringLiteral("DestructiveAction"), label("Reset Siri Suggestions")},
              {QStringLiteral("TitleSubtitle"),
               [](SettingTableViewCellV3& cell) {
                   cell.mainLabel()->setText(QStringLiteral("Free Local Storage Available"));
                   cell.secondaryLabel()->setText(QStringLiteral("112.4 GB"));
               }},
              {QStringLiteral("ColorScheme"),
               [](SettingTableViewCellV3& cell) {
                   cell.mainLabel()->setText(QStringLiteral("Red"));
                   for (const char* c : {"#d9534f", "#ffffff", "#333333"}) {
                       // Created without a parent; adding it to the cell's layout below hands it
                       // to the widget that layout belongs to.
                       auto* swatch = new QLabel;
                       swatch->setFixedSize(22, 22);
                       // A plain QLabel does not paint its own background, so without this the
                       // palette colour would not show.
                       swatch->setAutoFillBackground(true);
                       QPalette p = swatch->palette();
                       p.setColor(QPalette::Window, QColor(QString::fromLatin1(c)));
                       swatch->setPalette(p);
                       cell.colorStackLayout()->addWidget(swatch);
                   }
               }},
              {QStringLiteral("Cell"),
               [](SettingTableViewCellV3& cell) {
                   cell.mainLabel()->setText(QStringLiteral("Cloud Storage"));
               }},
              {QStringLiteral("Cell"),
               [](SettingTableViewCellV3& cell) {
                   cell.mainLabel()->setText(QStringLiteral("Local Storage"));
                   // This row and the one before it use the same kind, so the picture shows a
                   // choice both with and without its checkmark.
                   cell.setAccessoryType(TableViewCell::AccessoryType::Checkmark);
               }}},
             std::nullopt}};
    });
    window->resize(1280, 800);
    pumpEvents(6);
    openSettings();
    saveScreenshots(QStringLiteral("settings-home"), sheet());
    Page* page = pushPage(QStringLiteral("Settings_SubmenuCell_Fixture"), QStringLiteral("Every Row"));
    // Stops here if there is no page, since its table is dereferenced below.
    ASSERT_NE(page, nullptr);
    saveScreenshots(QStringLiteral("settings-every-row"), sheet());
    // The first picture shows the page from the top; scrolling to the end brings the last rows
    // into a second one.
    page->tableView()->verticalScrollBar()->setValue(page->tableView()->verticalScrollBar()->maximum());
    saveScreenshots(QStringLiteral("settings-every-row-end"), sheet());

    // Returns to the home first, so that the missing page is pushed from there and not on top of
    // the fixture page.
    stack()->popViewController(false);
    pumpEvents(4);
    pushPage(QStringLiteral("Settings_SubmenuCell_Nope"), QStringLiteral("Nope"));
    // Waits until the alert has appeared, not merely until it exists, so that the picture does not
    // catch it half shown.
    ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1 && alerts().first()->isAppeared(); }, 5000));
    pumpEvents(6);
    // The alert's window is passed along with the sheet so that the picture includes the alert.
    saveScreenshots(QStringLiteral("settings-unavailable"), sheet(), alerts().first()->window());
}

}  // namespace
