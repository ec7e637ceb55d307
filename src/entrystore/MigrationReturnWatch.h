#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Tells when a journal transfer that waits for a storage location (an
// unmounted drive, a cloud folder renamed away) can go on. While one waits,
// the nearest existing folder above each marker folder it misses is watched,
// and a slow poll covers what the file system's notices miss (a mount over an
// empty mount point). `locationsBack` fires once, then the watch rests until
// start() or a later transfer that stops for a location that went. Main thread.
class MigrationReturnWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;

    explicit MigrationReturnWatch(QObject* parent = nullptr);
    ~MigrationReturnWatch() override;

    // Watches while a recorded transfer waits for a location; true then.
    bool start();
    bool isWatching() const { return m_poll.isActive(); }

    // Every live watch starts (from any thread; queued to each watch's thread).
    static void startAll();

signals:
    void locationsBack();

private:
    void check();
    void stop();

    QFileSystemWatcher m_watcher;
    QTimer m_poll;
};
