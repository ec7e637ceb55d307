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
    ~EntryFolderContents();
    EntryFolderContents(const EntryFolderContents&) = delete;
    EntryFolderContents& operator=(const EntryFolderContents&) = delete;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    bool listed() const { return m_items.has_value(); }
    // A symbolic link (or another item that is not a folder) stands in the
    // place of the entry folder or its journal folder; nothing is read then.
    bool refused() const { return m_refused; }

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

    QString m_folder;
    int m_fd = -1;  // the folder, when it could be opened
    bool m_refused = false;
    std::optional<std::vector<Item>> m_items;
};
