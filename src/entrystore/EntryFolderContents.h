#pragma once

#include "platform/SafeFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What an entry folder holds, read with one directory listing, so that a load
// asks no further "is this file, or its cloud placeholder, there" of the disk.
// The answers are those of QFileInfo::exists: symbolic links are followed (and
// items the listing gives no type for are looked at) while listing; a name that
// matches a listed one only when case is ignored, which a case-insensitive file
// system would find, is looked up on disk; a folder that cannot be listed
// answers every question from the disk. The folder is opened without following
// a symbolic link in the place of the entry folder or its journal folder, and
// files are read through it (see SafeFile), so nothing outside the diary is read.
class EntryFolderContents {
public:
    explicit EntryFolderContents(const QString& folder);
    // Learns whether the folder is there, listing nothing yet: a load asks
    // that first and may then need no listing at all. Opened now, or only when
    // listed (for a caller that will likely not list it).
    enum class Opening { now, atListing };
    EntryFolderContents(const QString& folder, Opening opening);
    // For a folder made with an Opening: what a lstat of its path tells
    // (refused: a link or another item stands there). A present folder is
    // still refused() when its journal folder is a link.
    enum class Presence { absent, present, refused };
    Presence presence() const { return m_presence; }
    // Opens (if not yet) and reads the listing of a folder made with an
    // Opening; once.
    void list();
    ~EntryFolderContents();
    EntryFolderContents(const EntryFolderContents&) = delete;
    EntryFolderContents& operator=(const EntryFolderContents&) = delete;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    bool listed() const { return m_items.has_value(); }
    // A symbolic link (or another item that is not a folder) stands in the
    // place of the entry folder or its journal folder; nothing is read then.
    bool refused() const { return m_refused; }
    const QString& folder() const { return m_folder; }

    // Whether something stands at the name, a symbolic link followed.
    bool exists(const QString& name) const;
    // Whether the name's cloud placeholder ("." + name + ".icloud") exists.
    bool placeholderExists(const QString& name) const;
    // Every listed name that is not a folder (symbolic links followed), in
    // listing order; none when the folder could not be listed.
    std::optional<QStringList> nonFolderNames() const;

    // The whole regular file at the name, opened through the open folder (no
    // walk along the full path), when it holds at most limit bytes.
    SafeFile::ReadResult read(const QString& name, qint64 limit) const;
    // The listed folder, open for calls relative to it; -1 when not listed.
    int descriptor() const { return m_items ? m_fd : -1; }

private:
    struct Item {
        QString name;
        bool exists = true;   // false for a dangling symbolic link
        bool folder = false;  // a symbolic link to a folder counts
    };

    bool existsOnDisk(const QString& name) const;
    void open();

    QString m_folder;
    Presence m_presence = Presence::present;
    int m_fd = -1;  // the folder, when it could be opened
    bool m_refused = false;
    bool m_opened = false;
    bool m_listingRead = false;
    std::optional<std::vector<Item>> m_items;
};

// While one is alive on a thread, the entry folders that thread opens are
// opened inside their journal folder, kept open from one entry to the next,
// instead of along their whole path. Every opening first checks that the
// journal's path still names that very folder, not through a link: a journal
// renamed, removed or swapped for a link meanwhile is looked up along its path
// again, as without one. A bulk load's worker holds one for its lifetime; they
// nest, and the folders are closed when the outermost one ends.
class HeldJournalFolders {
public:
    HeldJournalFolders();
    ~HeldJournalFolders();
    HeldJournalFolders(const HeldJournalFolders&) = delete;
    HeldJournalFolders& operator=(const HeldJournalFolders&) = delete;

    // How many journal folders the current thread holds open.
    static int heldOnThisThread();
};
