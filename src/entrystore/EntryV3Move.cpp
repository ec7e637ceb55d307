/*
 * Gives an entry another group, either by moving its folder into a different journal under a new
 * ID, or by only updating its recorded location once the folder already stands under the new name.
 * Both compare the group before taking the entry's lock, then work from one location snapshot read
 * under it. The move reports failure by throwing, the other by returning false.
 */
#include "entrystore/EntryV3Internal.h"

#include "entrystore/FolderOperations.h"
#include "entrystore/JournalOperationsInternal.h"
#include "entrystore/PathComponent.h"

#include <cerrno>
#include <cstring>

void EntryV3::changeGroup(const QString& to) {
    if (entryGroup() == to) return;
    journalops_detail::requireExistingGroupName(to);

    ReadWriteLock rw(*this);
    const Location loc = location();
    const QString oldID = loc.entryID.value_or(QStringLiteral("nil"));
    const QString failure = QStringLiteral("Failed to change entry ") + oldID + QStringLiteral(" group");
    if (!loc.entryGroup || !loc.entryID || invalidated())
        throw GroupActionError(failure, QStringLiteral("The entry has no location."));
    // Compared again because the group may have changed while this thread waited for the lock.
    if (*loc.entryGroup == to) return;
    // An entry without a root of its own lives in the default root.
    const QString root = loc.storageRootURL.value_or(defaultRootURL());
    // Asked before the target check below, which would report an absent root as a missing journal.
    if (entryv3_detail::storageRootAway(root))
        throw GroupActionError(failure + QStringLiteral(": its storage location, the cloud folder, is not there. "
                                                       "Nothing was moved; move the entry again once the folder is back."));
    const std::optional<QString> source = folderOf({root, loc.entryGroup, loc.entryID});
    if (!source) throw GroupActionError(failure, QStringLiteral("The entry has no location."));
    if (entryv3_detail::entryFolderPresence(*source) == entryv3_detail::FolderPresence::refused)
        throw GroupActionError(failure, QStringLiteral("The entry folder or its journal folder is a symbolic link."));

    // The target journal is not made here; a link standing for it is no journal.
    if (!FolderOperations::isFolder(getEntryGroupURL(root, to)))
        throw GroupActionError(failure, QString::fromLocal8Bit(std::strerror(ENOENT)));

    // IDs are drawn until the target journal has no item of that name.
    QString newID = generateEntryID();
    while (FolderOperations::exists(getEntryRootURL(root, to, newID))) newID = generateEntryID();
    if (const std::optional<QString> error = moveFolderAndCache(*source, root, to, newID))
        throw GroupActionError(failure, *error);
}

bool EntryV3::followGroupRename(const std::optional<QString>& to) {
    if (entryGroup() == to) return true;
    ReadWriteLock rw(*this);
    const Location loc = location();
    if (!loc.storageRootURL || !loc.entryID || !loc.entryGroup || !to) return false;
    // Both become parts of a path, so they are checked before it is formed.
    if (!PathComponent::isSafe(*to) || !PathComponent::isSafe(*loc.entryID)) return false;
    if (!FolderOperations::exists(getEntryRootURL(loc.storageRootURL, *to, *loc.entryID))) return false;
    assignLocation(loc.storageRootURL, to, loc.entryID);
    // The old group comes from the snapshot, as assignLocation has already replaced it.
    if (const Ptr self = weak_from_this().lock()) updateCache(self, *loc.entryGroup, std::nullopt);
    return true;
}
