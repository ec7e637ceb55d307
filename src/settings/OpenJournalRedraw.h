#pragma once

// Asks every screen of the open journal to redraw all its rows from the
// current settings (the timeline's rows, the entry pages).
namespace OpenJournalRedraw {

void redrawAll();

}  // namespace OpenJournalRedraw
