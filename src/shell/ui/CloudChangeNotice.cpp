#include "shell/ui/CloudChangeNotice.h"

#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/AlertController.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <QThread>

#include <chrono>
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

}  // namespace

void install() {
    EntryV3::setCloudChangeNotice([](const QString& message) {
        print(message, true);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        if (QThread::currentThread() == app->thread()) {
            tellAndWait(message);
            return;
        }
        auto answered = std::make_shared<std::binary_semaphore>(0);
        QMetaObject::invokeMethod(app, [message, answered] {
            tellAndWait(message);
            answered->release();
        }, Qt::QueuedConnection);
        // The main thread may itself wait for this worker: the stop comes regardless.
        answered->try_acquire_for(std::chrono::milliseconds(kWorkerWaitMs));
    });
}

}  // namespace CloudChangeNotice
