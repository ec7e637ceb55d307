#pragma once

#include "platform/CloudDrive.h"

// A cloud drive that is a plain folder kept in sync by the user's sync client
// (Nextcloud, Syncthing, a mounted share …). The user picks the folder; its
// path is kept in the user-defaults store under folderKey(). While none is set,
// or the folder is gone, the drive is unavailable.
//
// The identity token is stored inside the folder itself (identityFileName()),
// created on first use, so pointing at another folder is a change of identity.
//
// A sync client's folder comes and goes (a mount taken down, a folder renamed
// away while it syncs): the token seen last is remembered with the folder
// (identityRecordKey()), and while the folder is away the drive answers with
// that token and no container. Away is a folder that is missing, or one whose
// identity file is gone where it was read before and which is empty or no
// longer the mount it was (an empty mount point). Nothing is ever written
// into a folder that is away.
class FolderCloudDrive : public CloudDrive {
public:
    static QString folderKey();          // "cloudDriveFolder"
    static QString identityFileName();   // ".penmoor-cloud-identity"
    static QString identityRecordKey();  // "cloudDriveIdentity"

    std::optional<QString> identityToken() override;
    std::optional<QString> containerURL() override;
    // The sync client downloads on its own: a request for an item inside the
    // folder succeeds without doing anything; others are refused.
    void startDownloadingUbiquitousItem(const QString& path) override;

    // Whether the chosen folder is away now (see above).
    bool isAway();

private:
    static std::optional<QString> chosenFolder();
};
