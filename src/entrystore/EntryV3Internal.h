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

namespace entryv3_detail {
// Forget the captured identity and cached roots; empty both caches.
void resetRoots();
void resetCacheMaps();
void resetLastUpdated();
// Whether the process is stopping after a cloud account change.
bool stoppingAfterAccountChange();
// The whole file; none when it cannot be opened or read.
std::optional<QByteArray> readFileBytes(const QString& path);
// The rest of an open file, which is closed; none when it cannot be read.
std::optional<QByteArray> readAndClose(int fd);
}  // namespace entryv3_detail
