#include "platform/FolderCloudDrive.h"

#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

QString FolderCloudDrive::folderKey() { return QStringLiteral("cloudDriveFolder"); }

QString FolderCloudDrive::identityFileName() { return QStringLiteral(".penmoor-cloud-identity"); }

QString FolderCloudDrive::identityRecordKey() { return QStringLiteral("cloudDriveIdentity"); }

std::optional<QString> FolderCloudDrive::chosenFolder() {
    const std::optional<QString> folder = UserDefaults::standard().stringValue(folderKey());
    if (!folder || folder->isEmpty()) return std::nullopt;
    const QFileInfo info(*folder);
    if (!info.isAbsolute()) return std::nullopt;
    return info.absoluteFilePath();
}

namespace {

// What was seen of the chosen folder the last time its identity was read.
struct Seen {
    QString token;
    bool mountPoint = false;
};

std::optional<Seen> seenFor(const QString& folder) {
    const QVariantMap record =
        UserDefaults::standard().dictionaryValue(FolderCloudDrive::identityRecordKey()).value_or(QVariantMap());
    if (record.value(QStringLiteral("folder")).toString() != folder) return std::nullopt;
    const QString token = record.value(QStringLiteral("token")).toString();
    if (token.isEmpty()) return std::nullopt;
    return Seen{token, record.value(QStringLiteral("mountPoint")).toBool()};
}

void remember(const QString& folder, const QString& token, bool mountPoint) {
    const std::optional<Seen> seen = seenFor(folder);
    if (seen && seen->token == token && seen->mountPoint == mountPoint) return;
    UserDefaults::standard().set(FolderCloudDrive::identityRecordKey(),
                                 QVariantMap{{QStringLiteral("folder"), folder},
                                             {QStringLiteral("token"), token},
                                             {QStringLiteral("mountPoint"), mountPoint}});
}

// A folder on another file system than its parent, or the root itself.
bool isMountPoint(const QString& folder) {
    struct stat self {};
    struct stat parent {};
    if (::stat(QFile::encodeName(folder).constData(), &self) != 0) return false;
    if (::stat(QFile::encodeName(folder + QStringLiteral("/..")).constData(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

bool isEmptyFolder(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

}  // namespace

std::optional<QString> FolderCloudDrive::containerURL() {
    const std::optional<QString> folder = chosenFolder();
    if (!folder || !QFileInfo(*folder).isDir() || isAway()) return std::nullopt;
    return folder;
}

namespace {

std::optional<QString> readToken(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString token = QString::fromUtf8(f.read(256)).trimmed();
    if (token.isEmpty()) return std::nullopt;
    return token;
}

// Publishes the token unless the folder has one already. link() refuses to
// replace an existing file, so two processes racing here end up with one token.
std::optional<QString> publishToken(const QString& path, const QString& token) {
    const QString temp = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return std::nullopt;
        f.write(token.toUtf8() + '\n');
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

}  // namespace

bool FolderCloudDrive::isAway() {
    const std::optional<QString> folder = chosenFolder();
    if (!folder) return false;
    const std::optional<Seen> seen = seenFor(*folder);
    if (!QFileInfo(*folder).isDir()) return seen.has_value();
    if (!seen || readToken(*folder + QLatin1Char('/') + identityFileName())) return false;
    // The identity went with the mount: an empty mount point, or a folder no longer the mount it was.
    return isMountPoint(*folder) != seen->mountPoint || isEmptyFolder(*folder);
}

std::optional<QString> FolderCloudDrive::identityToken() {
    const std::optional<QString> folder = chosenFolder();
    if (!folder) return std::nullopt;
    const std::optional<Seen> seen = seenFor(*folder);
    // A folder that went keeps the identity it had.
    if (!QFileInfo(*folder).isDir()) return seen ? std::optional<QString>(seen->token) : std::nullopt;
    const QString path = *folder + QLatin1Char('/') + identityFileName();
    const bool mountPoint = isMountPoint(*folder);
    if (std::optional<QString> token = readToken(path)) {
        remember(*folder, *token, mountPoint);
        return token;
    }
    if (seen) {
        if (mountPoint != seen->mountPoint || isEmptyFolder(*folder)) return seen->token;
        // The same folder, its identity file removed: it gets its own back.
        return publishToken(path, seen->token).value_or(seen->token);
    }
    // First use of this folder: a new token.
    const std::optional<QString> token =
        publishToken(path, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (token) remember(*folder, *token, mountPoint);
    return token;
}

void FolderCloudDrive::startDownloadingUbiquitousItem(const QString& path) {
    const std::optional<QString> folder = containerURL();
    if (!folder || !isInside(path, *folder))
        throw Error(path, QStringLiteral("The item is not stored in the cloud folder."));
    const QFileInfo info(path);
    const QString placeholder =
        info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud");
    if (!info.exists() && !QFileInfo::exists(placeholder))
        throw Error(path, QStringLiteral("The item does not exist in the cloud folder."));
}
