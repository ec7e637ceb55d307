#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <dirent.h>

#include <optional>
#include <vector>

// The folders directly inside a folder, read with one directory listing.
// Hidden folders count; symbolic links do not, so nothing found through a
// listing leads outside the folder. The store's own work folders (see
// FolderOperations::workFolderPrefix) are left out.
class FolderListing {
public:
    struct Result {
        // Folder names in listing order; none when the folder cannot be listed.
        std::optional<QStringList> names;
        // The platform's reason when listing failed.
        QString error;
    };

    static Result subfolders(const QString& folder);
    // Only the work folders that subfolders() leaves out.
    static Result workFolders(const QString& folder);

    // Every item of an open folder but "." and "..", in listing order;
    // symbolic links are not followed (a link to a folder is no folder).
    struct Item {
        QByteArray name;
        bool folder = false;
    };
    // 0, or the errno of a failed listing.
    static int items(DIR* dir, std::vector<Item>& found);

private:
    static Result list(const QString& folder, bool workFolders);
};
