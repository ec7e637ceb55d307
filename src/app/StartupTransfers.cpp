#include "app/StartupTransfers.h"

#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "platform/UserDefaults.h"
#include "shell/QuitSignals.h"
#include "shell/ui/TransferProgressWindow.h"
#include "shell/ui/VCManager.h"

#include <QEventLoop>
#include <QPointer>

#include <atomic>
#include <cstdlib>
#include <thread>

void finishTransfersShowingProgress(QuitSignals& quitSignals) {
    if (!EntryV3::canResumeMigrations()) {
        // Nothing to move: only the quick checks (a location still away, stray markers).
        EntryV3::finishInterruptedMigrations();
        return;
    }
    print(QStringLiteral("Finishing the move of journals an earlier run left unfinished."), true);
    TransferProgressWindow window(VCManager::interfaceStyle());
    QEventLoop loop;
    QPointer<TransferProgressWindow> shown(&window);
    auto moved = std::make_shared<std::atomic<int>>(0);
    EntryV3::setJournalTransferObserver([moved, shown, &loop](EntryV3::JournalTransferStep step) {
        if (step != EntryV3::JournalTransferStep::entryMerged) return;
        const int count = ++*moved;
        QMetaObject::invokeMethod(&loop, [shown, count] {
            if (shown) shown->setEntriesMoved(count);
        }, Qt::QueuedConnection);
    });
    const QMetaObject::Connection quit = QObject::connect(&quitSignals, &QuitSignals::received, &loop, [](int signal) {
        print(QStringLiteral("Quit signal %1 while finishing a journal transfer; the next start goes on with it.")
                  .arg(signal),
              true);
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(QStringLiteral("applicationIsActive"), false);
        defaults.synchronize();
        writeLog(std::nullopt, true, false);
        std::_Exit(0);
    });
    window.show();
    std::thread worker([&loop] {
        EntryV3::finishInterruptedMigrations();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    QObject::disconnect(quit);
    EntryV3::setJournalTransferObserver(nullptr);
    print(QStringLiteral("The move of journals is finished (%1 entries).").arg(moved->load()), true);
}
