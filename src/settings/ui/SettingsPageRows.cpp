/*
 * Shares small helpers between settings pages: one pairs rows with the header and footer texts for
 * a section index, the others refresh a page or mark its home for a full reload.
 */
#include "settings/ui/SettingsPageRows.h"

#include "platform/ui/TableView.h"
#include "settings/SettingsPageTexts.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

namespace SettingsPageRows {

SettingsSection section(const QString& pageId, int index, QList<SettingsRow> rows) {
    return {SettingsPageTexts::header(pageId, index), std::move(rows), SettingsPageTexts::footer(pageId, index)};
}

// Reloads by section, counting what the table holds now: three sections give 0, 1 and 2.
void reloadAllRows(SettingsSubmenuTemplateTableViewControllerV3* page) {
    if (!page) return;
    QList<int> sections;
    for (int s = 0; s < page->tableView()->numberOfSections(); ++s) sections << s;
    page->tableView()->reloadSections(sections);
}

void requireFullReload(SettingsSubmenuTemplateTableViewControllerV3* page) {
    // Does nothing without a page or a home.
    if (page && page->masterSettingsViewController()) page->masterSettingsViewController()->setRequiresFullReload(true);
}

}  // namespace SettingsPageRows
