#pragma once

#include "entrystore/LocationReturnWatch.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <thread>

class QuitSignals;
class TransferProgressWindow;

// Finishes the journal transfers an earlier run left, and, while the
// program runs, a transfer that waits for a storage location once the
// location is back: never while the diary is locked (it waits for the
// unlock). The work runs on a worker while a window shows its progress, so
// the program answers throughout; a move that ends with work left says so in
// that window. A quit signal meanwhile ends the program at once: a transfer
// is safe to stop at any point and the next start goes on. Main thread.
class TransferReturn : public QObject {
    Q_OBJECT
public:
    static constexpr int kUnlockPollMs = 500;

    // The watch tells when a location a transfer waits for is back; it outlives this.
    TransferReturn(QuitSignals& quitSignals, LocationReturnWatch& watch, QObject* parent = nullptr);
    // Waits for a move under way (the next start would finish it as well,
    // but the static objects it uses go with the process).
    ~TransferReturn() override;

    // At every start, before anything lists journals; returns when the work is done.
    void finishAtStart();

private:
    void finishWhenUnlocked();
    void finishNow();
    void workerDone(int moved, const QStringList& leftovers);
    void showProgressWindow();
    void moveEnded(int moved, const QStringList& leftovers);

    QuitSignals& m_quitSignals;
    LocationReturnWatch& m_watch;
    QTimer m_unlockWait;
    QPointer<TransferProgressWindow> m_window;
    QMetaObject::Connection m_quit;
    std::thread m_worker;
};
