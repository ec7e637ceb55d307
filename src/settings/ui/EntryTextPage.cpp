/*
 * Builds the rows for two text sizes, the page width and the preview switch. Each size has a
 * section with an example in row 0 and a slider below it, tied together only by section number and
 * settings key. Dragging changes just the example's font; the update handler stores the value and
 * reloads the example, which reads it back from the settings. The width control works the same way
 * round: it stores the choice and then shows what the settings hold.
 */
#include "settings/ui/EntryTextPage.h"

#include "core/SettingsV3.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "settings/OpenJournalRedraw.h"
#include "settings/PageWidthChoice.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsPageRows.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "timeline/VCEntryDataSource.h"

#include <QLabel>
#include <QPointer>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace EntryTextPage {

namespace {

using Page = SettingsSubmenuTemplateTableViewControllerV3;
using Key = SettingsV3::Key;

constexpr int kSmallestTextSize = 10;
constexpr int kLargestTextSize = 50;

// The example in the size its reader will use: the timeline's rows take the
// size in pixels, the entry page in points.
void showExampleSize(QLabel* example, Key key, double size) {
    QFont font = example->font();
    // Pixel sizes are whole and must be above zero, or Qt refuses them, so the value is rounded
    // and kept at 1 or more. Point sizes may be fractional and pass unchanged: 14.5 stays 14.5
    // points but becomes 15 pixels.
    if (key == Key::textSizePreview) font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    else font.setPointSizeF(size);
    example->setFont(font);
}

SettingsRow exampleRow(const char* text, Key key) {
    // The text is captured as a bare pointer, so callers must pass something that outlives the
    // row, such as a string literal. The size is read when the cell is set up, not when the row is
    // made, so a reload picks up a newly stored one.
    return {QStringLiteral("Label"), [text, key](SettingTableViewCellV3& cell) {
                cell.mainLabel()->setText(QString::fromLatin1(text));
                cell.mainLabel()->setWordWrap(true);
                showExampleSize(cell.mainLabel(), key, SettingsV3::floatValue(key));
            }};
}

// The slider below an example line (row 0 of its section): the example follows
// while the knob moves; the size is stored when it is let go or stepped by a key.
SettingsRow sizeSliderRow(const QPointer<Page>& page, int section, Key key) {
    return {QStringLiteral("Slider"), [page, section, key](SettingTableViewCellV3& cell) {
                QSlider* slider = cell.mainSlider();
                slider->setRange(kSmallestTextSize, kLargestTextSize);
                slider->setPageStep(5);
                // A slider holds whole numbers within its range. A stored 14.5 shows as 15 and a
                // stored 60 as 50; sliderMoved is not emitted by this call, only by dragging.
                slider->setValue(static_cast<int>(std::lround(SettingsV3::floatValue(key))));
                // The cell is the connection's context, so the connection ends with the cell. The
                // page is held by a guarded pointer because these functions do not keep it alive.
                QObject::connect(slider, &QSlider::sliderMoved, &cell, [page, section, key](int size) {
                    if (!page) return;
                    // The cast also covers the case of no cell being returned; the example is then
                    // left as it is until it is next set up.
                    if (auto* example =
                            qobject_cast<SettingTableViewCellV3*>(page->tableView()->cellForRow(IndexPath{section, 0})))
                        showExampleSize(example->mainLabel(), key, size);
                });
                cell.customUpdateHandler = [page, section, key](QObject* sender) {
                    auto* moved = qobject_cast<QSlider*>(sender);
                    if (!moved) return;
                    // Stored before the page is checked, so the size is kept even when there is no
                    // page left to refresh.
                    SettingsV3::set(key, static_cast<double>(moved->value()));
                    if (!page) return;
                    if (SettingsTableViewControllerV3* home = page->masterSettingsViewController())
                        home->setRequiresDataSourceUIRefresh(true);
                    page->tableView()->reloadRows({IndexPath{section, 0}});
                };
            }};
}

void showStoredWidth(SegmentedControl* control) {
    // Moving the selection from code must not look like a choice by the user, or the update
    // handler could be called again from within itself.
    const QSignalBlocker quiet(control);
    control->setSelectedSegmentIndex(PageWidthChoice::segmentFor(SettingsV3::floatValue(Key::entryPageMaxContentWidth),
                                                                 SettingsV3::isPhoneIdiom()));
}

SettingsRow pageWidthRow() {
    return {QStringLiteral("SegmentedControl"), [](SettingTableViewCellV3& cell) {
                SegmentedControl* control = cell.mainSegmentedControl();
                // Inserting at the current count appends, so the titles keep the order in which
                // segmentFor and widthFor number them. The segments have to exist before one can
                // be selected.
                for (const QString& title : PageWidthChoice::titles(SettingsV3::isPhoneIdiom()))
                    control->insertSegment(title, control->numberOfSegments());
                showStoredWidth(control);
                cell.customUpdateHandler = [](QObject* sender) {
                    auto* chosen = qobject_cast<SegmentedControl*>(sender);
                    if (!chosen) return;
                    // A segment may have no width of its own. Nothing is stored then, and showing
                    // the stored width afterwards moves the control back to the segment that
                    // really applies.
                    if (const std::optional<double> width =
                            PageWidthChoice::widthFor(chosen->selectedSegmentIndex(), SettingsV3::isPhoneIdiom()))
                        SettingsV3::set(Key::entryPageMaxContentWidth, *width);
                    showStoredWidth(chosen);
                    // The redraw is asked for only while an entry is selected; the width is stored
                    // either way.
                    if (VCEntryDataSource::shared().selectedIndex())
                        OpenJournalRedraw::redrawAll(Key::entryPageMaxContentWidth);
                };
            }};
}

QList<SettingsSection> entryTextPage(Page& page) {
    const QPointer<Page> self(&page);
    const QString id = QStringLiteral("EntryText");
    // The number given to each slider row must equal the place of its section on the page, because
    // the slider looks up its example by that number. Inserting a section above without
    // renumbering would make it change the wrong row.
    return {
        SettingsPageRows::section(id, 0,
                                  {exampleRow("Example Timeline Preview Text Size", Key::textSizePreview),
                                   sizeSliderRow(self, 0, Key::textSizePreview)}),
        SettingsPageRows::section(id, 1,
                                  {exampleRow("Example Page Content Text Size", Key::textSizeEditing),
                                   sizeSliderRow(self, 1, Key::textSizeEditing)}),
        SettingsPageRows::section(id, 2, {pageWidthRow()}),
        SettingsPageRows::section(id, 3,
                                  {{QStringLiteral("Switch"),
                                    [self](SettingTableViewCellV3& cell) {
                                        const auto redraw = [](QObject*) {
                                            OpenJournalRedraw::redrawAll(Key::shouldHideEntryPreview);
                                        };
                                        // The label says show while the key says hide, so the
                                        // stored value and the wording run in opposite directions.
                                        // Keep that in mind before changing either the label or
                                        // the true next to it.
                                        Page::configureSwitchRow(cell, QStringLiteral("Show Preview Text in Timeline"),
                                                                 true, Key::shouldHideEntryPreview, false, self, redraw);
                                    }}}),
    };
}

}  // namespace

void registerPage() { SettingsPageRegistry::registerPage(QStringLiteral("EntryText"), entryTextPage); }

}  // namespace EntryTextPage
