#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The folders directly inside a folder, read with one directory listing.
// Hidden folders count; symbolic links do not, so nothing found through a
// listing leads outside the folder.
class FolderListing {
public:
    struct Result {
        // Folder names in listing order; none when the folder cannot be listed.
        std::optional<QStringList> names;
        // The platform's reason when listing failed.
        QString error;
    };

    static Result subfolders(const QString& folder);
};
