#include "platform/FolderCloudDrive.h"

#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <unistd.h>

QString FolderCloudDrive::folderKey() { return QStringLiteral("cloudDriveFolder"); }

QString FolderCloudDrive::identityFileName() { return QStringLiteral(".penmoor-cloud-identity"); }

std::optional<QString> FolderCloudDrive::chosenFolder() {
    const std::optional<QString> folder = UserDefaults::standard().stringValue(folderKey());
    if (!folder || folder->isEmpty()) return std::nullopt;
    const QFileInfo info(*folder);
    if (!info.isAbsolute() || !info.isDir()) return std::nullopt;
    return info.absoluteFilePath();
}

std::optional<QString> FolderCloudDrive::containerURL() { return chosenFolder(); }

namespace {

std::optional<QString> readToken(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString token = QString::fromUtf8(f.read(256)).trimmed();
    if (token.isEmpty()) return std::nullopt;
    return token;
}

}  // namespace

std::optional<QString> FolderCloudDrive::identityToken() {
    const std::optional<QString> folder = chosenFolder();
    if (!folder) return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + identityFileName();
    if (std::optional<QString> token = readToken(path)) return token;

    // First use of this folder: publish a new token. link() refuses to replace
    // an existing file, so two processes racing here end up with one token.
    const QString temp = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
        f.write(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() + '\n');
        if (!f.flush()) {
            f.close();
            QFile::remove(temp);
            return std::nullopt;
        }
    }
    // Fails when another device made the token first: the one there is read either way.
    const int linked = ::link(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData());
    Q_UNUSED(linked);
    QFile::remove(temp);
    return readToken(path);
}

void FolderCloudDrive::startDownloadingUbiquitousItem(const QString& path) {
    const std::optional<QString> folder = chosenFolder();
    if (!folder || !isInside(path, *folder))
        throw Error(path, QStringLiteral("The item is not stored in the cloud folder."));
    const QFileInfo info(path);
    const QString placeholder =
        info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud");
    if (!info.exists() && !QFileInfo::exists(placeholder))
        throw Error(path, QStringLiteral("The item does not exist in the cloud folder."));
}
