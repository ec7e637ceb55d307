/*
 * Lists and changes files for the support browser, keeping each item operation within the given
 * roots. Copy, rename and delete first pass checkedSource, which looks at the item and the folder
 * holding it; copy and rename then build their target in that same folder through checkedTarget.
 * Places are compared by canonical path, so links cannot disguise where a folder really lies.
 * After touching the disk these operations call forgetCachedEntriesAt, so the entry store drops
 * what it had loaded from there.
 */
#include "passcode/DebugFiles.h"

#include "entrystore/EntryV3.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/PathComponent.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DebugFiles {

namespace {

// Stops at one character, so "/" itself survives.
QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// The added slash keeps siblings apart: "/data/trip2" starts with "/data/trip" but is not below
// it.
bool isAtOrBelow(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The root's real place; none when it is gone.
std::optional<QString> canonicalRoot(const Root& root) {
    const QString canonical = QFileInfo(root.path).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    return canonical;
}

// The item's folder, resolved, when it lies inside a root: the item itself
// may be a link, but the folder holding it must not lead out.
bool folderIsInsideRoots(const QString& path, const QList<Root>& roots) {
    // absolutePath only cuts off the last name without resolving it, so a link is judged by where
    // it sits, not by where it points.
    return isInsideRoots(QFileInfo(path).absolutePath(), roots);
}

// Sets refusal only when it returns none. The target stays beside the source, because a name
// holding "/" is refused before the path is put together.
std::optional<QString> checkedTarget(const QString& path, const QString& newName, Outcome& refusal) {
    if (newName.trimmed().isEmpty()) {
        // Blanks alone name nothing; line breaks count as a name here.
        bool blank = true;
        for (const QChar c : newName)
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) blank = false;
        if (newName.isEmpty() || blank) {
            refusal = Outcome::nothing;
            return std::nullopt;
        }
    }
    if (!PathComponent::isSafe(newName)) {
        refusal = Outcome::invalidName;
        return std::nullopt;
    }
    return QFileInfo(path).absolutePath() + QLatin1Char('/') + newName;
}

// Here done means the operation may go ahead. The roots themselves are refused as protected, so
// they can't be renamed, copied or deleted.
Outcome checkedSource(const QString& path, const QList<Root>& roots) {
    if (isProtected(path, roots)) return Outcome::protectedItem;
    for (const Root& root : roots)
        if (withoutTrailingSlash(path) == withoutTrailingSlash(root.path)) return Outcome::protectedItem;
    if (!folderIsInsideRoots(path, roots)) return Outcome::outside;
    return Outcome::done;
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

}  // namespace

QList<Root> roots() {
    // The local folder has to stay first: isProtected takes the first root as the place of the
    // program's own files.
    QList<Root> found{{QStringLiteral("Local Storage"), withoutTrailingSlash(Paths::documentsDirectory())}};
    if (const std::optional<QString> cloudRoot = EntryV3::cloudRootURL()) {
        const QString diary = withoutTrailingSlash(EntryV3::diaryBaseURL(*cloudRoot));
        if (QFileInfo(diary).isDir()) found.append({QStringLiteral("Cloud Storage"), diary});
    }
    return found;
}

bool isInsideRoots(const QString& path, const QList<Root>& roots) {
    // Empty when the path does not exist, so a link whose target is gone counts as outside.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return false;
    for (const Root& root : roots)
        if (const std::optional<QString> real = canonicalRoot(root); real && isAtOrBelow(canonical, *real))
            return true;
    return false;
}

bool isProtected(const QString& path, const QList<Root>& roots) {
    static const QSet<QString> programFiles{QStringLiteral("diagnostics.log"), QStringLiteral("notifications.json")};
    const QFileInfo info(path);
    // An empty list has to be caught before first() is called below.
    if (!programFiles.contains(info.fileName()) || roots.isEmpty()) return false;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const std::optional<QString> local = canonicalRoot(roots.first());
    // Only files directly in the local root match; the same name deeper down is an ordinary file.
    return local && folder == *local;
}

Item describe(const QString& path, const QList<Root>& roots) {
    const QFileInfo info(path);
    Item item;
    item.path = path;
    item.name = info.fileName();
    item.isLink = info.isSymLink();
    item.isFolder = !item.isLink && info.isDir();
    item.isProtected = isProtected(path, roots);
    item.outside = item.isLink && !isInsideRoots(path, roots);
    // access follows links and would fail on one whose target is gone, so links always count as
    // readable.
    item.readable = ::access(encoded(path).constData(), R_OK) == 0 || item.isLink;
    // Removing a name needs write permission on the folder holding it, not on the item.
    item.deletable = ::access(encoded(info.absolutePath()).constData(), W_OK) == 0;
    if (!item.isFolder && !item.isLink) item.size = info.size();
    return item;
}

QList<Item> list(const QString& folder, const QList<Root>& roots) {
    QList<Item> items;
    if (!isInsideRoots(folder, roots)) return items;
    const QByteArray name = encoded(folder);
    DIR* dir = ::opendir(name.constData());
    if (!dir) return items;
    const QString prefix = withoutTrailingSlash(folder) + QLatin1Char('/');
    while (const dirent* entry = ::readdir(dir)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..") continue;
        items.append(describe(prefix + QFile::decodeName(entryName), roots));
    }
    ::closedir(dir);
    return items;
}

QString proposedCopyName(const QString& name) { return name + QStringLiteral(" (Copy)"); }

Outcome copyItem(const QString& path, const QString& newName, const QList<Root>& roots) {
    Outcome refusal = checkedSource(path, roots);
    if (refusal != Outcome::done) return refusal;
    const std::optional<QString> target = checkedTarget(path, newName, refusal);
    if (!target) return refusal;
    // A link is copied as a link; what a link inside the roots points to may be copied.
    if (!QFileInfo(path).isSymLink() && !isInsideRoots(path, roots)) return Outcome::outside;
    // Spares a long copy when the name is already taken; the move below still refuses one that
    // appears meanwhile.
    if (FolderOperations::exists(*target)) return Outcome::failed;
    // Copied under a hidden name of our own, then moved to the chosen one
    // without replacing: a failure removes only what this copy made.
    const QString folder = QFileInfo(path).absolutePath();
    const QString working = folder + QLatin1Char('/') + FolderOperations::newWorkFolderName(QStringLiteral("copy"));
    // Both calls report an error as true, and the move runs only after a complete copy, so a
    // half-made tree never gets the chosen name.
    if (FolderOperations::copyTree(path, working) || FolderOperations::move(working, *target).error) {
        FolderOperations::removeInside(working, folder);
        return Outcome::failed;
    }
    forgetCachedEntriesAt(*target);
    return Outcome::done;
}

Outcome renameItem(const QString& path, const QString& newName, const QList<Root>& roots) {
    Outcome refusal = checkedSource(path, roots);
    if (refusal != Outcome::done) return refusal;
    const std::optional<QString> target = checkedTarget(path, newName, refusal);
    if (!target) return refusal;
    if (FolderOperations::move(path, *target).error) return Outcome::failed;
    // Both ends changed: entries loaded from the old place are gone, and anything remembered for
    // the new one is stale.
    forgetCachedEntriesAt(path);
    forgetCachedEntriesAt(*target);
    return Outcome::done;
}

Outcome removeItem(const QString& path, const QList<Root>& roots) {
    const Outcome refusal = checkedSource(path, roots);
    if (refusal != Outcome::done) return refusal;
    const bool ok = !FolderOperations::removeInside(path, QFileInfo(path).absolutePath());
    // Done even after a failure, because part of a folder may already have been removed.
    forgetCachedEntriesAt(path);
    return ok ? Outcome::done : Outcome::failed;
}

// Consults no roots and leaves the entry cache alone; both are up to the caller.
bool emptyFolder(const QString& folder) {
    const QByteArray name = encoded(folder);
    DIR* dir = ::opendir(name.constData());
    if (!dir) return false;
    // All names are gathered before anything is removed, because readdir gives no firm promise
    // about entries that change during the walk.
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName != "." && entryName != "..") names << QFile::decodeName(entryName);
    }
    ::closedir(dir);
    bool ok = true;
    // One failure does not stop the rest; it only turns the answer to false.
    for (const QString& entryName : names)
        if (FolderOperations::removeInside(folder + QLatin1Char('/') + entryName, folder)) ok = false;
    return ok;
}

