#include "shell/ui/CloudChangeNotice.h"

#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/AlertController.h"
#include "shell/OpenEntryEditors.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <semaphore>

namespace CloudChangeNotice {

namespace {

// Main thread: shows the alert and returns once it is answered.
void tellAndWait(const QString& message) {
    ViewController* over = VCManager::topViewController(false);
    if (!over) return;
    QEventLoop loop;
    auto* alert = new AlertController(QStringLiteral("Cloud Folder Changed"), message);
    alert->setObjectName(QStringLiteral("cloudChangeAlert"));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel,
                                 [&loop](const AlertAction&) { loop.quit(); }));
    QObject::connect(alert, &QObject::destroyed, &loop, &QEventLoop::quit);
    over->present(alert, true);
    loop.exec();
}

// Runs work on the main thread and returns once it has run, or after waitMs
// from a worker: the main thread may itself wait for the worker, and the stop
// comes regardless.
void onMainThread(const std::function<void()>& work, int waitMs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    auto done = std::make_shared<std::binary_semaphore>(0);
    QMetaObject::invokeMethod(app, [work, done] {
        work();
        done->release();
    }, Qt::QueuedConnection);
    done->try_acquire_for(std::chrono::milliseconds(waitMs));
}

}  // namespace

void install() {
    EntryV3::setBeforeCloudChangeStop([] { onMainThread(OpenEntryEditors::handTypedWordsToEntries, kHandOverWaitMs); });
    EntryV3::setCloudChangeNotice([](const QString& message) {
        print(message, true);
        onMainThread([message] { tellAndWait(message); }, kWorkerWaitMs);
    });
}

}  // namespace CloudChangeNotice
