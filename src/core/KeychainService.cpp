#include "core/KeychainService.h"

#include "core/Log.h"
#include "core/StringHelpers.h"
#include "platform/Biometrics.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/Paths.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <mutex>

const QString passwordHashService = QStringLiteral("AppPasswordHash");
const QString KeychainService::account = QStringLiteral("LocalAuthenticatedUser");

namespace {
// Where the hash in force before a change waits until the change is known to
// have gone through; empty text when no passcode was set.
const QString kPreviousHashService = QStringLiteral("AppPasswordHash.previous");
// Present while such a change is not settled, so that the next start undoes
// it: a file of its own, seen at once by every process of the program.
QString unsettledMarker() { return Paths::configDirectory() + QStringLiteral("/passcode-change-unsettled"); }
}  // namespace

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

// Reads run on several threads.
bool firstNothingStoredFor(const QString& service) {
    static std::mutex mutex;
    static QSet<QString> told;
    std::lock_guard lock(mutex);
    if (told.contains(service)) return false;
    told.insert(service);
    return true;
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
        const QString note =
            QStringLiteral("Note: Nothing was retrieved from the keychain. Status code ") + QString::number(result.code);
        if (result.status == Status::failed) {
            writeLog(note);
            logError(result.errorMessage);
        } else if (firstNothingStoredFor(service)) {
            // No passcode is the usual case and is asked for again and again:
            // one quiet line in the log for each item, nothing on the console.
            writeLog(note, false, false);
        }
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

namespace {

// One change or undo at a time.
std::mutex& changeMutex() {
    static std::mutex m;
    return m;
}

void setUnsettled(bool unsettled) {
    const QString marker = unsettledMarker();
    if (!unsettled) {
        QFile::remove(marker);
        return;
    }
    QSaveFile file(marker);
    if (!file.open(QIODevice::WriteOnly) || file.write("1\n") < 0 || !file.commit())
        writeLog(QStringLiteral("Error: the passcode change could not be marked unsettled: ") + file.errorString());
}

void rememberKnown(const std::optional<std::optional<QString>>& hash) {
    LastKnownPasswordHash& known = lastKnown();
    std::lock_guard lock(known.mutex);
    ++known.changes;
    if (!hash) {
        // What the keyring holds now is not known.
        known.answer.reset();
        return;
    }
    KeychainService::LoadResult now;
    now.status = *hash ? KeychainService::Status::success : KeychainService::Status::notFound;
    now.text = *hash;
    known.answer = now;
}

bool putPasswordHash(const std::optional<QString>& hash) {
    return hash ? KeychainService::save(passwordHashService, *hash)
                : KeychainService::remove(passwordHashService) != KeychainService::Status::failed;
}

// The passcode item's bytes as they are (none: no item), so that even an
// item that is not text can be put back; failed when the keyring did not answer.
struct RawItem {
    bool failed = true;
    std::optional<QByteArray> data;
};

RawItem readRaw(const QString& service) {
    const SecretStore::Result read = SecretStore::read(service, KeychainService::account);
    RawItem item;
    item.failed = read.status == SecretStore::Status::failed;
    if (read.status == SecretStore::Status::success) item.data = read.data;
    return item;
}

bool putRaw(const std::optional<QByteArray>& data) {
    if (!data) return KeychainService::remove(passwordHashService) != KeychainService::Status::failed;
    // Text stays text, readable as such by other keyring tools.
    if (const std::optional<QString> text = decodeUtf8(*data)) return KeychainService::save(passwordHashService, *text);
    return SecretStore::write(passwordHashService, KeychainService::account, *data).status ==
           SecretStore::Status::success;
}

// What the put-aside item holds: nothing for "no item before", else the bytes.
std::optional<QByteArray> fromPutAside(const QByteArray& data) {
    return data.isEmpty() ? std::nullopt : std::optional<QByteArray>(data);
}

// changeMutex() held.
bool settleLocked() {
    if (!KeychainService::passwordHashUnsettled()) return true;
    // A change of this run may still land; undone once it has.
    if (SecretStore::abandonedInFlight() > 0) return false;
    const RawItem previous = readRaw(kPreviousHashService);
    if (previous.failed) return false;
    if (!previous.data) {
        // The hash before was never put aside, so no change was sent.
        setUnsettled(false);
        return true;
    }
    const std::optional<QByteArray> before = fromPutAside(*previous.data);
    const RawItem now = readRaw(passwordHashService);
    if (now.failed) return false;
    if (now.data != before) {
        writeLog("A passcode change the keyring took too late is undone.");
        if (!putRaw(before)) return false;
    }
    setUnsettled(false);
    // Read again when asked: the item may not be text.
    rememberKnown(std::nullopt);
    KeychainService::remove(kPreviousHashService);
    return true;
}

}  // namespace

bool KeychainService::passwordHashUnsettled() { return QFile::exists(unsettledMarker()); }

bool KeychainService::settlePasswordHash() {
    std::lock_guard change(changeMutex());
    return settleLocked();
}

bool KeychainService::savePasswordHash(const std::optional<QString>& hash, const std::atomic<bool>* withdrawn) {
    const auto isWithdrawn = [withdrawn] { return withdrawn && withdrawn->load(); };
    std::lock_guard change(changeMutex());
    if (isWithdrawn()) return false;
    {
        LastKnownPasswordHash& known = lastKnown();
        std::lock_guard lock(known.mutex);
        ++known.changes;
    }
    // A change that did not go through is undone before another starts.
    if (!settleLocked()) {
        rememberKnown(std::nullopt);
        return false;
    }
    // The hash in force is put aside first: should the change land after it
    // was given up, that is what comes back.
    const RawItem before = readRaw(passwordHashService);
    if (before.failed) {
        rememberKnown(std::nullopt);
        return false;
    }
    setUnsettled(true);
    if (SecretStore::write(kPreviousHashService, account, before.data.value_or(QByteArray())).status !=
        SecretStore::Status::success) {
        // The change itself was never sent.
        setUnsettled(false);
        rememberKnown(std::nullopt);
        return false;
    }
    if (!putPasswordHash(hash) || isWithdrawn()) {
        // Stays unsettled: undone once the keyring answers again.
        rememberKnown(std::nullopt);
        return false;
    }
    setUnsettled(false);
    rememberKnown(hash);
    remove(kPreviousHashService);
    return true;
}

KeychainService::LoadResult KeychainService::loadPasswordHash() {
    if (passwordHashUnsettled() && !settlePasswordHash()) {
        LoadResult out;
        out.status = Status::failed;
        out.errorMessage = QStringLiteral("A passcode change is waiting for the keyring to answer.");
        return out;
    }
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
