#pragma once

#include "entrystore/MigrationReturnWatch.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <thread>

class QuitSignals;
class TransferProgressWindow;

// Finishes the journal transfers an earlier run left (at every start,
// before anything lists journals). When there is work to do, the work runs
// off the main thread and a window shows its progress meanwhile, so the
// program answers throughout. A quit signal meanwhile ends the program at
// once: a transfer is safe to stop at any point and the next start goes on.
void finishTransfersShowingProgress(QuitSignals& quitSignals);

// While the program runs, finishes a transfer that waits for a storage
// location once the location is back: never while the diary is locked (it
// waits for the unlock), with the start's progress window, the work on a
// worker. A quit signal meanwhile ends the program as at the start. Main thread.
class TransferReturn : public QObject {
    Q_OBJECT
public:
    static constexpr int kUnlockPollMs = 500;

    explicit TransferReturn(QuitSignals& quitSignals, QObject* parent = nullptr);
    // Waits for a move under way (the next start would finish it as well,
    // but the static objects it uses go with the process).
    ~TransferReturn() override;

private:
    void finishWhenUnlocked();
    void finishNow();
    void workerDone(int moved, const QStringList& leftovers);

    QuitSignals& m_quitSignals;
    MigrationReturnWatch m_watch;
    QTimer m_unlockWait;
    QPointer<TransferProgressWindow> m_window;
    QMetaObject::Connection m_quit;
    std::thread m_worker;
};
