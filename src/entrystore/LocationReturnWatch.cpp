/*
 * Two independent waits, one for transfers and one for saves, share a single poll timer that runs
 * while either flag is set. Transfers are checked directly on a tick or a folder notice, while
 * saves are checked on a tick by a background job that posts its result back to the main thread.
 * The flags change only there, so they need no lock; the mutex guards just the list of live
 * watches.
 */
#include "entrystore/LocationReturnWatch.h"

#include "platform/GlobalQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <mutex>

namespace {

std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}

QList<LocationReturnWatch*>& live() {
    static QList<LocationReturnWatch*> watches;
    return watches;
}

// The path itself when it exists, else the nearest folder above it that does.
QString nearestExisting(QString path) {
    // The climb ends at a path that is its own parent, such as the root of a drive that is gone;
    // the result is then empty.
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return {};
        path = parent;
    }
    return path;
}

}  // namespace

LocationReturnWatch::LocationReturnWatch(QObject* parent) : QObject(parent) {
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &LocationReturnWatch::check);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LocationReturnWatch::checkTransfers);
    QPointer<LocationReturnWatch> self(this);
    EntryV3::setSaveWaitsForLocationNotice([self] {
        if (!self) return;
        // Queued, so the flag and the timer are touched on the watch's own thread, whichever
        // thread gives the notice.
        QMetaObject::invokeMethod(self.data(), [self] {
            if (!self) return;
            self->m_savesWait = true;
            self->pollWhileAnythingWaits();
        }, Qt::QueuedConnection);
    });
    std::lock_guard lock(liveMutex());
    live().append(this);
}

LocationReturnWatch::~LocationReturnWatch() {
    EntryV3::setSaveWaitsForLocationNotice(nullptr);
    std::lock_guard lock(liveMutex());
    live().removeAll(this);
}

void LocationReturnWatch::startAll() {
    // Held over the whole loop: a destructor must take the same mutex to leave the list, so no
    // pointer here dangles.
    std::lock_guard lock(liveMutex());
    for (LocationReturnWatch* watch : std::as_const(live()))
        QMetaObject::invokeMethod(watch, &LocationReturnWatch::start, Qt::QueuedConnection);
}

bool LocationReturnWatch::start() {
    // A transfer that failed with both locations at hand is left to the next
    // start: trying it again here would only fail again.
    if (EntryV3::missingMigrationMarkers().isEmpty()) {
        stopTransfers();
        return false;
    }
    // Set before the check, which returns at once without it. That check may find the locations
    // back and clear it again, so the result is read afterwards.
    m_transfersWait = true;
    pollWhileAnythingWaits();
    checkTransfers();
    return isWatching();
}

void LocationReturnWatch::watchSaves() {
    QPointer<LocationReturnWatch> self(this);
    GlobalQueue::async(QualityOfService::utility, [self] {
        if (!EntryV3::hasSavesWaitingForTheirLocation()) return;
        GlobalQueue::mainAsync([self] {
            if (!self) return;
            self->m_savesWait = true;
            self->pollWhileAnythingWaits();
        });
    });
}

void LocationReturnWatch::pollWhileAnythingWaits() {
    if (m_transfersWait || m_savesWait) {
        // Starting a running QTimer restarts its interval, so repeated calls could keep putting
        // off the next tick.
        if (!m_poll.isActive()) m_poll.start();
    } else {
        m_poll.stop();
    }
}

void LocationReturnWatch::stopTransfers() {
    m_transfersWait = false;
    pollWhileAnythingWaits();
    if (const QStringList watched = m_watcher.directories(); !watched.isEmpty()) m_watcher.removePaths(watched);
}

void LocationReturnWatch::check() {
    checkTransfers();
    checkSaves();
}

void LocationReturnWatch::checkTransfers() {
    if (!m_transfersWait) return;
    const QStringList missing = EntryV3::missingMigrationMarkers();
    if (missing.isEmpty()) {
        // Stopped before the signal, so a slot that calls start() does not have its new watch
        // undone.
        stopTransfers();
        if (EntryV3::canResumeMigrations()) emit locationsBack();
        return;
    }
    // The folders to watch move up or down as parts of a path go or come.
    QStringList wanted;
    for (const QString& marker : missing) {
        // With only /mnt present, a marker in /mnt/disk/a leads to /mnt being watched; once disk
        // appears, the next check moves the watch down to /mnt/disk.
        const QString folder = nearestExisting(QFileInfo(marker).path());
        if (!folder.isEmpty() && !wanted.contains(folder)) wanted.append(folder);
    }
    const QStringList watched = m_watcher.directories();
    for (const QString& folder : watched)
        if (!wanted.contains(folder)) m_watcher.removePath(folder);
    for (const QString& folder : std::as_const(wanted))
        if (!watched.contains(folder)) m_watcher.addPath(folder);
}

void LocationReturnWatch::checkSaves() {
    // A save may outlast the poll interval; ticks that come meanwhile are skipped, so one job runs
    // at a time.
    if (!m_savesWait || m_checkingSaves) return;
    // Whether a folder takes the words now, and the saves, touch the disk: off the main thread.
    m_checkingSaves = true;
    QPointer<LocationReturnWatch> self(this);
    GlobalQueue::async(QualityOfService::userInitiated, [self] {
        const EntryV3::Landed landed = EntryV3::saveEntriesBackInPlace();
        // Asked after the saves, so it tells what still waits once they are done.
        const bool waiting = EntryV3::hasSavesWaitingForTheirLocation();
        GlobalQueue::mainAsync([self, landed, waiting] {
            if (!self) return;
            self->m_checkingSaves = false;
            self->m_savesWait = waiting;
            self->pollWhileAnythingWaits();
            // Ticks that landed nothing stay silent.
            if (!landed.saved.isEmpty() || !landed.reloaded.isEmpty() || !landed.failedAnew.isEmpty())
                emit self->savesLanded(landed);
        });
    });
}
