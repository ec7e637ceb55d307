#pragma once

#include "platform/CloudDrive.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <mutex>

// A cloud drive for tests: its token and container are set by hand, it can
// turn files into placeholders as a sync client does for files not yet on this
// device, and it records every download request. Safe from any thread.
class TestCloudDrive : public CloudDrive {
public:
    void setIdentityToken(std::optional<QString> token);
    void setContainerURL(std::optional<QString> root);

    // Replaces the file by its placeholder "." + name + ".icloud", keeping the
    // bytes so completeDownloads() can bring it back.
    bool leavePlaceholder(const QString& filePath);
    // Puts back every file whose download, or a folder's above it, was
    // requested; returns how many.
    int completeDownloads();

    // A request for this path fails with the message (an empty message clears it).
    void setDownloadError(const QString& path, const QString& message);

    // Reports this status for the path from now on (none: back to what the
    // files show). A placeholder whose file, or a folder above it, was asked
    // for is reported as downloading.
    void setItemStatus(const QString& path, std::optional<ItemStatus> status);

    QStringList downloadRequests() const;
    void clearDownloadRequests();
    int containerLookups() const;

    std::optional<QString> identityToken() override;
    std::optional<QString> containerURL() override;
    void startDownloadingUbiquitousItem(const QString& path) override;
    ItemStatus itemStatus(const QString& path) override;

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_token;
    std::optional<QString> m_root;
    QHash<QString, QByteArray> m_evicted;
    QHash<QString, QString> m_errors;
    QHash<QString, ItemStatus> m_statuses;
    QStringList m_requests;
    int m_lookups = 0;
};
