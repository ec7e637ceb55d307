#pragma once

#include "entrystore/EntryV3.h"

#include <QList>
#include <QString>

#include <functional>

// Brings data of older versions up to date.

// The journal that receives the notes of the oldest version.
inline const QString legacyJournalName = QStringLiteral("Legacy");

// Moves the notes that the oldest version kept in the user-defaults store
// ("notesData" and the per-note keys) into entries of the journal "Legacy".
// Each note's keys go as soon as its entry and images are stored, so a run
// that stops half-way is finished by the next one without duplicates. True
// when the store held legacy note dates. Throws the errors of creating the
// journal or an entry.
bool convertLegacyData();

// Whether the store still holds notes of the oldest version for convertLegacyData.
bool legacyDataPending();

// The same with the entries made by makeEntry for the journal "Legacy".
using LegacyEntryMaker = std::function<EntryV3::Ptr(const QString& journal)>;
bool convertLegacyData(const LegacyEntryMaker& makeEntry);

// Re-saves the loaded entries whose files still use an older representation
// (all of them with a pending update when strict) and records the entry date
// on folders whose creation date disagrees; logs how many succeeded.
void fixEntryRepresentations(const QList<EntryV3::Ptr>& entries, bool strict);
