#include "shell/ui/CloudChangeNotice.h"

#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "platform/ui/AlertController.h"
#include "platform/UserDefaults.h"
#include "shell/OpenEntryEditors.h"
#include "shell/ui/AppLifecycleMonitor.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <semaphore>

#include <unistd.h>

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

// The stop ends as a quit does, so the next start sees no crash: the
// terminate handlers run, then the process ends at once with status 0 (no
// thread goes on to write into the other diary's folder).
[[noreturn]] void endAsAQuit() {
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    onMainThread([ended] {
        if (AppLifecycleMonitor* monitor = AppLifecycleMonitor::current()) {
            monitor->aboutToQuit();
            *ended = true;
        }
    }, kHandOverWaitMs);
    if (!ended->load()) {
        // No window, or its thread did not answer: the same record of a normal end.
        writeLog(QStringLiteral("APP TERMINATED"), true, false);
        UserDefaults::standard().set(QStringLiteral("applicationIsActive"), false);
    }
    UserDefaults::standard().synchronize();
    writeLog(std::nullopt, true, false);
    std::fflush(nullptr);
    ::_exit(0);
}

QString whereKept(const QStringList& folders) {
    QStringList places;
    for (const QString& folder : folders)
        places.append(QStringLiteral("the journal \"%1\" in %2").arg(QFileInfo(folder).fileName(), folder));
    return places.join(QStringLiteral(" and "));
}

}  // namespace

void tellWhereWordsWereKept(QWidget* window) {
    const QStringList folders = EntryV3::keptAtCloudChange();
    if (folders.isEmpty()) return;
    const QString message =
        QStringLiteral("Penmoor closed last time because the cloud folder held another diary. What you wrote since "
                       "the last save was kept in Penmoor's own folder, in ") +
        whereKept(folders) + QStringLiteral(".");
    print(message, true);
    QTimer::singleShot(0, window, [message] {
        ViewController* over = VCManager::topViewController(false);
        if (!over) return;
        auto* alert = new AlertController(QStringLiteral("Words Kept Locally"), message);
        alert->setObjectName(QStringLiteral("keptWordsAlert"));
        // Told once: the record goes when the person has read it.
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel,
                                     [](const AlertAction&) { EntryV3::forgetKeptAtCloudChange(); }));
        over->present(alert, true);
    });
}

void install() {
    EntryV3::setBeforeCloudChangeStop([] { onMainThread(OpenEntryEditors::handTypedWordsToEntries, kHandOverWaitMs); });
    EntryV3::setCloudChangeNotice([](const QString& message) {
        print(message, true);
        onMainThread([message] { tellAndWait(message); }, kWorkerWaitMs);
    });
    EntryV3::setCloudChangeEnd(&endAsAQuit);
}

}  // namespace CloudChangeNotice
