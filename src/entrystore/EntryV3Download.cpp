/*
 * Asks the cloud drive to fetch an entry's folder and its known files, one request at a time, and
 * reports failures once all have been tried.
 */
#include "entrystore/EntryV3Internal.h"

#include "core/FileManager.h"

#include <QFileInfo>

void EntryV3::download() {
    const std::optional<QString> folder = entryRootURL();
    downloadExistingFolder(folder && QFileInfo::exists(*folder) ? folder : std::nullopt);
}

void EntryV3::downloadExistingFolder(const std::optional<QString>& folder) {
    const std::shared_ptr<CloudDrive> drive = CloudDrive::current();
    QList<DownloadError> errors;
    if (folder && drive->isUbiquitousItem(*folder)) {
        const QStringList requests = {*folder,
                                      *folder + QLatin1Char('/') + plainTextFileName,
                                      *folder + QLatin1Char('/') + attributedTextFileName,
                                      *folder + QLatin1Char('/') + metadataFileName,
                                      *folder + QLatin1Char('/') + legacyMetadataFileName};
        for (const QString& path : requests) {
            // A file not yet downloaded may be present only as its placeholder, so either one is
            // reason to request it.
            if (!QFileInfo::exists(path) && !FileManager::cloudPlaceholderExists(path)) continue;
            try {
                drive->startDownloadingUbiquitousItem(path);
            } catch (const DownloadError& error) {
                errors.append(error);
            }
        }
    }
    {
        // The list is replaced even when empty, which clears errors from an earlier attempt. It is
        // stored before the throw below, so the state has every error although the caller receives
        // just the first.
        std::lock_guard lock(m_mutex);
        m_state.downloadErrors = errors;
    }
    if (!errors.isEmpty()) throw errors.first();
}
