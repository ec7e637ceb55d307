#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// The cloud drive that may hold the diary next to the local Documents folder.
// Linux has no system-wide cloud container, so the application talks to one of
// the implementations of this interface: by default a folder kept in sync by
// the user's own sync client (FolderCloudDrive).
//
// A file that the sync client has not brought down yet is represented by a
// hidden placeholder "." + name + ".icloud" in the same folder.
class CloudDrive {
public:
    // A failed request, with a message fit for the user.
    class Error : public std::runtime_error {
    public:
        Error(QString path, QString message);
        const QString& path() const { return m_path; }
        QString localizedDescription() const { return m_message; }

    private:
        QString m_path;
        QString m_message;
    };

    virtual ~CloudDrive();

    // Identity of the account (or folder) the drive belongs to; none while no
    // drive is available. Two tokens are the same account exactly when equal.
    virtual std::optional<QString> identityToken() = 0;

    // Root folder of the application's container; none while unavailable.
    virtual std::optional<QString> containerURL() = 0;

    // Whether the path lies inside the container.
    virtual bool isUbiquitousItem(const QString& path);

    // What the drive tells about an item, as a deep check of a folder reads it.
    enum class DownloadStatus { notDownloaded, downloaded, current };
    struct ItemStatus {
        bool ubiquitous = false;
        std::optional<bool> downloading;
        std::optional<DownloadStatus> downloadStatus;
    };
    // Items outside the container are not ubiquitous; inside it a placeholder
    // is not downloaded and nothing is downloading, every other item is current
    // (a sync client keeps no older versions on this device).
    virtual ItemStatus itemStatus(const QString& path);

    // Whether the container is at hand now as the folder of this identity:
    // there, not an empty mount point, not another diary's folder. Nothing may
    // be written into the container otherwise. A few file checks: cheap enough
    // before every write.
    bool isPresentWithIdentity(const QString& identity);

    // Asks the drive to bring the item at path (never its placeholder) down.
    // Returns at once; throws Error when the request is refused.
    virtual void startDownloadingUbiquitousItem(const QString& path) = 0;

    // The drive the application uses; a FolderCloudDrive unless replaced.
    static std::shared_ptr<CloudDrive> current();
    static void setCurrent(std::shared_ptr<CloudDrive> drive);

protected:
    // Whether path is root itself or lies below it (lexically, after cleaning).
    static bool isInside(const QString& path, const QString& root);
};
