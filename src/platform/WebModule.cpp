/*
 * Finds the web module on disk, loads it at most once through load, and hands out its table of
 * functions. load calls loadFrom with the search paths; the library's entry point is expected to
 * call install, which copies the table and publishes a pointer to it. Once that pointer is set,
 * callers on any thread get it without a lock. Until then a mutex guards the single attempt and
 * the text of its failure. setSearchFolders only has an effect before that attempt.
 */
#include "platform/WebModule.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace {

std::mutex& webModuleMutex() {
    static std::mutex mutex;
    return mutex;
}

// Written once, before `webModuleTable` points at it.
WebModule::Functions webModuleFunctions;
// Set after the table has been copied, so a thread that sees the pointer also sees the table
// filled in.
std::atomic<const WebModule::Functions*> webModuleTable{nullptr};
// Guarded by webModuleMutex, as is the failure text.
bool webModuleTried = false;

QString& webModuleFailure() {
    static QString failure;
    return failure;
}

// Set before main() by programs that keep the module elsewhere.
QStringList& webModuleFolders() {
    static QStringList folders;
    return folders;
}

// The library folder relative to the program's, fixed when the program is built.
QString installedModuleFolder() {
#ifdef PENMOOR_WEB_MODULE_RELATIVE_DIR
    return QCoreApplication::applicationDirPath() + QLatin1String("/" PENMOOR_WEB_MODULE_RELATIVE_DIR);
#else
    return {};
#endif
}

// The module's entry point: fills in the table through WebModule::install.
using WebModuleEntry = void (*)();

}  // namespace

namespace WebModule {

QString loadFrom(const QStringList& paths) {
    QString failure;
    for (const QString& path : paths) {
        // A missing file leaves an earlier failure standing: if the first path fails to load and
        // the second does not exist, the first one's reason is returned.
        if (!QFileInfo(path).isFile()) continue;
        QElapsedTimer loading;
        loading.start();
        QLibrary library(path);
        // Every symbol is bound now: a module of another build fails here, not in the middle of its work.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            failure = QStringLiteral("Penmoor's web module could not be loaded: %1.").arg(library.errorString());
            PlatformLog::write(failure);
            continue;
        }
        auto entry = reinterpret_cast<WebModuleEntry>(library.resolve("penmoor_web_module_install"));
        if (!entry) {
            failure = QStringLiteral("%1 is not Penmoor's web module.").arg(path);
            library.unload();
            continue;
        }
        entry();
        PlatformLog::write(QStringLiteral("Web module loaded from %1 in %2 ms.").arg(path).arg(loading.elapsed()));
        return {};
    }
    if (failure.isEmpty()) {
        QStringList folders;
        for (const QString& path : paths) folders << QFileInfo(path).path();
        failure = QStringLiteral("Penmoor's web module (%1) is not in %2.").arg(kFileName, folders.join(QStringLiteral(" or ")));
    }
    return failure;
}

void install(const Functions& functions) {
    // The first table stays. No lock is taken here: load holds the mutex while the entry point
    // runs, and taking it again would deadlock.
    if (webModuleTable.load()) return;
    webModuleFunctions = functions;
    webModuleTable.store(&webModuleFunctions);
}

const Functions* load(QString* reason) {
    if (const Functions* table = webModuleTable.load()) return table;
    const std::lock_guard<std::mutex> lock(webModuleMutex());
    // The table is looked at again under the lock, as another thread may have finished loading
    // while this one waited.
    if (!webModuleTried && !webModuleTable.load()) {
        webModuleTried = true;
        webModuleFailure() = loadFrom(searchPaths());
        // Loading can succeed without install having been called; the reason would then be empty
        // beside a null table.
        if (webModuleFailure().isEmpty() && !webModuleTable.load())
            webModuleFailure() = QStringLiteral("The web module did not set itself up.");
    }
    const Functions* table = webModuleTable.load();
    if (!table && reason) *reason = webModuleFailure();
    return table;
}

void loadInBackground(QObject* context, std::function<void(const Functions*, const QString& reason)> done) {
    // Only copied on the worker; whether the context still lives is asked in the queued call.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, done = std::move(done)]() mutable {
        QString reason;
        const Functions* table = load(&reason);
        // The context is looked at on its own thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), table, reason] {
                if (guard) done(table, reason);
            },
            Qt::QueuedConnection);
    });
}

bool isLoaded() { return webModuleTable.load() != nullptr; }

QStringList searchFolders() {
    QStringList folders = webModuleFolders();
    if (folders.isEmpty()) {
        folders << QCoreApplication::applicationDirPath();
        const QString installed = installedModuleFolder();
        if (!installed.isEmpty()) folders << QDir::cleanPath(installed);
    }
    // Both defaults can come to the same folder once the path is cleaned, and it would be tried
    // twice.
    folders.removeDuplicates();
    return folders;
}

QStringList searchPaths() {
    QStringList paths;
    for (const QString& folder : searchFolders()) paths << folder + QLatin1Char('/') + kFileName;
    return paths;
}

void setSearchFolders(const QStringList& folders) { webModuleFolders() = folders; }

}  // namespace WebModule
