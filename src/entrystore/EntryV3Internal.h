#pragma once

// Pieces shared by the source files of EntryV3; not for use elsewhere.

#include "entrystore/EntryV3.h"

// Holds an entry's read-write semaphore for a scope and remembers, per
// thread, which entry's folder this thread is working on.
class EntryV3::ReadWriteLock {
public:
    explicit ReadWriteLock(const EntryV3& entry);
    ~ReadWriteLock();
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    // Whether the calling thread holds the entry's semaphore.
    static bool heldByThisThread(const EntryV3& entry);

private:
    EntryV3& m_entry;
};

class EntryV3::AvailabilityWatch {
public:
    explicit AvailabilityWatch(const State& state) : m_state(state), m_before(state.availabilityKey()) {}
    ~AvailabilityWatch();
    AvailabilityWatch(const AvailabilityWatch&) = delete;
    AvailabilityWatch& operator=(const AvailabilityWatch&) = delete;

private:
    const State& m_state;
    decltype(std::declval<const State&>().availabilityKey()) m_before;
};

namespace entryv3_detail {
// Forget the captured identity and cached roots; empty both caches.
void resetRoots();
void resetCacheMaps();
void resetLastUpdated();
// Whether the process is stopping after a cloud account change.
bool stoppingAfterAccountChange();
// A storage root other than the local one that is not its present self now
// (a cloud folder unmounted or renamed away, an empty mount point, another
// diary's folder): nothing may be made under it, or its folders would stand on
// an empty mount point, take the place of the folder or join another diary.
bool storageRootAway(const QString& root);
// Whether the root is the cloud folder and it holds another diary now (an
// identity other than the one captured): nothing may be written into it.
bool holdsAnotherDiary(const QString& root);
// The identity of the diary in the cloud folder when the root is it; empty otherwise.
QString diaryIdentityOf(const QString& root);
// Whether the root is the cloud folder and holds a diary other than the one
// named (an empty identity names no diary: false).
bool holdsDiaryOtherThan(const QString& root, const QString& identity);
// True for the one caller that begins the stop after a cloud account change.
bool beginStopping();
// The whole regular file (no symbolic link, at most limit bytes); none when
// it cannot be opened or read.
std::optional<QByteArray> readFileBytes(const QString& path, qint64 limit);
// Whether the entry folder is there. A symbolic link (or another item that is
// not a folder) in the place of it or of its journal folder is refused, with
// a log line.
enum class FolderPresence { absent, present, refused };
FolderPresence entryFolderPresence(const QString& folder);
void notifyFolderStep(EntryV3::FolderStep step);
void notifySaveStep(EntryV3::SaveStep step);
// Runs body(0) ... body(count - 1) on the bulk loading threads and the
// calling thread, in no set order, and returns when all have returned.
void parallelFor(qsizetype count, const std::function<void(qsizetype)>& body);
// Where each journal moved to another storage root went, kept for objects
// made against the old place that had no folder to follow (a new entry made
// as the move emptied the journal). The new root, while the journal is gone
// from `root` and is in the new one.
void recordJournalMoved(const QString& fromRoot, const QString& group, const QString& toRoot);
std::optional<QString> movedJournalRoot(const QString& root, const QString& group);
// Whether a recorded transfer is taking the journal away from the root.
bool journalLeavingRoot(const QString& root, const QString& group);
// Held while a whole journal folder is renamed, set aside or moved to another
// root, until the caches follow: a listing that overlaps it files nothing.
class JournalMove {
public:
    JournalMove();
    ~JournalMove();
    JournalMove(const JournalMove&) = delete;
    JournalMove& operator=(const JournalMove&) = delete;
};
}  // namespace entryv3_detail
