/*
 * Tells whether everything in a folder is on the local disk, and asks the cloud drive to fetch a
 * journal that may not be. The plain check judges by placeholder names alone, while the strict one
 * asks the drive about each item. The download request does not report its outcome; callers learn
 * it by checking again.
 */
#include "entrystore/EntryV3.h"

#include "entrystore/PathComponent.h"
#include "platform/CloudDrive.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

bool isPlaceholderName(const QString& name) {
    return name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".icloud"));
}

}  // namespace

bool EntryV3::verifyAllLocallyAccessible(const QString& inDirectory, bool strict) {
    const QFileInfo folder(inDirectory);
    // A missing or unreadable folder counts as not accessible, an empty one as accessible.
    if (!folder.isDir() || !QDir(inDirectory).isReadable()) return false;

    // Stays null in the plain check, whose loop continues before the drive is used.
    const std::shared_ptr<CloudDrive> drive = strict ? CloudDrive::current() : nullptr;
    // Hidden items included; links are listed but never followed.
    QDirIterator it(inDirectory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!strict) {
            if (isPlaceholderName(it.fileName())) return false;
            continue;
        }
        const CloudDrive::ItemStatus status = drive->itemStatus(path);
        // Items outside the cloud, or with an incomplete status, do not hold up the answer.
        if (!status.ubiquitous || !status.downloadStatus || !status.downloading) continue;
        if (*status.downloading) return false;
        if (*status.downloadStatus != CloudDrive::DownloadStatus::current) return false;
    }
    return true;
}

bool EntryV3::verifyGroupLocallyAccessible(const QString& group, bool strict,
                                           const std::optional<QString>& storageRootURL) {
    if (!PathComponent::isSafe(group)) return false;
    const QString journal = getEntryGroupURL(storageRootURL, group);
    // As listings do, a link standing for the journal is no journal.
    if (SafeFile::isSymbolicLink(journal)) return false;
    return verifyAllLocallyAccessible(journal, strict);
}

void EntryV3::triggerCloudGroupDownload(const std::optional<QString>& group) {
    std::optional<QString> name = group;
    if (!name) {
        // The cloud setting matters just for the default journal; a group named by the caller is
        // requested whatever the setting.
        if (!currentDefaultUsesCloudStorage()) return;
        name = currentDiaryGroup();
        if (!name) return;
    }
    if (!PathComponent::isSafe(*name)) return;
    const std::optional<QString> cloud = cloudRootURL();
    if (!cloud) return;
    try {
        CloudDrive::current()->startDownloadingUbiquitousItem(getEntryGroupURL(*cloud, *name));
    } catch (const std::exception&) {
        // Progress shows in later checks and in each entry's download state.
    }
}
