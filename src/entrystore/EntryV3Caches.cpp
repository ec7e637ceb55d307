#include "entrystore/EntryV3Internal.h"

#include "core/Log.h"
#include "entrystore/FolderOperations.h"
#include "entrystore/PathComponent.h"

#include <QHash>
#include <QSet>

#include <atomic>

namespace {

// One object per entry folder, and the listed entries of each journal folder.
struct Caches {
    std::mutex mutex;
    QHash<QString, EntryV3::Ptr> entries;
    QHash<QString, QList<EntryV3::Ptr>> groups;
    // Entry and journal folders moved so far; a listing that saw a move
    // happen while it ran checks that a folder it listed is still there.
    std::atomic<quint64> folderMoves{0};
    // Journal folders moved so far, and such moves under way. One takes every
    // folder of a listing away at once and its objects follow or retire only
    // after it: what a listing that overlapped it read is never filed as the
    // journal's list.
    std::atomic<quint64> journalMoves{0};
    std::atomic<int> journalMovesRunning{0};
    // Old journal folder -> the root the journal moved to.
    QHash<QString, QString> movedJournals;
};

Caches& caches() {
    static Caches c;
    return c;
}

void appendOnce(QList<EntryV3::Ptr>& list, const EntryV3::Ptr& entry) {
    if (!list.contains(entry)) list.append(entry);
}

std::optional<QString> groupKeyOf(const std::optional<QString>& root, const std::optional<QString>& group) {
    if (!group || !PathComponent::isSafe(*group)) return std::nullopt;
    return EntryV3::getEntryGroupURL(root, *group);
}

}  // namespace

namespace entryv3_detail {
void resetCacheMaps() {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    c.entries.clear();
    c.groups.clear();
    c.movedJournals.clear();
}

void recordJournalMoved(const QString& fromRoot, const QString& group, const QString& toRoot) {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    c.movedJournals.insert(EntryV3::getEntryGroupURL(fromRoot, group), toRoot);
    // Moved back: the journal is at toRoot again, no longer somewhere else.
    c.movedJournals.remove(EntryV3::getEntryGroupURL(toRoot, group));
}

std::optional<QString> movedJournalRoot(const QString& root, const QString& group) {
    std::optional<QString> moved;
    {
        Caches& c = caches();
        std::lock_guard lock(c.mutex);
        const auto it = c.movedJournals.constFind(EntryV3::getEntryGroupURL(root, group));
        if (it == c.movedJournals.cend()) return std::nullopt;
        moved = it.value();
    }
    if (FolderOperations::exists(EntryV3::getEntryGroupURL(root, group)) ||
        !FolderOperations::isFolder(EntryV3::getEntryGroupURL(*moved, group)))
        return std::nullopt;
    return moved;
}

// The counts go up on both ends and before the running count drops, so a
// reader that finds none running sees every move that ended.
JournalMove::JournalMove() {
    Caches& c = caches();
    ++c.journalMovesRunning;
    ++c.journalMoves;
    ++c.folderMoves;
}

JournalMove::~JournalMove() {
    Caches& c = caches();
    ++c.journalMoves;
    ++c.folderMoves;
    --c.journalMovesRunning;
}
}  // namespace entryv3_detail

void EntryV3::addToCache(const Ptr& entry) {
    if (!entry) return;
    Caches& c = caches();
    // The place is read under the cache lock, which every move holds: read
    // before it, a move in between would file the entry under the folder it left.
    std::lock_guard lock(c.mutex);
    const Location loc = entry->location();
    const std::optional<QString> key = cacheKeyOf(loc);
    if (!key) return;
    const std::optional<QString> groupKey = groupKeyOf(loc.storageRootURL, loc.entryGroup);
    c.entries.insert(*key, entry);
    if (groupKey) {
        if (auto it = c.groups.find(*groupKey); it != c.groups.end()) appendOnce(it.value(), entry);
    }
}

