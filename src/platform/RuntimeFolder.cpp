/*
 * Picks the socket folder, makes sure it is private to the effective user, and asks the kernel
 * which user a connected peer runs as. The folder check and the peer check both compare with
 * geteuid(), so they agree on who the user is.
 */
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RuntimeFolder {

QString defaultPath() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("penmoor"));
}

bool preparePrivate(const QString& path, QString& error) {
    if (!QDir().mkpath(path)) {
        error = QStringLiteral("Cannot create the folder %1.").arg(path);
        return false;
    }
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    // mkpath also succeeds when the folder already exists, so its owner is checked here. lstat
    // does not follow a link: one at path fails S_ISDIR even if it leads to a folder of this user.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        error = QStringLiteral("The folder %1 does not belong to this user.").arg(path);
        return false;
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        error = QStringLiteral("Cannot make the folder %1 private.").arg(path);
        return false;
    }
    return true;
}

std::optional<uid_t> peerUserId(qintptr socketDescriptor) {
    if (socketDescriptor < 0) return std::nullopt;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool peerIsSameUser(qintptr socketDescriptor) {
    const std::optional<uid_t> uid = peerUserId(socketDescriptor);
    // A peer whose user is unknown counts as a different user.
    return uid && *uid == ::geteuid();
}

}  // namespace RuntimeFolder
