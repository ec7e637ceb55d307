#pragma once

#include <QString>

#include <functional>
#include <optional>

// Moving, copying and removing the folders of journals and entries.
// Each answers none on success and the platform's reason on failure.
class FolderOperations {
public:
    struct MoveResult {
        std::optional<QString> error;
        // The two paths lie on different file systems; nothing was moved.
        bool crossesFileSystems = false;
    };

    // Whether a real folder stands at the path (a symbolic link does not count,
    // as journal listings do not follow them).
    static bool isFolder(const QString& path);
    // Whether anything, a dangling link included, stands at the path.
    static bool exists(const QString& path);

    // Renames in one step; never replaces anything at the target.
    static MoveResult move(const QString& from, const QString& to);
    // The same for two names inside one open folder.
    static MoveResult moveWithin(int folderDescriptor, const QString& from, const QString& to);

    // Copies a file, or a folder with everything in it, to a target that must
    // not exist; file modes and folder creation dates go along, file contents
    // are on disk before it returns. A partial copy is left behind on failure.
    static std::optional<QString> copyTree(const QString& from, const QString& to);

    // Removes the item with everything in it, only when its real path lies
    // strictly inside the real path of insideFolder. Nothing there is no error.
    // Symbolic links inside are removed, never followed. onItemRemoved runs
    // after each file or folder is gone.
    static std::optional<QString> removeInside(const QString& path, const QString& insideFolder,
                                               const std::function<void()>& onItemRemoved = {});

    // Work folders stand hidden beside the journals and entries they belong
    // to while an entry is made or a journal or entry is deleted:
    // ".penmoor-" + purpose + "-" + UUID. Listings never show them, and the
    // next start removes those a stop left behind.
    static const QString workFolderPrefix;  // ".penmoor-"
    static QString newWorkFolderName(const QString& purpose);
    static bool isWorkFolderName(const QString& name) { return name.startsWith(workFolderPrefix); }
};