EntryV3::Ptr EntryV3::addToCacheIfAbsent(const Ptr& entry) {
    if (!entry) return entry;
    // Not shared yet, so its place cannot change meanwhile.
    const Location loc = entry->location();
    const std::optional<QString> key = cacheKeyOf(loc);
    if (!key) return entry;
    return addToCacheIfAbsent(entry, *key, groupKeyOf(loc.storageRootURL, loc.entryGroup));
}

std::optional<QString> EntryV3::moveFolderAndCache(const QString& from, const QString& root, const QString& group,
                                                   const QString& id) {
    const Location previous = location();
    const Ptr self = weak_from_this().lock();
    Caches& c = caches();
    // A listing that finds the new folder finds this object for it: the
    // rename and the new cache key are one step for every cache reader.
    std::lock_guard lock(c.mutex);
    if (const std::optional<QString> error = FolderOperations::move(from, getEntryRootURL(root, group, id)).error)
        return error;
    ++c.folderMoves;
    assignLocation(root, group, id);
    if (self && previous.entryGroup) updateCacheLocked(self, *previous.entryGroup, previous.entryID);
    return std::nullopt;
}

void EntryV3::moveEntryFolderHoldingEntry(const QString& fromRoot, const QString& fromGroup, const QString& id,
                                          const QString& toRoot, const QString& toGroup,
                                          const std::function<bool()>& move) {
    const QString oldKey = getEntryRootURL(fromRoot, fromGroup, id);
    Ptr entry;
    {
        Caches& c = caches();
        std::lock_guard lock(c.mutex);
        entry = c.entries.value(oldKey);
    }
    if (!entry) {
        move();
        return;
    }
    ReadWriteLock rw(*entry);
    if (!move()) return;
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    ++c.folderMoves;
    // Moved by someone else while this waited for the entry: it stays where it went.
    if (folderOf(entry->location()) != oldKey) return;
    entry->assignLocation(toRoot, toGroup, id);
    if (const auto it = c.entries.find(oldKey); it != c.entries.end() && it.value() == entry) c.entries.erase(it);
    if (auto it = c.groups.find(getEntryGroupURL(fromRoot, fromGroup)); it != c.groups.end()) it.value().removeAll(entry);
    const QString key = getEntryRootURL(toRoot, toGroup, id);
    c.entries.insert(key, entry);
    if (auto it = c.groups.find(getEntryGroupURL(toRoot, toGroup)); it != c.groups.end()) appendOnce(it.value(), entry);
}

bool EntryV3::followMovedJournal() {
    const Location previous = location();
    if (!previous.storageRootURL || !previous.entryGroup || !previous.entryID) return false;
    const std::optional<QString> root = entryv3_detail::movedJournalRoot(*previous.storageRootURL, *previous.entryGroup);
    if (!root) return false;
    const QString& group = *previous.entryGroup;
    const QString& id = *previous.entryID;
    const QString oldKey = getEntryRootURL(previous.storageRootURL, group, id);
    const Ptr self = weak_from_this().lock();
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    if (location().storageRootURL != previous.storageRootURL) return true;  // moved meanwhile
    assignLocation(*root, group, id);
    if (!self) return true;
    if (const auto it = c.entries.find(oldKey); it != c.entries.end() && it.value() == self) c.entries.erase(it);
    if (auto it = c.groups.find(getEntryGroupURL(previous.storageRootURL, group)); it != c.groups.end())
        it.value().removeAll(self);
    const QString key = getEntryRootURL(*root, group, id);
    if (!c.entries.contains(key)) c.entries.insert(key, self);
    if (auto it = c.groups.find(getEntryGroupURL(*root, group)); it != c.groups.end()) appendOnce(it.value(), self);
    print(QStringLiteral("The entry ") + id + QStringLiteral(" follows its journal to ") + *root);
    return true;
}

