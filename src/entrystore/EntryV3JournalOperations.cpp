/*
 * Renames, merges and deletes whole journals, both on disk and among the entry objects held in
 * memory. Rename and deletion move the folder first and touch the cached lists and entry objects
 * only once that move has succeeded, so a failed move leaves memory matching the disk. A merge
 * moves the entries one at a time and finishes by deleting the source journal, which is why it
 * must be sure that no entry is left there. Paths are compared as strings to find the affected
 * objects, so this still works after the folder itself has gone.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/JournalOperationsInternal.h"
#include "entrystore/PathComponent.h"

#include <QFile>

#include <sys/stat.h>

namespace {

const QString kMergeFailed =
    QStringLiteral("Unexpected errors occured while merging groups. Some contents may be moved while some might have not.");

// The same folder under two names (a case-insensitive file system).
bool sameFolder(const QString& a, const QString& b) {
    // Device and inode numbers together identify a folder whatever its spelling. If either path
    // cannot be examined the answer is false, so callers must have checked beforehand that both
    // folders exist.
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void journalops_detail::requireExistingGroupName(const QString& group) {
    // Only the path rule applies to a journal that is already there. The character rules that
    // isValidGroupName adds for new names are left out, so a folder named "Trip 1.5" is not turned
    // away here for its dot.
    if (!PathComponent::isSafe(group)) throw EntryV3::IllegalGroupNameError(group);
}

QList<EntryV3::Ptr> journalops_detail::allCachedEntries() { return EntryV3::cachedEntries(); }

QList<EntryV3::Ptr> journalops_detail::cachedEntriesIn(const QString& groupFolder) {
    QList<EntryV3::Ptr> found;
    // A journal may have no cached list, which counts as an empty one. The general cache is
    // searched too, because an entry can be alive without standing in its journal's list.
    QList<EntryV3::Ptr> candidates = EntryV3::cachedGroupEntries(groupFolder).value_or(QList<EntryV3::Ptr>());
    candidates += EntryV3::cachedEntries();
    for (const EntryV3::Ptr& entry : std::as_const(candidates)) {
        // The entry's present location decides, not the list it came from, so one that has moved
        // elsewhere is left out. An entry found in both sources is returned once.
        if (entry->entryGroupURL() == groupFolder && entry->entryID() && !found.contains(entry)) found.append(entry);
    }
    return found;
}

bool journalops_detail::saveUnsavedChanges(const QList<EntryV3::Ptr>& entries) {
    bool saved = true;
    for (const EntryV3::Ptr& entry : entries) {
        // A failed save does not end the loop: the remaining entries still get their chance, and
        // the result is false if at least one failed.
        if (entry->hasModifications() && !entry->save(true, true)) saved = false;
    }
    return saved;
}

void EntryV3::renameGroup(const QString& group, const QString& to, const std::optional<QString>& storageRootURL) {
    // The new name must pass the full rules for new journals, while the old one need only be
    // usable as a path component.
    if (!isValidGroupName(to)) throw IllegalGroupNameError(to);
    journalops_detail::requireExistingGroupName(group);
    const QString oldFolder = getEntryGroupURL(storageRootURL, group);
    const QString newFolder = getEntryGroupURL(storageRootURL, to);
    if (!FolderOperations::isFolder(oldFolder))
        throw GroupActionError(QStringLiteral("Diary group '") + group +
                               QStringLiteral("' doesn't exist and can't be renamed."));
    if (FolderOperations::isFolder(newFolder))
        throw GroupActionError(QStringLiteral("Diary group can't be renamed to '") + to +
                               QStringLiteral("' as it already exists."));

    // Changes made before the rename are written where the entries were read.
    const QList<Ptr> entries = journalops_detail::cachedEntriesIn(oldFolder);
    journalops_detail::saveUnsavedChanges(entries);

    const entryv3_detail::JournalMove move;
    // Nothing in memory has been changed yet, so throwing here leaves the caches and entries on
    // the old name.
    if (const std::optional<QString> error = FolderOperations::move(oldFolder, newFolder).error) {
        print(QStringLiteral("Diary group rename unexpectedly failed! ") + *error);
        throw GroupActionError(QStringLiteral("Diary group can't be renamed due to an external error"), *error);
    }

    if (const std::optional<QList<Ptr>> listed = cachedGroupEntries(oldFolder)) {
        setCachedGroupEntries(newFolder, *listed);
        removeCachedGroupEntries(oldFolder);
        for (const Ptr& entry : *listed) {
            // An entry in the list that has meanwhile gone to another journal must not be pulled
            // along by this rename.
            if (entry->entryGroup() != group) continue;
            // Taken out of the cache while it still carries the old group and put back once it
            // carries the new one, so both steps see the matching location.
            if (entry->entryID()) removeFromCache(*entry);
            entry->followGroupRename(to);
            if (entry->entryGroup() && entry->entryID()) addToCache(entry);
        }
    }
    // Objects handed out without the journal's list (an open entry page, say)
    // follow as well, so their next save reaches the renamed folder; looked
    // up again, as a lookup may have made one while the changes were saved.
    for (const Ptr& entry : entries + journalops_detail::cachedEntriesIn(oldFolder)) {
        // Entries that already followed in the loop above now report the new group and are passed
        // over, as are duplicates between the two lists.
        if (entry->entryGroup() == group) entry->followGroupRename(to);
    }
    // Stored names are changed only if this rename happened in the default diary; a journal of the
    // same name under another storage root does not concern them.
    if (diaryBaseURL(storageRootURL) == diaryBaseURL()) journalops_detail::followRenameInStoredNames(group, to);

    print(QStringLiteral("Diary group rename from '") + group + QStringLiteral("' to '") + to +
          QStringLiteral("' is successful!"));
}

void EntryV3::mergeGroup(const QString& group, const QString& into, const std::optional<QString>& storageRootURL) {
    // Moving a journal's entries into itself and deleting it would lose them all.
    if (group == into)
        throw GroupActionError(QStringLiteral("Diary group '") + group + QStringLiteral("' can't be merged into itself."));
    journalops_detail::requireExistingGroupName(group);
    const QString source = getEntryGroupURL(storageRootURL, group);
    const QString target = getEntryGroupURL(storageRootURL, into);
    const QString missing = QStringLiteral("Groups cannot be merged because a group does not exist.");
    if (!FolderOperations::isFolder(source)) throw GroupActionError(missing);
    // A missing target is created under the strict rules for new names; an existing one only has
    // to pass the looser path check.
    if (!FolderOperations::isFolder(target))
        createGroup(into, storageRootURL);
    else
        journalops_detail::requireExistingGroupName(into);
    // Both folders are checked again because the target may just have been created and the source
    // may have vanished in the meantime.
    if (!FolderOperations::isFolder(source) || !FolderOperations::isFolder(target)) throw GroupActionError(missing);
    // The string comparison at the top misses "Work" and "work" on a case-insensitive file system.
    // This needs both folders to exist, so it comes after the creation.
    if (sameFolder(source, target))
        throw GroupActionError(QStringLiteral("Diary group '") + group + QStringLiteral("' can't be merged into itself."));

    const QList<Ptr> entries = retrieveEntries(group, false, storageRootURL);
    journalops_detail::saveUnsavedChanges(entries);

    QStringList errors;
    for (const Ptr& entry : entries) {
        try {
            // Each entry is moved on its own and an error is only collected, so one bad entry does
            // not hold back the others. With errors the merge stays partly done and the source
            // journal is kept.
            entry->changeGroup(into);
            journalops_detail::notifyTransferStep(JournalTransferStep::entryMerged);
        } catch (const std::exception& error) {
            errors.append(QString::fromUtf8(error.what()));
        }
    }
    // Entries that reached the source while the merge ran would go with it.
    if (errors.isEmpty() && estimateEntryCount(group, storageRootURL) > 0)
        errors.append(QStringLiteral("Diary group '") + group + QStringLiteral("' still holds entries."));
    if (!errors.isEmpty()) {
        print(QStringLiteral("Errors occured during group merge! Example: ") + errors.first());
        throw GroupActionError(kMergeFailed);
    }
    print(QStringLiteral("Group ") + group + QStringLiteral(" successfully merged into ") + into + QStringLiteral("!"));
    deleteGroup(group, storageRootURL);
}

void EntryV3::deleteGroup(const QString& group, const std::optional<QString>& storageRootURL) {
    journalops_detail::requireExistingGroupName(group);
    const QString base = diaryBaseURL(storageRootURL);
    const QString folder = getEntryGroupURL(storageRootURL, group);
    // A journal that is already gone counts as deleted, so a repeated call does no harm.
    if (!FolderOperations::isFolder(folder)) return;
    const auto failed = [&](const QString& error) {
        print(QStringLiteral("Diary group deletion unexpectedly failed! ") + error);
        return GroupActionError(QStringLiteral("Diary group '") + group +
                                    QStringLiteral("' cannot be deleted due to an external error"),
                                error);
    };
    // The journal leaves the diary in one rename, so a stop never leaves half
    // of it; the next start clears what is left of the set-aside folder.
    const QString aside = base + QLatin1Char('/') + FolderOperations::newWorkFolderName(QStringLiteral("deleting"));
    {
        // The guard covers the rename and the retiring of objects, and ends with this block,
        // before the possibly long removal of files.
        const entryv3_detail::JournalMove move;
        if (const std::optional<QString> error = FolderOperations::move(folder, aside).error) throw failed(*error);
        entryv3_detail::notifyFolderStep(FolderStep::journalSetAside);
        // Only the objects still in the deleted journal are retired; entries that
        // left it (a merge moves them first) stay valid where they are now.
        for (const Ptr& entry : journalops_detail::cachedEntriesIn(folder)) entry->invalidate();
        removeCachedGroupEntries(folder);
    }
    // The journal has already left its name, so a failure here is logged and not thrown.
    if (const std::optional<QString> error = FolderOperations::removeInside(
            aside, base, [] { entryv3_detail::notifyFolderStep(FolderStep::itemRemoved); }))
        print(QStringLiteral("The deleted diary group's files cannot all be removed yet (the next start tries again): ") +
              *error);
    print(QStringLiteral("Diary group '") + group + QStringLiteral("' deleted"));
}
