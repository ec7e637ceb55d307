#pragma once

#include "entrystore/EntryV3.h"
#include "timeline/VCEntryDataSourceDelegate.h"

#include <memory>

// Typing right after "New Entry" goes into the new entry: the open journal's
// model tells this watcher of every entry it creates, and the first page that
// shows the latest of them takes the keyboard once. Pages of older entries
// leave the keyboard where it is (a person reading the list keeps it there).
// Main thread.
class NewEntryFocus : public VCEntryDataSourceDelegate {
public:
    // Watches the shared model; start-up installs it once.
    static void install();
    // True once, for the entry the model created last.
    static bool takeFor(const EntryV3::Ptr& entry);

    void entryDataSourceDidCreate(VCEntryDataSource&, const EntryV3::Ptr& entry) override;

private:
    static NewEntryFocus& instance();
    std::weak_ptr<EntryV3> m_created;
};
