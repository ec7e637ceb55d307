#pragma once

#include "entrystore/EntryV3.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The journal the launch road is about to open, listed and loaded in the
// background while the main thread makes the window. The open journal's model
// then finds the listing in the store's cache (its own listing waits for this
// one) and the entries loaded already: its query skips them. The early load
// stops at the model's first new list, whichever journal that is, so the
// model's own query loads what is left and two loads never run side by side.
//
// No entry is read while a passcode may be set (the journal's folder names
// and dates are listed while the keyring answers), and nothing of a journal
// while the user is about to be asked about the previous run's crash or
// while notes of the oldest version still wait to be made into a journal.
// Main thread.
class EarlyJournalLoad {
public:
    // Asks the keyring at once; lists nothing before proceed(). Stops when destroyed.
    EarlyJournalLoad();
    ~EarlyJournalLoad();
    EarlyJournalLoad(const EarlyJournalLoad&) = delete;
    EarlyJournalLoad& operator=(const EarlyJournalLoad&) = delete;

    // The journal the launch road will open without asking anything, worked
    // out without changing anything on disk; none when it will ask first (a
    // passcode, a crash, the journal picker) or when there is nothing to
    // list. Asks the keyring; any thread.
    static std::optional<QString> journalToOpen();

    // Work that changes journals on disk (interrupted moves and deletions) is
    // done and the launch checks have run: the journal may be worked out and listed.
    void proceed();
    // No entry starts loading after this; one in the middle of loading ends.
    void stop();
    // The early work has ended: done, stopped, or nothing to do.
    bool isFinished() const;
    // The journal being loaded; none until it is listed and the keyring has
    // answered that no passcode is set, or when there is none.
    std::optional<QString> journal() const;

    // For tests: runs on the loading thread before each entry is loaded.
    static void setEntryHook(std::function<void(const EntryV3::Ptr&)> hook);

private:
    static std::optional<QString> journalToOpenWithoutPasscode();

    struct Shared;
    class ModelWatch;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<ModelWatch> m_watch;
};
