/*
 * The current and the preferred journal are remembered here as names in the user defaults, with
 * the current one also cached for the process. Reads drop names that are not valid journal names,
 * and the validate methods remove stored names whose folder is gone. Automatic selection sets a
 * current journal only when there is no real choice to make.
 */
#include "entrystore/EntryV3.h"

#include "entrystore/FolderOperations.h"
#include "entrystore/JournalOperationsInternal.h"
#include "platform/UserDefaults.h"

#include <mutex>

namespace {

const QString kCurrentKey = QStringLiteral("currentDiaryGroup");
const QString kPreferredKey = QStringLiteral("preferredDiaryGroup");
const QString kDefaultGroup = QStringLiteral("Default");

// The current journal of this process. The mutex also covers the matching
// writes to the store, so the cache and "currentDiaryGroup" change together.
struct CurrentJournal {
    std::mutex mutex;
    std::optional<QString> cached;
};

// The object is made on the first call, and C++ guarantees this happens once even if several
// threads arrive together.
CurrentJournal& current() {
    static CurrentJournal c;
    return c;
}

UserDefaults& store() { return UserDefaults::standard(); }

// A stored name is outside input: one that could leave its folder reads as none.
std::optional<QString> storedName(const QString& key) {
    std::optional<QString> name = store().stringValue(key);
    if (name && !EntryV3::isValidGroupName(*name)) return std::nullopt;
    return name;
}

void storeName(const QString& key, const std::optional<QString>& name) {
    if (name)
        store().set(key, *name);
    else
        store().remove(key);
}

bool groupFolderExists(const QString& group) {
    return FolderOperations::isFolder(EntryV3::getEntryGroupURL(std::nullopt, group));
}

}  // namespace

// Falling back to the preferred name fills the cache but not the store: with only "Work" stored as
// preferred, "Work" is returned while "currentDiaryGroup" stays unset. An empty result is not
// held, so the next call reads the store again.
std::optional<QString> EntryV3::currentDiaryGroup() {
    CurrentJournal& c = current();
    std::lock_guard lock(c.mutex);
    if (c.cached) return c.cached;
    std::optional<QString> name = storedName(kCurrentKey);
    if (!name) name = storedName(kPreferredKey);
    c.cached = name;
    return name;
}

// An invalid name is ignored and the old one stays. Passing none clears the cache and the store,
// after which reads fall back to the preferred journal.
void EntryV3::setCurrentDiaryGroup(const std::optional<QString>& group) {
    if (group && !isValidGroupName(*group)) return;
    CurrentJournal& c = current();
    std::lock_guard lock(c.mutex);
    c.cached = group;
    storeName(kCurrentKey, group);
}

std::optional<QString> EntryV3::preferredDiaryGroup() { return storedName(kPreferredKey); }

void EntryV3::setPreferredDiaryGroup(const std::optional<QString>& group) {
    if (group && !isValidGroupName(*group)) return;
    storeName(kPreferredKey, group);
}

// True means nothing had to be cleared, which includes having no current journal at all. The name
// is read before the mutex is taken here, since currentDiaryGroup locks the same non-recursive
// mutex.
bool EntryV3::validateCurrentDiaryGroup() {
    const std::optional<QString> name = currentDiaryGroup();
    if (!name) {
        // A stored name that is not valid is as stale as a missing folder.
        if (!store().contains(kCurrentKey)) return true;
    } else if (groupFolderExists(*name)) {
        return true;
    }
    CurrentJournal& c = current();
    std::lock_guard lock(c.mutex);
    c.cached.reset();
    store().remove(kCurrentKey);
    return false;
}

bool EntryV3::validatePreferredDiaryGroup() {
    if (!store().contains(kPreferredKey)) return true;
    const std::optional<QString> name = storedName(kPreferredKey);
    if (name && groupFolderExists(*name)) return true;
    store().remove(kPreferredKey);
    return false;
}

bool EntryV3::canUserPickEntryGroup() {
    if (listGroups().size() > 1) return true;
    return hasEntriesInAlternativeStorageURLs();
}

bool EntryV3::hasEntriesInAlternativeStorageURLs() {
    const QString defaultRoot = defaultRootURL();
    const QString documents = localRootURL();
    // The alternative is whichever root is not the default: the cloud root when the default is
    // local, otherwise the local one. Without a cloud root there is nothing to search.
    const std::optional<QString> other = defaultRoot == documents ? cloudRootURL() : std::optional<QString>(documents);
    if (!other) return false;
    bool found = false;
    for (const QString& group : listGroups(*other)) {
        if (estimateEntryCount(group, *other) > 0) found = true;
    }
    return found;
}

// Several journals, or entries in the other storage root, leave the choice to the user. With no
// journal at all, one is created and selected; a failure to create it returns false.
bool EntryV3::autoselectCurrentDiaryGroup() {
    if (listGroups().size() > 1 || hasEntriesInAlternativeStorageURLs()) return false;
    QStringList groups = listGroups();
    if (groups.isEmpty()) {
        try {
            createGroup(kDefaultGroup);
        } catch (const std::exception&) {
            return false;
        }
        groups = {kDefaultGroup};
    }
    // The groups were listed a second time after the first check, so the count is tested again.
    if (groups.size() != 1) return false;
    setCurrentDiaryGroup(groups.first());
    // A folder whose name is not a valid journal name is not made current.
    return currentDiaryGroup() == groups.first();
}

// Each name is compared on its own, because the cache may hold the preferred name while no current
// one is stored. Renaming "Work" to "Home" with "Work" current and "Play" preferred changes the
// cache and the current name, and leaves "Play" alone.
void journalops_detail::followRenameInStoredNames(const QString& from, const QString& to) {
    if (!EntryV3::isValidGroupName(to)) return;
    CurrentJournal& c = current();
    std::lock_guard lock(c.mutex);
    if (store().stringValue(kCurrentKey) == from) store().set(kCurrentKey, to);
    if (c.cached == from) c.cached = to;
    if (store().stringValue(kPreferredKey) == from) store().set(kPreferredKey, to);
}

// Only the cache is dropped; the next currentDiaryGroup call reads the stored names again.
void journalops_detail::forgetCurrentJournal() {
    CurrentJournal& c = current();
    std::lock_guard lock(c.mutex);
    c.cached.reset();
}
