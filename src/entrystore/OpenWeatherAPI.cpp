/*
 * Keeps the current weather in the user defaults and refreshes it when it is too old. An update
 * runs through a chain of callbacks: credentials are loaded, a location comes from the positioning
 * service or else from the IP address, and the weather request for that location stores a
 * four-character code. m_isUpdatingWeather admits one update at a time, and each way out of the
 * chain must reach endUpdate(), or later updates would be turned away. The stored code is
 * translated to an emoji and a description on each read.
 */
#include "entrystore/OpenWeatherAPI.h"

#include "core/Date.h"
#include "core/Log.h"
#include "entrystore/JSONrequestor.h"
#include "entrystore/WeatherServiceCredentials.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <charconv>
#include <cmath>
#include <utility>

// These names are the keys under which values persist between runs. Renaming one makes the value
// stored under the old name unreachable.
const QString OpenWeatherAPI::currentWeatherKey = QStringLiteral("currentWeather_openWeatherAPIdn");
const QString OpenWeatherAPI::lastAPICallKey = QStringLiteral("lastAPIcall_openWeatherAPI");
const QString OpenWeatherAPI::weatherServiceURLKey = QStringLiteral("openWeatherAPIServiceURL");
const QString OpenWeatherAPI::weatherAPIKeyKey = QStringLiteral("openWeatherAPIKey");
const QString OpenWeatherAPI::ipGeolocationServiceURLKey = QStringLiteral("ipGeolocationServiceURL");
const QString OpenWeatherAPI::ipGeolocationTokenKey = QStringLiteral("ipGeolocationAccessToken");
const QString OpenWeatherAPI::locationAccessKey = QStringLiteral("locationAccessAllowed");

