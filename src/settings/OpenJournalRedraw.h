#pragma once

#include "core/SettingsV3.h"

// Asks every screen of the open journal to redraw all its rows from the
// current settings (the timeline's rows, the entry pages) after the setting
// named was stored; a screen that does not show it may leave itself be.
namespace OpenJournalRedraw {

void redrawAll(SettingsV3::Key changed);

}  // namespace OpenJournalRedraw
