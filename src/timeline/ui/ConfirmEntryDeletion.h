#pragma once

#include "entrystore/EntryV3.h"

#include <functional>

// Asks "Delete Entry?" over the topmost screen, naming the entry's date and
// time. Delete clears the open journal's selection and answers true; Cancel
// (also Escape) answers false. Return never deletes. Without a topmost
// screen nothing is shown and there is no answer.
void confirmEntryDeletion(const EntryV3::Ptr& entry, std::function<void(bool)> completion);

// Tells the user that an entry's folder could not be deleted, and why when
// its storage location is away.
void showEntryDeletionFailure(const EntryV3::Ptr& entry = nullptr);

// Tells the user that an entry cannot be moved to another journal while its
// storage location is away.
// Why an entry whose storage location is away cannot move, and what to do.
QString entryMoveRefusalText();
void showEntryMoveRefusal();

// Hooks the timeline's screens into the open journal's model and the model
// into the shell. Called once at start-up, on the main thread.
void installTimelineServices();
