/*
 * Imitates a cloud drive with plain local files and state set by a test. leavePlaceholder() moves
 * a file's bytes into memory and leaves an empty hidden placeholder;
 * startDownloadingUbiquitousItem() only records a request, and the file comes back when
 * completeDownloads() is called. itemStatus() prefers a status set by the test over the base
 * class's answer. One mutex guards the shared members, and paths are cleaned before they serve as
 * keys or requests, so differing spellings match.
 */
#include "platform/TestCloudDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// "/a/b.pdf" becomes "/a/.b.pdf.icloud". itemStatus() undoes this by hand, so the two must change
// together.
QString placeholderOf(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".icloud");
}
}  // namespace

void TestCloudDrive::setIdentityToken(std::optional<QString> token) {
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
}

void TestCloudDrive::setContainerURL(std::optional<QString> root) {
    std::lock_guard lock(m_mutex);
    m_root = std::move(root);
}

bool TestCloudDrive::leavePlaceholder(const QString& filePath) {
    const QString path = QDir::cleanPath(filePath);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    f.close();
    QFile placeholder(placeholderOf(path));
    if (!placeholder.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    placeholder.close();
    // The original goes last, once its bytes are read and the placeholder exists; a failed open
    // before this leaves it untouched.
    if (!QFile::remove(path)) return false;
    std::lock_guard lock(m_mutex);
    m_evicted.insert(path, bytes);
    return true;
}

int TestCloudDrive::completeDownloads() {
    std::lock_guard lock(m_mutex);
    int restored = 0;
    // A request for a folder brings down everything below it.
    const auto requested = [this](const QString& path) {
        // The added slash keeps a request for "/a/doc" from matching "/a/docs/x.pdf".
        for (const QString& r : std::as_const(m_requests))
            if (path == r || path.startsWith(r + QLatin1Char('/'))) return true;
        return false;
    };
    for (auto it = m_evicted.begin(); it != m_evicted.end();) {
        if (!requested(it.key())) {
            ++it;
            continue;
        }
        QFile f(it.key());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(it.value()) == it.value().size()) {
            f.close();
            QFile::remove(placeholderOf(it.key()));
            ++restored;
            it = m_evicted.erase(it);
        } else {
            // A file that could not be written back keeps its bytes and is not counted; as
            // requests stay listed, a later call tries it again.
            ++it;
        }
    }
    return restored;
}

void TestCloudDrive::setDownloadError(const QString& path, const QString& message) {
    std::lock_guard lock(m_mutex);
    if (message.isEmpty())
        m_errors.remove(QDir::cleanPath(path));
    else
        m_errors.insert(QDir::cleanPath(path), message);
}

QStringList TestCloudDrive::downloadRequests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestCloudDrive::clearDownloadRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int TestCloudDrive::containerLookups() const {
    std::lock_guard lock(m_mutex);
    return m_lookups;
}

std::optional<QString> TestCloudDrive::identityToken() {
    std::lock_guard lock(m_mutex);
    return m_token;
}

std::optional<QString> TestCloudDrive::containerURL() {
    std::lock_guard lock(m_mutex);
    ++m_lookups;
    return m_root;
}

void TestCloudDrive::startDownloadingUbiquitousItem(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    std::lock_guard lock(m_mutex);
    // Recorded before the checks, so downloadRequests() also lists requests that then throw, and
    // completeDownloads() honours them.
    m_requests.append(clean);
    if (const auto it = m_errors.constFind(clean); it != m_errors.cend()) throw Error(clean, it.value());
    if (!m_root || !isInside(clean, *m_root))
        throw Error(clean, QStringLiteral("The item is not stored in the cloud drive."));
}

void TestCloudDrive::setItemStatus(const QString& path, std::optional<ItemStatus> status) {
    std::lock_guard lock(m_mutex);
    if (status)
        m_statuses.insert(QDir::cleanPath(path), *status);
    else
        m_statuses.remove(QDir::cleanPath(path));
}

CloudDrive::ItemStatus TestCloudDrive::itemStatus(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    {
        // Held for this lookup only, so the base class runs unlocked and may reach overrides that
        // lock, such as containerURL().
        std::lock_guard lock(m_mutex);
        if (const auto it = m_statuses.constFind(clean); it != m_statuses.cend()) return it.value();
    }
    ItemStatus status = CloudDrive::itemStatus(clean);
    if (status.downloadStatus != DownloadStatus::notDownloaded) return status;
    const QFileInfo info(clean);
    // Recovers the real name from the placeholder's: ".b.pdf.icloud" loses its first character and
    // the seven of the suffix, leaving "b.pdf".
    const QString file = info.path() + QLatin1Char('/') + info.fileName().mid(1).chopped(int(qstrlen(".icloud")));
    std::lock_guard lock(m_mutex);
    for (const QString& requested : std::as_const(m_requests)) {
        if (file == requested || file.startsWith(requested + QLatin1Char('/'))) status.downloading = true;
    }
    return status;
}
