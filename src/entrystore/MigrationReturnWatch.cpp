#include "entrystore/MigrationReturnWatch.h"

#include "entrystore/EntryV3.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

std::mutex& liveMutex() {
    static std::mutex m;
    return m;
}

QList<MigrationReturnWatch*>& live() {
    static QList<MigrationReturnWatch*> watches;
    return watches;
}

// The path itself when it exists, else the nearest folder above it that does.
QString nearestExisting(QString path) {
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return {};
        path = parent;
    }
    return path;
}

}  // namespace

MigrationReturnWatch::MigrationReturnWatch(QObject* parent) : QObject(parent) {
    m_poll.setInterval(kPollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &MigrationReturnWatch::check);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &MigrationReturnWatch::check);
    std::lock_guard lock(liveMutex());
    live().append(this);
}

MigrationReturnWatch::~MigrationReturnWatch() {
    std::lock_guard lock(liveMutex());
    live().removeAll(this);
}

void MigrationReturnWatch::startAll() {
    std::lock_guard lock(liveMutex());
    for (MigrationReturnWatch* watch : std::as_const(live()))
        QMetaObject::invokeMethod(watch, &MigrationReturnWatch::start, Qt::QueuedConnection);
}

bool MigrationReturnWatch::start() {
    // A transfer that failed with both locations at hand is left to the next
    // start: trying it again here would only fail again.
    if (EntryV3::missingMigrationMarkers().isEmpty()) {
        stop();
        return false;
    }
    if (!m_poll.isActive()) m_poll.start();
    check();
    return isWatching();
}

void MigrationReturnWatch::stop() {
    m_poll.stop();
    if (const QStringList watched = m_watcher.directories(); !watched.isEmpty()) m_watcher.removePaths(watched);
}

void MigrationReturnWatch::check() {
    if (!m_poll.isActive()) return;
    const QStringList missing = EntryV3::missingMigrationMarkers();
    if (missing.isEmpty()) {
        stop();
        if (EntryV3::canResumeMigrations()) emit locationsBack();
        return;
    }
    // The folders to watch move up or down as parts of a path go or come.
    QStringList wanted;
    for (const QString& marker : missing) {
        const QString folder = nearestExisting(QFileInfo(marker).path());
        if (!folder.isEmpty() && !wanted.contains(folder)) wanted.append(folder);
    }
    const QStringList watched = m_watcher.directories();
    for (const QString& folder : watched)
        if (!wanted.contains(folder)) m_watcher.removePath(folder);
    for (const QString& folder : std::as_const(wanted))
        if (!watched.contains(folder)) m_watcher.addPath(folder);
}
