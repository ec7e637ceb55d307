#pragma once

#include <QList>
#include <QString>

#include <optional>

// Penmoor's own files as the support file browser sees them: the storage
// folders it may reach, their listing, and copy, rename and delete that never
// leave those folders, never replace an item and never follow a link out.
namespace DebugFiles {

struct Root {
    QString title;  // "Local Storage" or "Cloud Storage"
    QString path;
};

// "Local Storage" (the data folder) and, when a cloud folder is chosen and
// there, "Cloud Storage" (the diary folder in it).
QList<Root> roots();

struct Item {
    QString path;
    QString name;
    bool isFolder = false;  // a real folder, not a link to one
    bool isLink = false;
    bool isProtected = false;  // written by the program itself: never touched here
    bool outside = false;      // a link that resolves beyond every root
    bool readable = false;
    bool deletable = false;
    qint64 size = 0;  // bytes of a file
};

// The items of a folder in the file system's own order, dotfiles included.
// A folder outside the roots or one that cannot be listed gives none.
QList<Item> list(const QString& folder, const QList<Root>& roots);
Item describe(const QString& path, const QList<Root>& roots);

// Names the program writes beside the journals; the browser leaves them be.
bool isProtected(const QString& path, const QList<Root>& roots);
// Whether path, with every link resolved, lies in one of the roots.
bool isInsideRoots(const QString& path, const QList<Root>& roots);

enum class Outcome {
    done,
    nothing,       // an empty or blank name: no change, nothing said
    invalidName,   // "/" in it, or "." or ".."
    outside,       // the item or its folder leads beyond the roots
    protectedItem,
    failed,  // the file system refused, or the name is taken
};

// The copy proposes name + " (Copy)".
QString proposedCopyName(const QString& name);
// Copies the item into its own folder under newName; folders recurse and
// links stay links. Nothing that exists is replaced; a failed copy leaves no
// part behind.
Outcome copyItem(const QString& path, const QString& newName, const QList<Root>& roots);
// Renames the item in its folder, never onto an existing name.
Outcome renameItem(const QString& path, const QString& newName, const QList<Root>& roots);
// Removes the item; a link goes, never what it points to.
Outcome removeItem(const QString& path, const QList<Root>& roots);

// Removes everything inside the folder and keeps the folder; links go,
// never what they point to. False when anything stayed.
bool emptyFolder(const QString& folder);

// Tells the entry store that the files at or below path changed behind its
// back: cached entries there (or holding path) are dropped with their
// journal's list, so nothing stale is shown or saved over the change.
void forgetCachedEntriesAt(const QString& path);

}  // namespace DebugFiles