namespace {

// Used when the matching setting is absent or blank; see serviceURL().
const QString kDefaultWeatherServiceURL = QStringLiteral("https://api.openweathermap.org");
const QString kDefaultIPGeolocationServiceURL = QStringLiteral("https://ipinfo.io");
const QString kWeatherPath = QStringLiteral("/data/2.5/weather");
const QString kIPGeolocationPath = QStringLiteral("/geo");

// Shared by all instances and atomic, so it can be read and set from different threads without a
// lock.
std::atomic<qint64> g_locationTimeoutMs{30000};

UserDefaults& defaults() { return UserDefaults::standard(); }

// An absent key and a value of blanks both come back as an empty string, so callers need only one
// test.
QString setting(const QString& key) { return defaults().stringValue(key).value_or(QString()).trimmed(); }

// The shortest decimal text that reads back to the same double, never in
// exponent form, with ".0" on whole numbers ("52.0", "-0.1278").
QString decimalText(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // tiniest ones have over 300 zeros behind it. 400 characters hold either.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return QString::number(value, 'g', 17);
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

// Hours rounded to three decimals for the log: 5000 s gives "1.389" and 7200 s gives "2.0".
QString hoursText(double seconds) { return decimalText(std::round(seconds / 3600.0 * 1000.0) / 1000.0); }

}  // namespace

// The timer is made a child of this object so that it follows when openWeatherAPI() moves the
// instance to another thread. A caller may pass its own source factory; an empty one is replaced
// by the platform's default source.
OpenWeatherAPI::OpenWeatherAPI(QObject* parent, PositionSourceFactory positionSourceFactory)
    : QObject(parent), m_positionSourceFactory(std::move(positionSourceFactory)), m_locationTimer(this) {
    if (!m_positionSourceFactory) {
        m_positionSourceFactory = [](QObject* owner) -> QGeoPositionInfoSource* {
            // GeoClue wants to know which desktop application asks.
            QString desktopId = QGuiApplication::desktopFileName();
            if (desktopId.isEmpty()) desktopId = QCoreApplication::applicationName().toLower();
            return QGeoPositionInfoSource::createDefaultSource({{QStringLiteral("desktopId"), desktopId}}, owner);
        };
    }
    m_locationTimer.setSingleShot(true);
    // A time-out takes the same path as an error of the source, so both end in the IP address
    // lookup.
    connect(&m_locationTimer, &QTimer::timeout, this,
            [this] { locationManagerDidFailWithError(QGeoPositionInfoSource::UpdateTimeoutError); });
}

OpenWeatherAPI::~OpenWeatherAPI() = default;

// Returns null when the factory has no source to give; callers then use the IP address.
QGeoPositionInfoSource* OpenWeatherAPI::locationManager() {
    // Made on first need, so that nothing asks the location service before the user allowed it.
    if (!m_locationManagerCreated) {
        // Set before the factory runs and kept even if it gives null, so a missing source is not
        // asked for again by this object.
        m_locationManagerCreated = true;
        m_locationManager = m_positionSourceFactory(this);
        if (m_locationManager) {
            // Wi-Fi and network positioning give the street-level fix the weather needs.
            m_locationManager->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
            connect(m_locationManager, &QGeoPositionInfoSource::positionUpdated, this,
                    [this](const QGeoPositionInfo& info) { locationManagerDidUpdateLocations({info}); });
            connect(m_locationManager, &QGeoPositionInfoSource::errorOccurred, this,
                    [this](QGeoPositionInfoSource::Error error) { locationManagerDidFailWithError(error); });
        }
    }
    return m_locationManager;
}

QString OpenWeatherAPI::API_KEY() const { return WeatherServiceCredentials::weatherAPIKey(); }

std::optional<QString> OpenWeatherAPI::currentWeatherID() const { return defaults().stringValue(currentWeatherKey); }

// Without a stored time this gives 0, the start of 1970, so the weather counts as long out of date
// and the first update goes ahead.
double OpenWeatherAPI::lastWeatherUpdate() const { return defaults().doubleValue(lastAPICallKey).value_or(0); }

// None when no code is stored or when weatherDescription() does not know the code.
std::optional<QString> OpenWeatherAPI::currentWeather() const {
    const std::optional<QString> code = currentWeatherID();
    return code ? weatherDescription(*code) : std::nullopt;
}

std::optional<QString> OpenWeatherAPI::currentWeatherEmoji() const {
    const std::optional<QString> code = currentWeatherID();
    return code ? weatherEmoji(*code) : std::nullopt;
}

// An unset value compares unequal to true, so access must have been granted explicitly.
// locationAccessNotDetermined() tells an unset choice from a refusal.
bool OpenWeatherAPI::locationAccessAllowed() const { return defaults().boolValue(locationAccessKey) == true; }

bool OpenWeatherAPI::locationAccessNotDetermined() const { return !defaults().boolValue(locationAccessKey).has_value(); }

void OpenWeatherAPI::setLocationAccessAllowed(bool allowed) { defaults().set(locationAccessKey, allowed); }

double OpenWeatherAPI::secondsSinceLastWeatherUpdate() const {
    return Date::now().timeIntervalSince1970() - lastWeatherUpdate();
}

bool OpenWeatherAPI::shouldUpdateCurrentWeatherIfNecessary() const {
    return secondsSinceLastWeatherUpdate() >= freshnessInterval;
}

// True means that the weather was due and an update was asked for, not that it succeeded:
// beginWeatherUpdate() may still find another one running.
bool OpenWeatherAPI::updateCurrentWeatherIfNecessary() {
    if (!shouldUpdateCurrentWeatherIfNecessary()) return false;
    beginWeatherUpdate(false);
    return true;
}

// Differs from the call above in one point: it never raises a request for location access.
bool OpenWeatherAPI::updateCurrentWeatherIfNecessarySilently() {
    if (!shouldUpdateCurrentWeatherIfNecessary()) return false;
    beginWeatherUpdate(true);
    return true;
}

// Starts the chain and returns before the weather is there; the outcome arrives through
// weatherUpdateEnded. The access request comes before the busy test, so a call that is not silent
// can ask the user even while an update is running.
void OpenWeatherAPI::beginWeatherUpdate(bool silently) {
    if (!silently) requestLocationAccessIfNeeded();
    if (m_isUpdatingWeather) {
        writeLog(QStringLiteral("Can't begin weather info update again, as it's being updated by another process."));
        return;
    }
    m_isUpdatingWeather = true;
    writeLog(QStringLiteral("Beginning weather info update."));

    // Comes after the flag is set, because endUpdate() emits its signal only for a running update.
    // A call on recent weather thus still gets weatherUpdateEnded, with false.
    if (!shouldUpdateCurrentWeatherIfNecessary()) {
        writeLog(QStringLiteral("Weather is already recent, last update was ") +
                 hoursText(secondsSinceLastWeatherUpdate()) + QStringLiteral("h ago"));
        logWeatherData();
        endUpdate();
        return;
    }
    // The key and the token come from the keyring, read once per run on a worker.
    QPointer<OpenWeatherAPI> self(this);
    // The callback may arrive after this object is gone; the QPointer is null by then and the step
    // is skipped.
    WeatherServiceCredentials::whenLoaded(this, [self] {
        if (self) self->continueWeatherUpdate();
    });
}

void OpenWeatherAPI::continueWeatherUpdate() {
    if (API_KEY().isEmpty() || !serviceURL(weatherServiceURLKey, kDefaultWeatherServiceURL, kWeatherPath)) {
        // Without a key every weather request would be refused; don't reveal the location for nothing.
        writeLog(QStringLiteral("Weather service is not configured, weather not updated."));
        endUpdate();
        return;
    }
    // Each update looks for the location afresh, so a later update in the same run is not stuck on an old one.
    m_cachedLocation.reset();

    // The source is null when access is not allowed or the platform offers none; both cases go on
    // with the IP address.
    QGeoPositionInfoSource* source = locationAccessAllowed() ? locationManager() : nullptr;
    if (source) {
        writeLog(QStringLiteral("Using location services."));
        // Started before the source, so that a fix or an error reported from within startUpdates()
        // finds the timer running and can stop it.
        m_locationTimer.start(locationTimeout());
        source->startUpdates();
    } else {
        writeLog(QStringLiteral("Using IP Address location."));
        updateLocationFromIPAddress();
    }
}

// The single exit of an update. The flag is cleared before the signal goes out, so a connected
// slot can begin a new update at once, and a second call for the same update emits nothing.
void OpenWeatherAPI::endUpdate(bool updated) {
    m_locationTimer.stop();
    const bool wasUpdating = std::exchange(m_isUpdatingWeather, false);
    if (wasUpdating) emit weatherUpdateEnded(updated);
}

// Accepts the first fix that is valid and accurate enough, then stops the source and asks for the
// weather. A poorer fix leaves source and timer running, so the wait for a better one is bounded
// by the time-out.
void OpenWeatherAPI::locationManagerDidUpdateLocations(const QList<QGeoPositionInfo>& locations) {
    // A late fix after the update ended, or one of another update's source, changes nothing.
    if (!m_isUpdatingWeather || locations.isEmpty()) return;
    const QGeoPositionInfo& location = locations.first();
    // A missing accuracy reads as NaN, so a fix without it is treated as not accurate enough.
    const bool hasAccuracy = location.hasAttribute(QGeoPositionInfo::HorizontalAccuracy);
    const double accuracy = location.attribute(QGeoPositionInfo::HorizontalAccuracy);
    if (location.coordinate().isValid() && hasAccuracy && accuracy >= 0 && accuracy <= requiredHorizontalAccuracy) {
        m_locationTimer.stop();
        if (m_locationManager) m_locationManager->stopUpdates();
        // The location is empty at the start of an update, so a second good fix that was already
        // on its way sends no second request.
        if (!m_cachedLocation) {
            m_cachedLocation = location.coordinate();
            requestWeatherForCachedLocation();
        }
        return;
    }
    writeLog(QStringLiteral("Location updated, waiting for higher accuracy location..."));
}

// The kind of error makes no difference. The source is stopped before the IP address lookup
// starts, so the two do not go on side by side.
void OpenWeatherAPI::locationManagerDidFailWithError(QGeoPositionInfoSource::Error) {
    if (!m_isUpdatingWeather) return;
    m_locationTimer.stop();
    m_cachedLocation.reset();
    if (m_locationManager) m_locationManager->stopUpdates();
    writeLog(QStringLiteral("Location Services updated failed"));
    updateLocationFromIPAddress();
}

// Builds the request address from the setting, or from the default if that is blank. Trailing
// slashes of the base path are dropped before the fixed path is added: "/proxy/" and "/geo" give
// "/proxy/geo". Query and fragment of the setting are discarded, since the callers set their own
// query.
std::optional<QUrl> OpenWeatherAPI::serviceURL(const QString& settingKey, const QString& defaultURL,
                                               const QString& path) const {
    const QString configured = setting(settingKey);
    QUrl url(configured.isEmpty() ? defaultURL : configured);
    const QString scheme = url.scheme().toLower();
    // Only http and https with a host are accepted; anything else gives nullopt, which callers
    // treat as not configured.
    if (!url.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void OpenWeatherAPI::updateLocationFromIPAddress() {
    writeLog(QStringLiteral("Querying IP Address location."));
    std::optional<QUrl> url = serviceURL(ipGeolocationServiceURLKey, kDefaultIPGeolocationServiceURL, kIPGeolocationPath);
    const QString token = WeatherServiceCredentials::ipGeolocationToken().trimmed();
    if (!url || token.isEmpty()) {
        writeLog(QStringLiteral("IP Address location service is not configured."));
        // Goes through the response handler with a failure, so that the update ends in the same
        // way as after a failed request.
        handleIPLocationResponse(QJsonValue(), false);
        return;
    }
    // Encoding keeps characters with a meaning in a query inside the token: "&" becomes "%26" and
    // "+" becomes "%2B". Strict mode takes the text as already encoded.
    url->setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)), QUrl::StrictMode);
    QPointer<OpenWeatherAPI> self(this);
    JSONrequestor::requestJSON(*url, [self](const QJsonValue& json, bool succeeded) {
        if (self) self->handleIPLocationResponse(json, succeeded);
    });
}

