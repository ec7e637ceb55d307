/*
 * Holds the parts of a cloud drive that do not depend on its implementation: path and placeholder
 * checks built on the virtual containerURL and identityToken, and the process-wide current drive.
 * itemStatus relies on isUbiquitousItem, so an override of the latter changes both. The current
 * drive sits in one slot behind a mutex, and current() fills it on first use.
 */
#include "platform/CloudDrive.h"

#include "platform/FolderCloudDrive.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

CloudDrive::Error::Error(QString path, QString message)
    : std::runtime_error(message.toStdString()), m_path(std::move(path)), m_message(std::move(message)) {}

CloudDrive::~CloudDrive() = default;

bool CloudDrive::isUbiquitousItem(const QString& path) {
    const std::optional<QString> root = containerURL();
    return root && isInside(path, *root);
}

CloudDrive::ItemStatus CloudDrive::itemStatus(const QString& path) {
    ItemStatus status;
    if (!isUbiquitousItem(path)) return status;
    status.ubiquitous = true;
    status.downloading = false;
    const QString name = QFileInfo(path).fileName();
    const bool placeholder = name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".icloud"));
    status.downloadStatus = placeholder ? DownloadStatus::notDownloaded : DownloadStatus::current;
    return status;
}

bool CloudDrive::isPresentWithIdentity(const QString& identity) {
    // The identity first: a folder that goes between the two reads as away.
    const std::optional<QString> token = identityToken();
    return token && *token == identity && containerURL().has_value();
}

bool CloudDrive::isInside(const QString& path, const QString& root) {
    const QString p = QDir::cleanPath(path);
    const QString r = QDir::cleanPath(root);
    if (r.isEmpty() || p.isEmpty()) return false;
    if (p == r) return true;
    // The slash keeps siblings out: with root /a/Doc, the path /a/Docs/x is not inside. Root /
    // already ends in one, and a second would match no cleaned path.
    return p.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
}

namespace {
std::mutex& driveMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<CloudDrive>& driveSlot() {
    static std::shared_ptr<CloudDrive> drive;
    return drive;
}
}  // namespace

std::shared_ptr<CloudDrive> CloudDrive::current() {
    std::lock_guard lock(driveMutex());
    auto& drive = driveSlot();
    // Also runs after setCurrent was given null, so callers get a drive again.
    if (!drive) drive = std::make_shared<FolderCloudDrive>();
    return drive;
}

void CloudDrive::setCurrent(std::shared_ptr<CloudDrive> drive) {
    std::lock_guard lock(driveMutex());
    driveSlot() = std::move(drive);
}
