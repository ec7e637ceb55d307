#pragma once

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
// answers every question from the disk.
class EntryFolderContents {
public:
    explicit EntryFolderContents(const QString& folder);

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    bool listed() const { return m_items.has_value(); }

    // Whether something stands at the name, a symbolic link followed.
    bool exists(const QString& name) const;
    // Whether the name's cloud placeholder ("." + name + ".icloud") exists.
    bool placeholderExists(const QString& name) const;
    // Every listed name that is not a folder (symbolic links followed), in
    // listing order; none when the folder could not be listed.
    std::optional<QStringList> nonFolderNames() const;

private:
    struct Item {
        QString name;
        bool exists = true;   // false for a dangling symbolic link
        bool folder = false;  // a symbolic link to a folder counts
    };

    QString m_folder;
    std::optional<std::vector<Item>> m_items;
};