// Expects a "loc" string of latitude and longitude, such as "52.5,-1.2". Anything else ends the
// update, as there is no further source for a location.
void OpenWeatherAPI::handleIPLocationResponse(const QJsonValue& json, bool succeeded) {
    std::optional<QGeoCoordinate> location;
    const QJsonValue loc = json.toObject().value(QStringLiteral("loc"));
    if (succeeded && loc.isString()) {
        const QStringList pieces = loc.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (pieces.size() == 2) {
            bool latitudeOk = false;
            bool longitudeOk = false;
            const double latitude = pieces[0].toDouble(&latitudeOk);
            const double longitude = pieces[1].toDouble(&longitudeOk);
            if (latitudeOk && longitudeOk && std::isfinite(latitude) && std::isfinite(longitude))
                location = QGeoCoordinate(latitude, longitude);
        }
    }
    if (!location) {
        writeLog(QStringLiteral("Failed to find IP address location."));
        m_cachedLocation.reset();
        endUpdate();
        return;
    }
    writeLog(QStringLiteral("IP Address location found."));
    m_cachedLocation = location;
    requestWeatherForCachedLocation();
}

// Both location routes meet here.
void OpenWeatherAPI::requestWeatherForCachedLocation() {
    if (!m_cachedLocation) {
        endUpdate();
        return;
    }
    const QGeoCoordinate location = *m_cachedLocation;
    // The log gets whole degrees only, while the request below uses the full value: a latitude of
    // 51.5074 is logged as "52.0".
    writeLog(QStringLiteral("Location found, set to approx. ") + decimalText(std::round(location.latitude())) +
             QStringLiteral(" lat & ") + decimalText(std::round(location.longitude())) + QStringLiteral(" long"));

    // Tested again because time has passed since the update began, and the stored time may have
    // been renewed meanwhile.
    if (!shouldUpdateCurrentWeatherIfNecessary()) {
        writeLog(QStringLiteral("Weather is recent, last update was ") + hoursText(secondsSinceLastWeatherUpdate()) +
                 QStringLiteral("h ago"));
        logWeatherData();
        endUpdate();
        return;
    }
    // Address and key are read afresh, since the settings can change while the location is being
    // sought.
    std::optional<QUrl> url = serviceURL(weatherServiceURLKey, kDefaultWeatherServiceURL, kWeatherPath);
    const QString key = API_KEY();
    if (!url || key.isEmpty()) {
        writeLog(QStringLiteral("Weather service is not configured, weather not updated."));
        handleWeatherResponse(QJsonValue(), false);
        return;
    }
    writeLog(QStringLiteral("Updating weather, last update was ") + hoursText(secondsSinceLastWeatherUpdate()) +
             QStringLiteral("h ago"));
    // decimalText() keeps exponents out of the query: 0.00001 is written as "0.00001" and not as
    // "1e-05".
    url->setQuery(QStringLiteral("lat=") + decimalText(location.latitude()) + QStringLiteral("&lon=") +
                      decimalText(location.longitude()) + QStringLiteral("&appid=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(key)),
                  QUrl::StrictMode);
    QPointer<OpenWeatherAPI> self(this);
    // The update stays running until the answer, its failure or its time-out arrives.
    JSONrequestor::requestJSON(*url, [self](const QJsonValue& json, bool succeeded) {
        if (self) self->handleWeatherResponse(json, succeeded);
    });
}

// Takes the first entry of the "weather" array and builds the code from its id and the last
// character of its icon: id 800 with icon "01d" gives "800d". Stored values change only when that
// works, so a failure leaves the previous weather and its time as they were.
void OpenWeatherAPI::handleWeatherResponse(const QJsonValue& json, bool succeeded) {
    std::optional<QString> code;
    if (succeeded) {
        const QJsonValue weather = json.toObject().value(QStringLiteral("weather"));
        const QJsonArray list = weather.toArray();
        // An array that holds anything but objects is refused as a whole. An empty array passes
        // this test but has no id, so it ends as a failure below.
        bool allObjects = weather.isArray();
        for (const QJsonValue& item : list) allObjects = allObjects && item.isObject();
        if (allObjects) {
            writeLog(QStringLiteral("Weather found and parsed"));
            const QJsonObject first = list.isEmpty() ? QJsonObject() : list.at(0).toObject();
            const QJsonValue id = first.value(QStringLiteral("id"));
            const QJsonValue icon = first.value(QStringLiteral("icon"));
            // The NaN default makes a missing or non-numeric id fail the test for a whole number.
            // The limit of 1e15 keeps the conversion to qint64 exact.
            const double idValue = id.toDouble(std::nan(""));
            const bool integral = id.isDouble() && std::isfinite(idValue) && std::trunc(idValue) == idValue &&
                                  std::fabs(idValue) < 1e15;
            if (integral && icon.isString() && !icon.toString().isEmpty()) {
                const QString found = QString::number(static_cast<qint64>(idValue)) + icon.toString().right(1);
                writeLog(QStringLiteral("Weather info found: ") + found);
                // Four characters mean three for the id and one from the icon; weatherEmoji() and
                // weatherDescription() read them by position.
                if (found.size() == 4) code = found;
            }
        }
    }
    if (!code) {
        writeLog(QStringLiteral("Weather failed to update"));
        logWeatherData();
        m_cachedLocation.reset();
        endUpdate();
        return;
    }
    // Only a good answer counts as the last call, so a failed one is retried at the next update.
    defaults().set(lastAPICallKey, Date::now().timeIntervalSince1970());
    defaults().set(currentWeatherKey, *code);
    defaults().synchronize();
    writeLog(QStringLiteral("Weather updated"));
    logWeatherData();
    // Comes last, so that a slot connected to weatherUpdateEnded already reads the new values.
    endUpdate(true);
}

void OpenWeatherAPI::logWeatherData() const {
    writeLog(QStringLiteral("Weather data: ") + currentWeatherID().value_or(QStringLiteral("<no id>")) +
             QStringLiteral(": ") + currentWeather().value_or(QStringLiteral("<unknown>")) + QStringLiteral(" ") +
             currentWeatherEmoji().value_or(QStringLiteral("<no icon>")));
}

// Asks whenever access is not granted, which includes an earlier refusal. The signal is queued, so
// it goes out from the event loop and not inside the caller's call; the update does not wait for
// an answer.
void OpenWeatherAPI::requestLocationAccessIfNeeded() {
    if (locationAccessAllowed()) return;
    writeLog(QStringLiteral("Requesting location access."));
    QMetaObject::invokeMethod(this, [this] { emit locationAccessRequested(); }, Qt::QueuedConnection);
}

// The first digit of the code selects the group. Clear sky is tested first, because "800" would
// otherwise fall into the cloud group: "800n" gives the moon, and any other letter gives the sun.
std::optional<QString> OpenWeatherAPI::weatherEmoji(const QString& code) {
    if (code.size() == 4 && code.startsWith(QStringLiteral("800"))) {
        if (code.at(3) == QLatin1Char('n')) return QStringLiteral("\U0001F319");
        if (code.at(3).isLetter()) return QStringLiteral("\u2600\uFE0F");
    }
    if (code.isEmpty()) return std::nullopt;
    switch (code.at(0).unicode()) {
    case '2': return QStringLiteral("\u26A1\uFE0F");
    case '3':
    case '5': return QStringLiteral("\u2614\uFE0F");
    case '6': return QStringLiteral("\u2744\uFE0F");
    case '7': return QStringLiteral("\u2601\uFE0F");
    case '8':
        // The third digit separates the cloud codes: "804d" is mostly cloudy, while "801d" to
        // "803d" are partly cloudy. The length test guards the access, as shorter strings can
        // arrive here.
        if (code.size() >= 3 && code.at(2) >= QLatin1Char('4') && code.at(2) <= QLatin1Char('9'))
            return QStringLiteral("\u2601\uFE0F");
        return QStringLiteral("\u26C5\uFE0F");
    default: return std::nullopt;
    }
}

// Uses the same grouping as weatherEmoji() and has to be kept in step with it. It is finer for '3'
// and '5', which share an emoji but have separate texts, and coarser for clear sky, where day and
// night read alike.
std::optional<QString> OpenWeatherAPI::weatherDescription(const QString& code) {
    if (code.size() == 4 && code.startsWith(QStringLiteral("800")) && code.at(3).isLetter())
        return QStringLiteral("Clear");
    if (code.isEmpty()) return std::nullopt;
    switch (code.at(0).unicode()) {
    case '2': return QStringLiteral("Thunderstorms");
    case '3': return QStringLiteral("Drizzle");
    case '5': return QStringLiteral("Raining");
    case '6': return QStringLiteral("Snowing");
    case '7': return QStringLiteral("Atmosphere");
    case '8':
        if (code.size() >= 3 && code.at(2) >= QLatin1Char('4') && code.at(2) <= QLatin1Char('9'))
            return QStringLiteral("Mostly Cloudy");
        return QStringLiteral("Partly Cloudy");
    default: return std::nullopt;
    }
}

std::chrono::milliseconds OpenWeatherAPI::locationTimeout() {
    return std::chrono::milliseconds(g_locationTimeoutMs.load());
}

// Applies from the next start of the location timer; a wait already running keeps its length.
void OpenWeatherAPI::setLocationTimeout(std::chrono::milliseconds timeout) { g_locationTimeoutMs.store(timeout.count()); }

// The lock covers both creation and the move, so no caller receives the instance before it belongs
// to the application's thread.
OpenWeatherAPI& openWeatherAPI() {
    static QMutex mutex;
    static OpenWeatherAPI* instance = nullptr;
    QMutexLocker lock(&mutex);
    if (!instance) {
        // Kept for the whole run; it belongs to the main thread whoever asks first.
        instance = new OpenWeatherAPI();
        // moveToThread() must be called from the thread the object lives in, which here is the one
        // that has just created it. Without an application object the instance stays on that
        // thread.
        if (QCoreApplication* app = QCoreApplication::instance()) instance->moveToThread(app->thread());
    }
    return *instance;
}