void forgetCachedEntriesAt(const QString& path) {
    const QString changed = withoutTrailingSlash(QDir::cleanPath(path));
    // A set, so a journal with many affected entries has its list dropped once.
    QSet<QString> journals;
    for (const EntryV3::Ptr& entry : EntryV3::cachedEntries()) {
        const std::optional<QString> folder = entry->entryRootURL();
        if (!folder) continue;
        const QString entryFolder = withoutTrailingSlash(QDir::cleanPath(*folder));
        // The entry itself changed, or something inside it, or a folder around it.
        if (!isAtOrBelow(entryFolder, changed) && !isAtOrBelow(changed, entryFolder)) continue;
        if (const std::optional<QString> group = entry->entryGroupURL()) journals.insert(*group);
        entry->invalidate();
        EntryV3::removeFromCache(*entry);
    }
    // A journal folder changed without any of its entries loaded: its list goes too.
    QStringList bases{EntryV3::diaryBaseURL(EntryV3::localRootURL())};
    if (const std::optional<QString> cloudRoot = EntryV3::cloudRootURL()) bases << EntryV3::diaryBaseURL(*cloudRoot);
    for (const QString& base : bases) {
        const QString diary = withoutTrailingSlash(QDir::cleanPath(base));
        // Only paths strictly below a diary folder name a journal; the diary folder itself adds
        // none here.
        if (!changed.startsWith(diary + QLatin1Char('/'))) continue;
        // The first part below the diary folder: with diary "/d", a change at "/d/Trip/e1/a.jpg"
        // gives "Trip", so the list of "/d/Trip" is dropped.
        const QString journal = changed.mid(diary.size() + 1).section(QLatin1Char('/'), 0, 0);
        journals.insert(diary + QLatin1Char('/') + journal);
    }
    for (const QString& journal : journals) EntryV3::removeCachedGroupEntries(journal);
}

}  // namespace DebugFiles
