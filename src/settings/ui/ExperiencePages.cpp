/*
 * Builds the settings pages "Experience" and "DateFormats" as lists of sections, where a row is a
 * kind of cell named by a string plus a closure that fills it. registerPages hands the two builder
 * functions to the registry, and a builder gets the page it has to fill. The closures hold the
 * page through a QPointer, so that one which outlives the page finds null and not a dangling
 * reference. State lives in SettingsV3: a date row compares itself with the stored format when it
 * is filled, and changes that the open journal shows at once go on to OpenJournalRedraw.
 */
#include "settings/ui/ExperiencePages.h"

#include "core/SettingsV3.h"
#include "platform/ui/Accessibility.h"
#include "settings/OpenJournalRedraw.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsPageRows.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"

#include <QLabel>
#include <QPointer>

namespace ExperiencePages {

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;
using Key = SettingsV3::Key;

// The flag inverted is for a title that says the opposite of its key: "Show Preview of Entry Text"
// stands over shouldHideEntryPreview, so on in the row means false in the store.
struct ExperienceSwitch {
    QString title;
    Key key;
    bool inverted;
    bool requiresFullReload;
    bool redraws;  // the open journal redraws at once
};

// The closure takes its own copies of page and row, because the ExperienceSwitch it is made from
// lives in a temporary initializer list that is gone once the page is built.
SettingsRow experienceSwitchRow(const QPointer<Page>& page, const ExperienceSwitch& row) {
    return {QStringLiteral("Switch"), [page, row](SettingTableViewCellV3& cell) {
                std::function<void(QObject*)> onUpdate;
                // Without redraws the function stays empty, and the row is configured with no
                // update step of its own.
                if (row.redraws) onUpdate = [key = row.key](QObject*) { OpenJournalRedraw::redrawAll(key); };
                Page::configureSwitchRow(cell, row.title, row.inverted, row.key, row.requiresFullReload, page,
                                         onUpdate);
            }};
}

QList<SettingsSection> experiencePage(Page& page) {
    const QPointer<Page> self(&page);
    const QString id = QStringLiteral("Experience");
    // A screen reader hears the sort order spelled out; decided as the page is made.
    const QString sortTitle = Accessibility::isScreenReaderRunning() ? QStringLiteral("Sort Latest Entry First & On Top")
                                                                     : QStringLiteral("Sort Latest Entry on Top");
    // Capturing self by reference is enough here, as the lambda runs only while this function
    // does; the rows it makes copy the pointer.
    const auto rows = [&self](std::initializer_list<ExperienceSwitch> switches) {
        QList<SettingsRow> made;
        for (const ExperienceSwitch& s : switches) made << experienceSwitchRow(self, s);
        return made;
    };
    // The three booleans of a row are inverted, requiresFullReload and redraws, in that order;
    // swapping two of them still compiles.
    return {
        SettingsPageRows::section(
            id, 0, rows({{QStringLiteral("Use Timeline-Entry Split View"), Key::prefersSplitView, false, true, false}})),
        SettingsPageRows::section(
            id, 1,
            rows({{sortTitle, Key::prefersLatestFirstTimeline, false, false, true},
                  {QStringLiteral("Show Preview of Entry Text"), Key::shouldHideEntryPreview, true, false, true},
                  {QStringLiteral("Default to Today's Entry"), Key::prefersCurrentDayDefaultVisibleTimeline, false,
                   true, false}})),
        SettingsPageRows::section(
            id, 2,
            rows({{QStringLiteral("Sort Latest Entry on Left-most Page"), Key::prefersLatestFirstEntryPage, false,
                   false, true},
                  {QStringLiteral("Use Focused Editing Mode"), Key::prefersFullScreenEditing, false, false, false},
                  {QStringLiteral("Use Page Curl Animations"), Key::prefersPageCurlAnimation, false, true, false}})),
    };
}

// One section of date formats: a row per preset, checked when it is the
// stored one; a stored format that is no preset checks none.
template <typename Preset>
QList<SettingsRow> dateFormatRows(const QPointer<Page>& page, Key key) {
    QList<SettingsRow> rows;
    for (const Preset preset : Preset::allCases()) {
        rows.append({QStringLiteral("Cell"), [page, key, preset](SettingTableViewCellV3& cell) {
                         cell.mainLabel()->setText(preset.sampleText());
                         if (const std::optional<Preset> stored = Preset::fromRawValue(SettingsV3::stringValue(key)))
                             cell.setAccessoryType(*stored == preset ? TableViewCell::AccessoryType::Checkmark
                                                                     : TableViewCell::AccessoryType::None);
                         // The order matters: the format is stored first, because the reloaded
                         // rows read the store again to decide which one has the checkmark, and
                         // the journal is redrawn with the new format last.
                         cell.customSelectHandler = [page, key, preset] {
                             SettingsV3::set(key, preset.rawValue());
                             SettingsPageRows::reloadAllRows(page);
                             OpenJournalRedraw::redrawAll(key);
                         };
                     }});
    }
    return rows;
}

// Each section has its own preset type and its own key, so a choice for the timeline leaves the
// stored format of the entry page alone.
QList<SettingsSection> dateFormatsPage(Page& page) {
    const QPointer<Page> self(&page);
    const QString id = QStringLiteral("DateFormats");
    return {SettingsPageRows::section(id, 0,
                                      dateFormatRows<SettingsV3::Presets::TimelineDateFormat>(
                                          self, Key::preferredDateFormatTimeline)),
            SettingsPageRows::section(id, 1,
                                      dateFormatRows<SettingsV3::Presets::EntryPageDateFormat>(
                                          self, Key::preferredDateFormatEntryPage))};
}

}  // namespace

// No page is built here: the builders need a Page, so they are handed over as functions.
void registerPages() {
    SettingsPageRegistry::registerPage(QStringLiteral("Experience"), experiencePage);
    SettingsPageRegistry::registerPage(QStringLiteral("DateFormats"), dateFormatsPage);
}

}  // namespace ExperiencePages
