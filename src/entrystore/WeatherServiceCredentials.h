#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The weather service's API key and the IP-lookup token. They live in the
// keyring, as items named after their old settings keys
// (OpenWeatherAPI::weatherAPIKeyKey, ipGeolocationTokenKey); never in the
// settings file and never in the log. A value an older version left in the
// settings file moves into the keyring at the first read, and leaves the
// file only once the keyring holds it; while the keyring fails, the file's
// value serves.
//
// The values are read once per run, on a worker, and kept; a value saved or
// removed through this class replaces the kept one.
class WeatherServiceCredentials {
public:
    enum class State { set, notSet, keyringUnavailable };

    WeatherServiceCredentials() = delete;

    // The two item names.
    static QString weatherAPIKeyService();
    static QString ipGeolocationTokenService();

    // The longest value accepted.
    static constexpr int kMaximumLength = 256;
    // The typed value trimmed; none when it is empty, too long or holds
    // blanks or control characters.
    static std::optional<QString> validated(const QString& typed);

    // ---- Blocking: call on a worker.
    // Whether the keyring holds the item (or the settings file, while the
    // keyring fails and the file has one).
    static State state(const QString& service);
    // Saves the value under the item; true when the keyring took it.
    static bool save(const QString& service, const QString& value);
    // Removes the item (and an old copy in the settings file); true when gone.
    static bool remove(const QString& service);
    // Reads both items, moving old copies out of the settings file, and
    // keeps them for the run.
    static void load();

    // ---- Main thread.
    // Runs `then` once both values are kept: at once when they are, else
    // after a read on a worker (one read however many ask), while the
    // context lives.
    static void whenLoaded(QObject* context, std::function<void()> then);
    static bool isLoaded();
    // The kept values; empty when none (or not loaded yet).
    static QString weatherAPIKey();
    static QString ipGeolocationToken();

    // Forgets the kept values, so the next use reads again (tests).
    static void forget();
};
