/*
 * Keeps two weather service credentials in memory, backed by the keyring, with the settings file
 * as an older place they are moved out of. Loading reads both through the keyring on a background
 * queue and publishes them under one mutex; the getters then just copy the kept strings. Callers
 * that need the values go through whenLoaded(), which starts the load if necessary and calls them
 * back. Saving and removing change the keyring first and touch the settings file and the kept
 * values only if that succeeded.
 */
#include "entrystore/WeatherServiceCredentials.h"

#include "core/KeychainService.h"
#include "core/Log.h"
#include "entrystore/OpenWeatherAPI.h"
#include "platform/GlobalQueue.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QMutex>
#include <QPointer>

namespace {

struct KeptWeatherCredentials {
    QMutex mutex;
    bool loaded = false;
    // Set while a background load is under way, so that further whenLoaded() calls queue up and do
    // not start a second one.
    bool loading = false;
    QString weatherAPIKey;
    QString ipGeolocationToken;
    // Main thread only.
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

KeptWeatherCredentials& keptWeatherCredentials() {
    static KeptWeatherCredentials kept;
    return kept;
}

// A missing setting and one of blanks alone both come back as an empty string, which callers treat
// as no copy.
QString weatherCredentialFileCopy(const QString& service) {
    return UserDefaults::standard().stringValue(service).value_or(QString()).trimmed();
}

// Leaves the loaded flag as it is; a service other than the two known ones changes nothing.
void keepWeatherCredential(const QString& service, const QString& value) {
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    QMutexLocker lock(&kept.mutex);
    if (service == WeatherServiceCredentials::weatherAPIKeyService()) kept.weatherAPIKey = value;
    else if (service == WeatherServiceCredentials::ipGeolocationTokenService()) kept.ipGeolocationToken = value;
}

// The item's value, moving a copy from the settings file into the keyring.
QString readWeatherCredentialMoving(const QString& service) {
    const KeychainService::LoadResult stored = KeychainService::load(service);
    const QString old = weatherCredentialFileCopy(service);
    if (stored.found()) {
        // The keyring's value wins even where the two differ, so the file's copy can go.
        if (!old.isEmpty()) {
            UserDefaults::standard().remove(service);
            writeLog(QStringLiteral("Weather service credential \"%1\": the old copy in the settings file was removed")
                         .arg(service));
        }
        return stored.text.value_or(QString()).trimmed();
    }
    if (old.isEmpty()) return {};
    // A failed read does not show that the item is absent, so nothing is written to the keyring or
    // removed from the file here.
    if (stored.failed()) {
        writeLog(QStringLiteral("Weather service credential \"%1\": the keyring did not answer (%2); the settings "
                                "file's value serves meanwhile")
                     .arg(service, stored.errorMessage));
        return old;
    }
    // The file's copy is removed only after the keyring has accepted the value; on failure it
    // stays for the next load to try again.
    if (KeychainService::save(service, old)) {
        UserDefaults::standard().remove(service);
        UserDefaults::standard().synchronize();
        writeLog(QStringLiteral("Weather service credential \"%1\" moved from the settings file into the keyring")
                     .arg(service));
    } else {
        writeLog(QStringLiteral("Weather service credential \"%1\" could not be moved into the keyring; the settings "
                                "file's value serves meanwhile")
                     .arg(service));
    }
    return old;
}

}  // namespace

QString WeatherServiceCredentials::weatherAPIKeyService() { return OpenWeatherAPI::weatherAPIKeyKey; }

QString WeatherServiceCredentials::ipGeolocationTokenService() { return OpenWeatherAPI::ipGeolocationTokenKey; }

// Blanks at the ends are dropped, but one inside rejects the whole input: " ab12 " gives "ab12",
// while "ab 12" gives none. The length limit applies after trimming.
std::optional<QString> WeatherServiceCredentials::validated(const QString& typed) {
    const QString value = typed.trimmed();
    if (value.isEmpty() || value.size() > kMaximumLength) return std::nullopt;
    for (const QChar c : value)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    return value;
}

// Asks the keyring itself, not the kept values, so the answer does not depend on load() having
// run.
WeatherServiceCredentials::State WeatherServiceCredentials::state(const QString& service) {
    const KeychainService::LoadResult stored = KeychainService::load(service);
    if (stored.found()) return State::set;
    if (stored.failed()) return weatherCredentialFileCopy(service).isEmpty() ? State::keyringUnavailable : State::set;
    return weatherCredentialFileCopy(service).isEmpty() ? State::notSet : State::set;
}

bool WeatherServiceCredentials::save(const QString& service, const QString& value) {
    if (!KeychainService::save(service, value)) return false;
    UserDefaults::standard().remove(service);
    keepWeatherCredential(service, value);
    return true;
}

bool WeatherServiceCredentials::remove(const QString& service) {
    const KeychainService::Status status = KeychainService::remove(service);
    if (status == KeychainService::Status::failed) return false;
    // A copy left in the file would be moved back into the keyring by the next load.
    UserDefaults::standard().remove(service);
    keepWeatherCredential(service, QString());
    return true;
}

// Both reads finish before the mutex is taken, so getters need not wait for the keyring, and they
// see both new values together with the flag.
void WeatherServiceCredentials::load() {
    const QString key = readWeatherCredentialMoving(weatherAPIKeyService());
    const QString token = readWeatherCredentialMoving(ipGeolocationTokenService());
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    QMutexLocker lock(&kept.mutex);
    kept.weatherAPIKey = key;
    kept.ipGeolocationToken = token;
    kept.loaded = true;
}

void WeatherServiceCredentials::whenLoaded(QObject* context, std::function<void()> then) {
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    {
        QMutexLocker lock(&kept.mutex);
        if (!kept.loaded) {
            kept.waiting.append({QPointer<QObject>(context), std::move(then)});
            if (kept.loading) return;
            kept.loading = true;
            // load() locks this same non-recursive mutex.
            lock.unlock();
            GlobalQueue::async(QualityOfService::userInitiated, [] {
                load();
                GlobalQueue::mainAsync([] {
                    KeptWeatherCredentials& k = keptWeatherCredentials();
                    decltype(k.waiting) ready;
                    {
                        QMutexLocker relock(&k.mutex);
                        k.loading = false;
                        // The callbacks are taken out under the lock but run after it is released,
                        // because they may call the getters, which lock it again.
                        ready.swap(k.waiting);
                    }
                    for (auto& [who, next] : ready)
                        if (who && next) next();
                });
            });
            return;
        }
    }
    // Already loaded: the callback runs at once, before whenLoaded() returns.
    if (then) then();
}

bool WeatherServiceCredentials::isLoaded() {
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    QMutexLocker lock(&kept.mutex);
    return kept.loaded;
}

// Empty both before a load and when no key is set; isLoaded() tells the two apart.
QString WeatherServiceCredentials::weatherAPIKey() {
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    QMutexLocker lock(&kept.mutex);
    return kept.weatherAPIKey;
}

QString WeatherServiceCredentials::ipGeolocationToken() {
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    QMutexLocker lock(&kept.mutex);
    return kept.ipGeolocationToken;
}

// Clears only the memory; the stored credentials remain, and the next whenLoaded() reads them
// again.
void WeatherServiceCredentials::forget() {
    KeptWeatherCredentials& kept = keptWeatherCredentials();
    QMutexLocker lock(&kept.mutex);
    kept.loaded = false;
    kept.weatherAPIKey.clear();
    kept.ipGeolocationToken.clear();
}
