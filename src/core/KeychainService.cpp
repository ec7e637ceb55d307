#include "core/KeychainService.h"

#include "core/Log.h"
#include "core/StringHelpers.h"
#include "platform/Biometrics.h"
#include "platform/DeviceOwnerAuthentication.h"

#include <QStringDecoder>

#include <mutex>

const QString passwordHashService = QStringLiteral("AppPasswordHash");
const QString KeychainService::account = QStringLiteral("LocalAuthenticatedUser");

namespace {

void logError(const QString& message) {
    if (!message.isEmpty()) writeLog(QStringLiteral("Error: ") + message);
}

// The last answer about the passcode-hash item, and how many changes were
// asked since start, so that a read that began before a change does not
// overwrite what the change made known.
struct LastKnownPasswordHash {
    std::mutex mutex;
    quint64 changes = 0;
    std::optional<KeychainService::LoadResult> answer;
};

LastKnownPasswordHash& lastKnown() {
    static LastKnownPasswordHash known;
    return known;
}

}  // namespace

bool KeychainService::save(const QString& service, const QString& data) {
    // One write replaces the item in place: deleting first would lose the
    // old passcode hash whenever the write then fails.
    const SecretStore::Result result = SecretStore::writeText(service, account, data);
    if (result.status == Status::success) {
        writeLog("Set keychain element success");
        return true;
    }
    writeLog("Set keychain element failed");
    logError(result.errorMessage);
    return false;
}

KeychainService::LoadResult KeychainService::load(const QString& service) {
    const SecretStore::Result result = SecretStore::read(service, account);
    LoadResult out;
    out.status = result.status;
    if (result.status == Status::failed) out.errorMessage = result.errorMessage;
    if (result.status != Status::success) {
        writeLog(QStringLiteral("Note: Nothing was retrieved from the keychain. Status code ") +
                 QString::number(result.code));
        if (result.status == Status::failed) logError(result.errorMessage);
        return out;
    }
    out.text = decodeUtf8(result.data);
    if (!out.text) {
        // An item is there but unreadable: not the same as "no item".
        out.status = Status::failed;
        out.errorMessage = QStringLiteral("The keyring item is not UTF-8 text.");
        writeLog("Note: Nothing was retrieved from the keychain. The item is not UTF-8 text");
    }
    return out;
}

KeychainService::Status KeychainService::remove(const QString& service) {
    const SecretStore::Result result = SecretStore::remove(service, account);
    if (result.status == Status::success) {
        writeLog("Remove keychain element success");
    } else {
        writeLog("Remove keychain element failed");
        logError(result.errorMessage);
    }
    return result.status;
}

bool KeychainService::savePasswordHash(const std::optional<QString>& hash) {
    LastKnownPasswordHash& known = lastKnown();
    {
        std::lock_guard lock(known.mutex);
        ++known.changes;
    }
    const bool saved = hash ? save(passwordHashService, *hash) : remove(passwordHashService) != Status::failed;
    std::lock_guard lock(known.mutex);
    ++known.changes;
    if (saved) {
        LoadResult now;
        now.status = hash ? Status::success : Status::notFound;
        now.text = hash;
        known.answer = now;
    } else {
        // What the keyring holds now is not known.
        known.answer.reset();
    }
    return saved;
}

KeychainService::LoadResult KeychainService::loadPasswordHash() {
    LastKnownPasswordHash& known = lastKnown();
    quint64 changesBefore = 0;
    {
        std::lock_guard lock(known.mutex);
        changesBefore = known.changes;
    }
    LoadResult loaded = load(passwordHashService);
    std::lock_guard lock(known.mutex);
    if (known.changes == changesBefore) known.answer = loaded;
    return loaded;
}

std::optional<KeychainService::LoadResult> KeychainService::lastKnownPasswordHash() {
    LastKnownPasswordHash& known = lastKnown();
    std::lock_guard lock(known.mutex);
    return known.answer;
}

bool deviceIsPasswordProtected() {
    return Biometrics::isAvailable() || DeviceOwnerAuthentication::canAuthenticateOwner();
}