quint64 EntryV3::folderMoveCount() { return caches().folderMoves.load(); }

bool EntryV3::foldersMovedSince(quint64 count) {
    const Caches& c = caches();
    // Running first: a move that starts after this read has counted itself by the next.
    return c.journalMovesRunning.load() > 0 || c.folderMoves.load() != count;
}

quint64 EntryV3::journalMoveCount() { return caches().journalMoves.load(); }

EntryV3::Ptr EntryV3::addToCacheIfAbsent(const Ptr& entry, const QString& key, const std::optional<QString>& groupKey,
                                         std::optional<quint64> listedAfterMoves) {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    if (const auto it = c.entries.constFind(key); it != c.entries.cend()) return it.value();
    // A folder listed before a move took it away gets no object.
    if (listedAfterMoves && foldersMovedSince(*listedAfterMoves) && !FolderOperations::isFolder(key))
        return nullptr;
    c.entries.insert(key, entry);
    // A lookup of a folder that is not there (moved away a moment ago, or not
    // made yet) is no entry of the journal's list: cached answers would hand
    // it out. Moves hold this lock, so the folder cannot leave meanwhile.
    if (groupKey && FolderOperations::isFolder(key)) {
        if (auto it = c.groups.find(*groupKey); it != c.groups.end()) appendOnce(it.value(), entry);
    }
    return entry;
}

void EntryV3::addListedToCacheIfAbsent(std::vector<Ptr>& entries, const std::vector<QString>& keys,
                                       const QString& groupKey, quint64 listedAfterMoves) {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    c.entries.reserve(c.entries.size() + qsizetype(entries.size()));
    const bool moved = foldersMovedSince(listedAfterMoves);
    auto group = c.groups.find(groupKey);
    for (size_t i = 0; i < entries.size(); ++i) {
        Ptr& entry = entries[i];
        // Gone since the listing: what the cache may hold for it is the object
        // of a lookup made after it left, not an entry of the journal.
        if (moved && !FolderOperations::isFolder(keys[i])) {
            entry = nullptr;
            continue;
        }
        if (const auto it = c.entries.constFind(keys[i]); it != c.entries.cend()) {
            entry = it.value();
            continue;
        }
        c.entries.insert(keys[i], entry);
        if (group != c.groups.end()) appendOnce(group.value(), entry);
    }
}

void EntryV3::updateCache(const Ptr& entry, const QString& previousGroup, const std::optional<QString>& previousID) {
    if (!entry) return;
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    updateCacheLocked(entry, previousGroup, previousID);
}

// With the cache lock held. The entry's own lock is taken inside the cache
// lock here and nowhere the other way round.
void EntryV3::updateCacheLocked(const Ptr& entry, const QString& previousGroup, const std::optional<QString>& previousID) {
    const Location loc = entry->location();
    const std::optional<QString> key = cacheKeyOf(loc);
    if (!key) return;
    const std::optional<QString> oldKey =
        cacheKeyOf({loc.storageRootURL, previousGroup, previousID ? previousID : loc.entryID});
    const std::optional<QString> groupKey = groupKeyOf(loc.storageRootURL, loc.entryGroup);
    Caches& c = caches();
    if (oldKey) {
        if (const auto it = c.entries.find(*oldKey); it != c.entries.end() && it.value() == entry)
            c.entries.erase(it);
    }
    c.entries.insert(*key, entry);
    if (groupKey) {
        if (auto it = c.groups.find(*groupKey); it != c.groups.end()) appendOnce(it.value(), entry);
    }
}

void EntryV3::removeFromCache(const EntryV3& entry) {
    const std::optional<QString> key = cacheKeyOf(entry.location());
    if (!key) return;
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    // Another object may have been registered for the folder since; it stays.
    if (const auto it = c.entries.find(*key); it != c.entries.end() && it.value().get() == &entry)
        c.entries.erase(it);
}

