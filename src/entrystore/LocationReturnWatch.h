#pragma once

#include "entrystore/EntryV3.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches for the return of storage locations that work waits for: a journal
// transfer stopped by a location that went (an unmounted drive, a cloud
// folder renamed away), and saves whose folder was away or could not be
// written (their words held on this computer, also by an earlier run). While
// anything waits, the nearest existing folder above each marker folder a
// transfer misses is watched, and a poll covers what the file system's
// notices miss (a mount over an empty mount point, a folder writable again).
// `locationsBack` fires once a transfer can go on, then that part rests until
// start() or a later transfer that stops for a location that went. Waiting
// saves are made, and held words landed, off the main thread, with no key
// pressed; `savesLanded` tells which (and which failed anew for another
// reason). Main thread.
class LocationReturnWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 1000;

    explicit LocationReturnWatch(QObject* parent = nullptr);
    ~LocationReturnWatch() override;

    // Watches while a recorded transfer waits for a location; true then.
    bool start();
    bool isWatching() const { return m_transfersWait; }
    // Looks, off the main thread, for saves and held words that wait, and
    // watches while any do. One call, which a start may make as late as it likes.
    void watchSaves();

    // Every live watch starts (from any thread; queued to each watch's thread).
    static void startAll();

signals:
    void locationsBack();
    void savesLanded(const EntryV3::Landed& landed);

private:
    void check();
    void checkTransfers();
    void checkSaves();
    void stopTransfers();
    void pollWhileAnythingWaits();

    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    bool m_transfersWait = false;
    bool m_savesWait = false;
    bool m_checkingSaves = false;
};
