#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <dirent.h>

#include <optional>
#include <vector>

// What an entry folder holds, read with one directory listing, so that a load
// asks no further "is this file, or its cloud placeholder, there" of the disk.
// The answers are those of QFileInfo::exists: symbolic links are followed (and
// items the listing gives no type for are looked at) while listing; a name that
// matches a listed one only when case is ignored, which a case-insensitive file
// system would find, is looked up on disk; a folder that cannot be listed
// answers every question from the disk.
class EntryFolderContents {
public:
    explicit EntryFolderContents(const QString& folder);
    ~EntryFolderContents();
    EntryFolderContents(const EntryFolderContents&) = delete;
    EntryFolderContents& operator=(const EntryFolderContents&) = delete;

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    bool listed() const { return m_items.has_value(); }

    // Whether something stands at the name, a symbolic link followed.
    bool exists(const QString& name) const;
    // Whether the name's cloud placeholder ("." + name + ".icloud") exists.
    bool placeholderExists(const QString& name) const;
    // Every listed name that is not a folder (symbolic links followed), in
    // listing order; none when the folder could not be listed.
    std::optional<QStringList> nonFolderNames() const;

    // The whole file at the name, opened through the listed folder (no walk
    // along the full path); none when it cannot be opened or read.
    std::optional<QByteArray> read(const QString& name) const;
    // The listed folder, open for calls relative to it; -1 when not listed.
    int descriptor() const { return m_dir ? ::dirfd(m_dir) : -1; }

private:
    struct Item {
        QString name;
        bool exists = true;   // false for a dangling symbolic link
        bool folder = false;  // a symbolic link to a folder counts
    };

    QString m_folder;
    DIR* m_dir = nullptr;  // open while the contents are alive, once listed
    std::optional<std::vector<Item>> m_items;
};
