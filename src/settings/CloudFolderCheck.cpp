/*
 * Judges a picked folder in steps that build on each other: it must resolve to an existing
 * directory, then stay clear of the program's own folders, then accept a real file. The first
 * failing step returns its reason.
 */
#include "settings/CloudFolderCheck.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// The slash is added so that "/a/data2" does not count as inside "/a/data"; equal paths do count
// as inside.
bool cloudCheckPathIsInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The canonical path is empty for a path that does not exist, hence the fallback to the cleaned
// absolute one.
QString cloudCheckCanonicalPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

}  // namespace

namespace CloudFolderCheck {

std::optional<QString> problem(const QString& folder) {
    const QFileInfo info(folder);
    const QString path = info.canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) return QStringLiteral("it is not a folder that exists");

    const std::pair<QString, QString> own[] = {
        {cloudCheckCanonicalPath(Paths::documentsDirectory()), QStringLiteral("data")},
        {cloudCheckCanonicalPath(Paths::configDirectory()), QStringLiteral("settings")},
        {cloudCheckCanonicalPath(Paths::cacheDirectory()), QStringLiteral("cache")},
    };
    for (const auto& [ownFolder, name] : own) {
        // Equality goes first, because both tests below also hold for equal paths.
        if (path == ownFolder) return QStringLiteral("it is Penmoor's own %1 folder").arg(name);
        if (cloudCheckPathIsInside(ownFolder, path)) return QStringLiteral("it holds Penmoor's %1 folder").arg(name);
        if (cloudCheckPathIsInside(path, ownFolder)) return QStringLiteral("it lies inside Penmoor's %1 folder").arg(name);
    }

    // Permissions alone do not tell (read-only mounts, access lists): try.
    QTemporaryFile probe(path + QStringLiteral("/.penmoor-write-probe-XXXXXX"));
    // Opening creates the file; the probe's destructor removes it again.
    if (!probe.open()) return QStringLiteral("it cannot be written to (%1)").arg(probe.errorString());
    return std::nullopt;
}

}  // namespace CloudFolderCheck