void EntryV3::resetCaches() {
    QList<Ptr> retired;
    {
        Caches& c = caches();
        std::lock_guard lock(c.mutex);
        retired = c.entries.values();
        for (const QList<Ptr>& list : std::as_const(c.groups)) retired += list;
        c.entries.clear();
        c.groups.clear();
    }
    for (const Ptr& entry : std::as_const(retired)) entry->invalidate();
}

void EntryV3::invalidate() {
    Location loc;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.invalidated) return;
        loc = {m_state.storageRootURL, m_state.entryGroup, m_state.entryID};
    }
    removeFromCache(*this);
    const std::optional<QString> folder = folderOf(loc);
    const size_t frozenHash = folder ? ::qHash(*folder) : std::hash<const void*>()(this);

    std::lock_guard lock(m_mutex);
    if (m_state.invalidated) return;
    AvailabilityWatch watch(m_state);
    m_invalidatedHash = frozenHash;
    m_state.invalidated = true;
    m_state.entryGroup.reset();
    m_state.entryID.reset();
    m_state.loaded = false;
    m_state.date.reset();
    m_state.mood.reset();
    m_state.weather.reset();
    m_state.tags.reset();
    m_state.timezone.reset();
    m_state.plainText.reset();
    m_state.attributedText.reset();
    m_state.attachmentNamesOrder.reset();
}

EntryV3::Ptr EntryV3::cachedEntry(const QString& entryFolderPath) {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    return c.entries.value(entryFolderPath);
}

QList<EntryV3::Ptr> EntryV3::cachedEntries() {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    return c.entries.values();
}

// Lists handed in or out never share their buffer with the cached one, so
// copy-on-write on either side never races with the other.
static QList<EntryV3::Ptr> independentCopy(const QList<EntryV3::Ptr>& entries) {
    return QList<EntryV3::Ptr>(entries.cbegin(), entries.cend());
}

std::optional<QList<EntryV3::Ptr>> EntryV3::cachedGroupEntries(const QString& groupFolderPath) {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    if (const auto it = c.groups.constFind(groupFolderPath); it != c.groups.cend()) return independentCopy(it.value());
    return std::nullopt;
}

void EntryV3::setCachedGroupEntries(const QString& groupFolderPath, const QList<Ptr>& entries) {
    QList<Ptr> copy = independentCopy(entries);
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    c.groups.insert(groupFolderPath, std::move(copy));
}

bool EntryV3::replaceCachedGroupEntries(const QString& groupFolderPath, const QList<Ptr>& expected,
                                        const QList<Ptr>& replacement) {
    QList<Ptr> copy = independentCopy(replacement);
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    const auto it = c.groups.find(groupFolderPath);
    if (it == c.groups.end() || it.value() != expected) return false;
    it.value() = std::move(copy);
    return true;
}

void EntryV3::mergeCachedGroupEntries(const QString& groupFolderPath, QList<Ptr> listed, const QList<Ptr>& snapshot,
                                      std::optional<quint64> listedAfterJournalMoves) {
    QSet<const EntryV3*> known;
    known.reserve(listed.size() + snapshot.size());
    for (const Ptr& e : std::as_const(listed)) known.insert(e.get());
    for (const Ptr& e : snapshot) known.insert(e.get());
    listed = independentCopy(listed);
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    if (listedAfterJournalMoves &&
        (c.journalMovesRunning.load() > 0 || c.journalMoves.load() != *listedAfterJournalMoves))
        return;
    if (const auto it = c.groups.constFind(groupFolderPath); it != c.groups.cend()) {
        for (const Ptr& e : it.value())
            if (!known.contains(e.get())) listed.append(e);
    }
    c.groups.insert(groupFolderPath, std::move(listed));
}

void EntryV3::removeCachedGroupEntries(const QString& groupFolderPath) {
    Caches& c = caches();
    std::lock_guard lock(c.mutex);
    c.groups.remove(groupFolderPath);
}
