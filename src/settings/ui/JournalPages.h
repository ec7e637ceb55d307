#pragma once

// The pages "NewEntryDefaults" (mood and weather of a new entry),
// "MultiJournalMode" (several journals, back to the journal picker, keeping
// the journal open) and "AutomationAndAI" (automatic mood and weather).
namespace JournalPages {

void registerPages();

}  // namespace JournalPages
