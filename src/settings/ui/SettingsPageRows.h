#pragma once

#include "settings/ui/SettingsSection.h"

#include <QList>
#include <QString>

class SettingsSubmenuTemplateTableViewControllerV3;

// Small pieces the settings pages share.
namespace SettingsPageRows {

// The page's section with its header and footer, holding these rows.
SettingsSection section(const QString& pageId, int index, QList<SettingsRow> rows);
// Every row of the page made again from the settings. The old rows go on the
// next turn, so a row may ask for this from its own action.
void reloadAllRows(SettingsSubmenuTemplateTableViewControllerV3* page);
// The home closes and reopens the journal when the settings close.
void requireFullReload(SettingsSubmenuTemplateTableViewControllerV3* page);

}  // namespace SettingsPageRows
