#pragma once

// Pieces shared by the journal operations of EntryV3; not for use elsewhere.

#include "entrystore/EntryV3.h"

#include <functional>

namespace journalops_detail {

// Throws IllegalGroupNameError unless the name of an existing journal is a
// single path component (names of journals to be made must be valid names).
void requireExistingGroupName(const QString& group);

// The cached entry objects (entry cache and journal lists) that lie in the
// journal folder, each once.
QList<EntryV3::Ptr> cachedEntriesIn(const QString& groupFolder);

// Saves the unsaved changes of the given entries; false when one of them
// could not be saved (it keeps its changes).
bool saveUnsavedChanges(const QList<EntryV3::Ptr>& entries);

// Every cached entry object, each once.
QList<EntryV3::Ptr> allCachedEntries();

// Lets the stored current and preferred journal names follow a rename in the
// default root.
void followRenameInStoredNames(const QString& from, const QString& to);

void notifyTransferStep(EntryV3::JournalTransferStep step);

// Drops the cached current journal (a new process reads the store again).
void forgetCurrentJournal();

}  // namespace journalops_detail
