#pragma once

#include "platform/CloudDrive.h"

// A cloud drive that is a plain folder kept in sync by the user's sync client
// (Nextcloud, Syncthing, a mounted share …). The user picks the folder; its
// path is kept in the user-defaults store under folderKey(). While none is set,
// or the folder is gone, the drive is unavailable.
//
// The identity token is stored inside the folder itself (identityFileName()),
// created on first use, so pointing at another folder is a change of identity.
class FolderCloudDrive : public CloudDrive {
public:
    static QString folderKey();         // "cloudDriveFolder"
    static QString identityFileName();  // ".penmoor-cloud-identity"

    std::optional<QString> identityToken() override;
    std::optional<QString> containerURL() override;
    // The sync client downloads on its own: a request for an item inside the
    // folder succeeds without doing anything; others are refused.
    void startDownloadingUbiquitousItem(const QString& path) override;

private:
    static std::optional<QString> chosenFolder();
};
