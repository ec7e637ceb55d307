#include "app/StartupTransfers.h"

#include "core/Log.h"
#include "core/StringHelpers.h"
#include "entrystore/EntryV3.h"
#include "platform/UserDefaults.h"
#include "shell/OpenJournalModel.h"
#include "shell/QuitSignals.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/TransferProgressWindow.h"
#include "shell/ui/VCManager.h"

#include <QEventLoop>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// A transfer is safe to stop at any point and the next start goes on with it,
// so a quit signal during one ends the program at once instead of waiting.
QMetaObject::Connection endAtAQuitSignal(QuitSignals& quitSignals, QObject* context) {
    return QObject::connect(&quitSignals, &QuitSignals::received, context, [](int signal) {
        print(QStringLiteral("Quit signal %1 while finishing a journal transfer; the next start goes on with it.")
                  .arg(signal),
              true);
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(QStringLiteral("applicationIsActive"), false);
        defaults.synchronize();
        writeLog(std::nullopt, true, false);
        std::_Exit(0);
    });
}

// Counts the entries merged into the window, from the worker; the count so far.
std::shared_ptr<std::atomic<int>> showMergesIn(TransferProgressWindow* window) {
    QPointer<TransferProgressWindow> shown(window);
    auto moved = std::make_shared<std::atomic<int>>(0);
    EntryV3::setJournalTransferObserver([moved, shown](EntryV3::JournalTransferStep step) {
        if (step != EntryV3::JournalTransferStep::entryMerged) return;
        const int count = ++*moved;
        QMetaObject::invokeMethod(shown.data(), [shown, count] {
            if (shown) shown->setEntriesMoved(count);
        }, Qt::QueuedConnection);
    });
    return moved;
}

// The log tells what the move came to: a transfer that could not be finished
// stays recorded for a later start, so "finished" would not be true.
void logTransferEnd(int moved, const QStringList& leftovers) {
    if (leftovers.isEmpty()) {
        print(QStringLiteral("The move of journals is finished (%1).").arg(entryCountText(moved)), true);
        return;
    }
    print(QStringLiteral("The move of journals is not finished (%1 moved); left for a later start: %2")
              .arg(entryCountText(moved))
              .arg(leftovers.join(QStringLiteral(", "))),
          true);
}

}  // namespace

void TransferReturn::finishAtStart() {
    if (!EntryV3::canResumeMigrations()) {
        // Nothing to move: only the quick checks (a location still away, stray markers).
        EntryV3::finishInterruptedMigrations();
        return;
    }
    print(QStringLiteral("Finishing the move of journals an earlier run left unfinished."), true);
    showProgressWindow();
    QEventLoop loop;
    const std::shared_ptr<std::atomic<int>> moved = showMergesIn(m_window);
    const QMetaObject::Connection quit = endAtAQuitSignal(m_quitSignals, &loop);
    QStringList leftovers;
    std::thread worker([&loop, &leftovers] {
        leftovers = EntryV3::finishInterruptedMigrations();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    QObject::disconnect(quit);
    EntryV3::setJournalTransferObserver(nullptr);
    moveEnded(moved->load(), leftovers);
    // The main window comes next and would cover what the window tells.
    if (m_window) {
        QTimer::singleShot(0, m_window, [shown = m_window] {
            if (!shown) return;
            shown->raise();
            shown->activateWindow();
        });
    }
}

void TransferReturn::showProgressWindow() {
    // A notice of an earlier move that stopped gives way to the new move.
    delete m_window.data();
    m_window = new TransferProgressWindow(VCManager::interfaceStyle());
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->show();
}

void TransferReturn::moveEnded(int moved, const QStringList& leftovers) {
    logTransferEnd(moved, leftovers);
    if (!m_window) return;
    if (leftovers.isEmpty()) {
        m_window->hide();
        m_window->deleteLater();
        return;
    }
    m_window->showUnfinished(moved);
    m_window->raise();
    m_window->activateWindow();
}

TransferReturn::TransferReturn(QuitSignals& quitSignals, LocationReturnWatch& watch, QObject* parent)
    : QObject(parent), m_quitSignals(quitSignals), m_watch(watch) {
    m_unlockWait.setInterval(kUnlockPollMs);
    connect(&m_unlockWait, &QTimer::timeout, this, &TransferReturn::finishWhenUnlocked);
    connect(&m_watch, &LocationReturnWatch::locationsBack, this, &TransferReturn::finishWhenUnlocked);
    m_watch.start();
}

TransferReturn::~TransferReturn() {
    if (m_worker.joinable()) m_worker.join();
    EntryV3::setJournalTransferObserver(nullptr);
    delete m_window.data();
}

void TransferReturn::finishWhenUnlocked() {
    if (m_worker.joinable()) return;
    // Nothing of the diary shows while it is locked, not even its moves; nor
    // while the passcode screen still asks.
    if (VCManager::appLocked() || PasscodeScreen::visibleInstance()) {
        if (!m_unlockWait.isActive()) {
            print(QStringLiteral("A storage location is back; the move of journals waits for the unlock."), true);
            m_unlockWait.start();
        }
        return;
    }
    m_unlockWait.stop();
    finishNow();
}

void TransferReturn::finishNow() {
    print(QStringLiteral("A storage location is back: finishing the move of journals."), true);
    showProgressWindow();
    const std::shared_ptr<std::atomic<int>> moved = showMergesIn(m_window);
    m_quit = endAtAQuitSignal(m_quitSignals, this);
    // The destructor joins the worker, so `this` outlives it.
    m_worker = std::thread([this, moved] {
        const QStringList leftovers = EntryV3::finishInterruptedMigrations();
        QMetaObject::invokeMethod(
            this, [this, moved, leftovers] { workerDone(moved->load(), leftovers); }, Qt::QueuedConnection);
    });
}

void TransferReturn::workerDone(int moved, const QStringList& leftovers) {
    if (m_worker.joinable()) m_worker.join();
    QObject::disconnect(m_quit);
    EntryV3::setJournalTransferObserver(nullptr);
    moveEnded(moved, leftovers);
    // A root that was away at the start is the default again now that it is
    // back, and the moved entries are listed where they are now, not from
    // the root the move emptied. The entry objects stay: the move pointed
    // them at their new folders, and an open page goes on with its own.
    EntryV3::refreshDefaultRootURLKeepingEntries();
    // Listed anew keeping the selection: the open page stays on its entry.
    if (OpenJournalModel::loadedGroup()) OpenJournalModel::refreshAfterOutsideChange();
    // A location that went again meanwhile is watched for anew.
    m_watch.start();
}
