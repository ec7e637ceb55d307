/*
 * Restricts the diary's storage folders, and whatever the process creates later, to their owner.
 * updateDataProtection picks a class from its argument or the stored setting, then sends each root
 * and its diary folder through setFileProtection, logging each result and carrying on after a
 * failure. The class affects only the log, as the mode depends on the kind of item.
 */
#include "entrystore/DataProtection.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"

#include <QFile>

#include <sys/stat.h>

namespace {

QString outcome(bool ok) { return ok ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString fileProtectionName(FileProtectionType type) {
    switch (type) {
    case FileProtectionType::complete: return QStringLiteral("NSFileProtectionComplete");
    case FileProtectionType::completeUntilFirstUserAuthentication:
        return QStringLiteral("NSFileProtectionCompleteUntilFirstUserAuthentication");
    }
    return {};
}

bool setFileProtection(FileProtectionType, const QString& atPath) {
    // Both classes mean owner-only here.
    const QByteArray path = QFile::encodeName(atPath);
    struct stat info {};
    // info may be read only after stat succeeds. Both stat and chmod follow links, so a link's
    // target is what changes.
    if (atPath.isEmpty() || ::stat(path.constData(), &info) != 0) return false;
    const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
    return ::chmod(path.constData(), mode) == 0;
}

void updateDataProtection(std::optional<bool> allowAppleWatchAccess) {
    const bool allow = allowAppleWatchAccess.value_or(SettingsV3::boolValue(SettingsV3::Key::allowAppleWatchTimelineData));
    const FileProtectionType type =
        allow ? FileProtectionType::completeUntilFirstUserAuthentication : FileProtectionType::complete;
    print(QStringLiteral("Setting Data Protection (system-level encryption): ") + fileProtectionName(type));
    if (allow) print(QStringLiteral("Note: Lower Data Protection Security used for Apple Watch Access"));

    if (const std::optional<QString> cloudRoot = EntryV3::cloudRootURL()) {
        print(QStringLiteral("Updated iCloud root data protection: ") + outcome(setFileProtection(type, *cloudRoot)));
        print(QStringLiteral("Updated iCloud diary base URL data protection: ") +
              outcome(setFileProtection(type, EntryV3::diaryBaseURL(*cloudRoot))));
    }
    const QString localRoot = EntryV3::localRootURL();
    print(QStringLiteral("Updated local root data protection: ") + outcome(setFileProtection(type, localRoot)));
    print(QStringLiteral("Updated local diary base URL  protection: ") +
          outcome(setFileProtection(type, EntryV3::diaryBaseURL(localRoot))));
}

// The mask 077 strips group and other bits at creation: a file requested as 0666 becomes 0600, a
// folder requested as 0777 becomes 0700. Existing items keep their mode.
void createFilesOwnerOnly() { ::umask(S_IRWXG | S_IRWXO); }
