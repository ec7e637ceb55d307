#pragma once

#include "entrystore/EntryV3.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The open journal's shared model as the shell sees it. The model lives in the
// timeline, which builds on the shell, so the timeline installs these hooks at
// start-up. Until then (or for a hook left empty) every question is answered
// with none / false / an empty list and every command does nothing.
//
// Install and uninstall on the main thread; the calls may come from any thread
// (each runs the installed hook on the caller's thread).
class OpenJournalModel {
public:
    struct Hooks {
        // The journal whose entries are loaded, none while nothing is loaded.
        std::function<std::optional<QString>()> loadedGroup;
        // The selected entry's index in the visible list.
        std::function<std::optional<qint64>()> selectedIndex;
        // A load, unload or background query is running.
        std::function<bool()> isBusy;
        // Starts a load; the completion runs on the main thread when a journal was loaded.
        std::function<void(bool forceReload, std::function<void()> completion)> loadEntries;
        std::function<void()> unloadEntries;
        // Makes a new entry in the loaded journal; its index in entries(), or
        // none when none was made (a filter is active, another journal is current).
        std::function<std::optional<qint64>()> createEntry;
        // Selects the entry at the index of the visible list; none clears the selection.
        std::function<void(std::optional<qint64> index)> selectEntry;
        // Asks the user, then deletes; the completion tells whether it was deleted.
        std::function<void(qint64 index, std::function<void(bool deleted)> completion)> deleteEntryWithConfirmation;
        // All entries of the loaded journal, in date order.
        std::function<QList<EntryV3::Ptr>()> entries;
        // Lists the loaded journal again after a change made outside the
        // window, keeping the selected entry (and its page) while it is listed.
        std::function<void()> refreshAfterOutsideChange;
    };

    OpenJournalModel() = delete;

    static void install(Hooks hooks);
    static void uninstall();
    static bool isInstalled();

    static std::optional<QString> loadedGroup();
    static std::optional<qint64> selectedIndex();
    static bool isBusy();
    // Without a model the completion is not called (no journal was loaded).
    static void loadEntries(bool forceReload, std::function<void()> completion = {});
    static void unloadEntries();
    static void refreshAfterOutsideChange();
    static std::optional<qint64> createEntry();
    static void selectEntry(std::optional<qint64> index);
    // Without a model the completion is told false at once.
    static void deleteEntryWithConfirmation(qint64 index, std::function<void(bool deleted)> completion = {});
    static QList<EntryV3::Ptr> entries();
};
