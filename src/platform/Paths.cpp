/*
 * Builds the application's folders from the XDG locations, creating each one and limiting it to
 * its owner on every call.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

const QString kAppFolder = QStringLiteral("Penmoor");

QString ensureFolder(const QString& path) {
    // The path is returned even when it cannot be created, so the failure shows when a file is
    // opened there.
    if (!QDir().mkpath(path)) return path;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString appFolderIn(QStandardPaths::StandardLocation location) {
    // Generic locations follow the XDG variables at each call, so tests can redirect them.
    return QStandardPaths::writableLocation(location) + QLatin1Char('/') + kAppFolder;
}

}  // namespace

namespace Paths {

QString documentsDirectory() { return ensureFolder(appFolderIn(QStandardPaths::GenericDataLocation)); }

QString configDirectory() { return ensureFolder(appFolderIn(QStandardPaths::GenericConfigLocation)); }

QString cacheDirectory() { return ensureFolder(appFolderIn(QStandardPaths::GenericCacheLocation)); }

// Going through cacheDirectory() restricts the parent folder too.
QString temporaryDirectory() { return ensureFolder(cacheDirectory() + QStringLiteral("/tmp")); }

}  // namespace Paths
