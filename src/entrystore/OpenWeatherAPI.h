#pragma once

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The current weather at the device's approximate location, from a weather web
// service queried at most once per 3600 s and kept as a condition code ("800d")
// in the user-defaults store.
//
// The location comes from Qt Positioning when the user allowed it and a
// position source exists, otherwise from an IP-geolocation web service. Both
// services are addressed by settings (base URL) and by the API key and access
// token kept in the keyring (WeatherServiceCredentials); with no API key set
// the weather is "not configured" and no request goes out.
//
// Used from the main thread only; the readers of the stored weather may be
// called from any thread.
class OpenWeatherAPI : public QObject {
    Q_OBJECT

public:
    using PositionSourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;

    // Keys in the user-defaults store.
    static const QString currentWeatherKey;          // "currentWeather_openWeatherAPIdn"
    static const QString lastAPICallKey;             // "lastAPIcall_openWeatherAPI"
    static const QString weatherServiceURLKey;       // base URL of the weather service
    static const QString weatherAPIKeyKey;           // the weather service's API key
    static const QString ipGeolocationServiceURLKey; // base URL of the IP-geolocation service
    static const QString ipGeolocationTokenKey;      // the IP-geolocation access token
    static const QString locationAccessKey;          // the user's answer on location access

    static constexpr double freshnessInterval = 3600;  // seconds
    static constexpr double requiredHorizontalAccuracy = 250;  // metres

    // The default factory asks Qt Positioning for the system's default source.
    explicit OpenWeatherAPI(QObject* parent = nullptr, PositionSourceFactory positionSourceFactory = {});
    ~OpenWeatherAPI() override;

    // The weather service's API key; empty when not configured.
    QString API_KEY() const;

    std::optional<QGeoCoordinate> cachedLocation() const { return m_cachedLocation; }
    bool isUpdatingWeather() const { return m_isUpdatingWeather; }

    // The stored condition code, such as "800d".
    std::optional<QString> currentWeatherID() const;
    // When the last good answer arrived (1970 when none).
    double lastWeatherUpdate() const;
    std::optional<QString> currentWeather() const;
    std::optional<QString> currentWeatherEmoji() const;
    bool locationAccessAllowed() const;
    bool locationAccessNotDetermined() const;
    double secondsSinceLastWeatherUpdate() const;
    bool shouldUpdateCurrentWeatherIfNecessary() const;

    // Begin an update when the weather is stale: true when one was begun (or
    // refused because one is running), false when the weather is fresh.
    bool updateCurrentWeatherIfNecessary();
    bool updateCurrentWeatherIfNecessarySilently();
    void beginWeatherUpdate(bool silently);
    void updateLocationFromIPAddress();
    void requestLocationAccessIfNeeded();
    // Records the user's answer to the location-access question.
    void setLocationAccessAllowed(bool allowed);

    // Position-source callbacks.
    void locationManagerDidUpdateLocations(const QList<QGeoPositionInfo>& locations);
    void locationManagerDidFailWithError(QGeoPositionInfoSource::Error error);

    // Steps of an update, public so that each answer form can be checked.
    void requestWeatherForCachedLocation();
    void handleWeatherResponse(const QJsonValue& json, bool succeeded);
    void handleIPLocationResponse(const QJsonValue& json, bool succeeded);
    void logWeatherData() const;

    // Emoji and description of a condition code (none for an unknown code).
    static std::optional<QString> weatherEmoji(const QString& code);
    static std::optional<QString> weatherDescription(const QString& code);

    // How long the position source may take to give a precise enough fix (default 30 s).
    static std::chrono::milliseconds locationTimeout();
    static void setLocationTimeout(std::chrono::milliseconds timeout);

signals:
    // Asks the settings screen to put the location-access question to the user.
    void locationAccessRequested();
    // A begun update is over: with a new weather stored, or without (no key,
    // no location, no answer).
    void weatherUpdateEnded(bool updated);

private:
    QGeoPositionInfoSource* locationManager();
    std::optional<QUrl> serviceURL(const QString& settingKey, const QString& defaultURL, const QString& path) const;
    void continueWeatherUpdate();
    void endUpdate(bool updated = false);

    PositionSourceFactory m_positionSourceFactory;
    QPointer<QGeoPositionInfoSource> m_locationManager;
    bool m_locationManagerCreated = false;
    QTimer m_locationTimer;  // a child, so it moves with the object to the main thread
    std::optional<QGeoCoordinate> m_cachedLocation;
    bool m_isUpdatingWeather = false;
};

// The one instance of the application, created on first use and kept for the run.
OpenWeatherAPI& openWeatherAPI();
