/*
 * Runs weather updates from request to stored result against a loopback server and a scripted
 * position source. The fixture writes the service addresses and keys into the settings, a test
 * starts an update and spins the event loop until it ends, and then checks the recorded requests,
 * the log and the stored weather code. Settings, keyring entries, the credentials held in memory
 * and the timeouts are shared by the whole process, so they are reset before a test, and within
 * loops where a row would affect the next one.
 */
#include "entrystore/JSONrequestor.h"
#include "entrystore/OpenWeatherAPI.h"
#include "entrystore/WeatherServiceCredentials.h"

#include "WeatherTestServer.h"
#include "core/Date.h"
#include "core/KeychainService.h"
#include "core/Log.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kToken = QStringLiteral("a1b2c3d4e5f6a7");
const QString kGeo = QStringLiteral("/geo");
// The server matches these paths without the query, while request lists in the tests hold the full
// target with it.
const QString kWeather = QStringLiteral("/data/2.5/weather");
const QByteArray kLondon = R"({"ip": "192.0.2.1", "loc": "51.5074,-0.1278"})";
// The stored code joins the id with the letter that ends the icon name: 800 and "01n" give "800n".
const QByteArray kClearNight = R"({"weather": [{"id": 800, "main": "Clear", "icon": "01n"}]})";

// Returns the whole log decoded as text. Tests take its size() before an action and cut with mid()
// afterwards, so both numbers count QString characters and not bytes in the file.
QString logText() {
    writeLog(std::nullopt);
    return QString::fromUtf8(testsupport::readFile(logURL()));
}

// A position source whose fixes and failures the test hands out.
class FakePositionSource : public QGeoPositionInfoSource {
public:
    // The parent owns the source, so a test may keep a plain pointer to it only while that parent
    // lives.
    explicit FakePositionSource(QObject* parent) : QGeoPositionInfoSource(parent) {}

    // An invalid position, so there is no remembered fix to start from and a location can come
    // only through deliver().
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    void startUpdates() override {
        running = true;
        ++starts;
    }
    void stopUpdates() override { running = false; }
    void requestUpdate(int) override {}

    // Emits whether or not updates are running, which lets a test send a fix after the source was
    // stopped. Accuracy is a radius in metres, so a larger number is a worse fix.
    void deliver(double latitude, double longitude, double accuracy) {
        QGeoPositionInfo info(QGeoCoordinate(latitude, longitude), QDateTime::currentDateTimeUtc());
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
        emit positionUpdated(info);
    }
    void fail() {
        // Set before the signal, so that a handler which asks error() sees the same failure.
        m_error = AccessError;
        emit errorOccurred(AccessError);
    }

    // Shows the tests whether the last call was a start or a stop.
    bool running = false;
    int starts = 0;

private:
    Error m_error = NoError;
};

// Stands for a machine without a positioning backend: the factory can be called but yields
// nullptr.
OpenWeatherAPI::PositionSourceFactory noPositionSource() {
    return [](QObject*) -> QGeoPositionInfoSource* { return nullptr; };
}

// GoogleTest builds a new fixture for each test, so every test gets its own server with an empty
// request list and no answers set.
class WeatherUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, which could only run into time-outs without a
        // server.
        ASSERT_TRUE(server.isListening());
        configure();
        // The timeout is static and one test shortens it, so it is put back for each test.
        JSONrequestor::setTimeout(5s);
    }

    // Brings settings and credentials to a known start. Loops call it again for each row, because
    // an earlier update may have moved the keys out of the settings file and stored a weather code
    // and a call time.
    void configure() {
        // The keyring is the session's, shared: these tests run one at a time.
        KeychainService::remove(OpenWeatherAPI::weatherAPIKeyKey);
        KeychainService::remove(OpenWeatherAPI::ipGeolocationTokenKey);
        // Drops what is held in memory; otherwise the next read could return credentials from
        // before the reset.
        WeatherServiceCredentials::forget();
        UserDefaults& defaults = UserDefaults::standard();
        // Has to come before the set() calls below, as it would wipe them too.
        defaults.removeAll();
        defaults.set(OpenWeatherAPI::weatherServiceURLKey, server.baseURL());
        defaults.set(OpenWeatherAPI::ipGeolocationServiceURLKey, server.baseURL());
        // Key and token go into the settings file, not the keyring, so the first read in a test
        // also goes through the move into the keyring.
        defaults.set(OpenWeatherAPI::weatherAPIKeyKey, kKey);
        defaults.set(OpenWeatherAPI::ipGeolocationTokenKey, kToken);
    }

    // Sets both services to succeed: London as the location and a clear night as the weather.
    void answerWell() {
        server.setAnswer(kGeo, {200, kLondon});
        server.setAnswer(kWeather, {200, kClearNight});
    }

    // Keeps the event loop running while it waits, which the update needs because the server
    // answers on this same thread. It returns false after 15 seconds, so callers wrap it in
    // ASSERT_TRUE.
    static bool waitForUpdateEnd(const OpenWeatherAPI& api) {
        return QTest::qWaitFor([&] { return !api.isUpdatingWeather(); }, 15000);
    }

    WeatherTestServer server;
};

TEST_F(WeatherUpdate, AsksIPLocationThenWeatherAndStoresTheCode) {
    answerWell();
    OpenWeatherAPI api(nullptr, noPositionSource());
    EXPECT_TRUE(api.shouldUpdateCurrentWeatherIfNecessary());
    const double before = Date::now().timeIntervalSince1970();
    // Has to exist before the update starts, since a spy records only the signals sent after it
    // was made.
    QSignalSpy ended(&api, &OpenWeatherAPI::weatherUpdateEnded);

    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    // The call only starts the update; the answers arrive later through the event loop.
    EXPECT_TRUE(api.isUpdatingWeather());
    ASSERT_TRUE(waitForUpdateEnd(api));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended.first().first().toBool()) << "the weather came in";

    // Comparing the full list checks the order, the query text and that neither service was asked
    // twice.
    EXPECT_EQ(server.requests(),
              QList<QString>({QStringLiteral("/geo?token=") + kToken,
                              QStringLiteral("/data/2.5/weather?lat=51.5074&lon=-0.1278&appid=") + kKey}));
    EXPECT_EQ(api.currentWeatherID(), QStringLiteral("800n"));
    // The moon lies outside the 16-bit range, so the literal holds a surrogate pair and
    // fromUtf16() has to read two units.
    EXPECT_EQ(api.currentWeatherEmoji(), QString::fromUtf16(u"\U0001F319"));
    EXPECT_EQ(api.currentWeather(), QStringLiteral("Clear"));
    EXPECT_GE(api.lastWeatherUpdate(), before);
    EXPECT_LE(api.lastWeatherUpdate(), Date::now().timeIntervalSince1970());
    ASSERT_TRUE(api.cachedLocation().has_value());
    EXPECT_DOUBLE_EQ(api.cachedLocation()->latitude(), 51.5074);
    EXPECT_DOUBLE_EQ(api.cachedLocation()->longitude(), -0.1278);

    const QString log = logText();
    // The log shows the position only in whole degrees: 51.5074 becomes 52.0, and -0.1278 becomes
    // -0.0 with its sign kept.
    for (const char* line : {"Using IP Address location.", "IP Address location found.",
                             "Location found, set to approx. 52.0 lat & -0.0 long", "Weather found and parsed",
                             "Weather info found: 800n", "Weather updated", "Weather data: 800n: Clear"}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    }
    // Both secrets are part of the request URLs, so a logged URL would show up here.
    EXPECT_FALSE(log.contains(kKey));
    EXPECT_FALSE(log.contains(kToken));

    // Fresh now: nothing goes out for an hour.
    EXPECT_FALSE(api.shouldUpdateCurrentWeatherIfNecessary());
    EXPECT_FALSE(api.updateCurrentWeatherIfNecessarySilently());
    // Gives a request that was sent by mistake time to reach the server before the count is
    // compared.
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), 2);
}

// Each row breaks one of the two requests, checks that nothing stored has changed, and then
// repeats the update with good answers on the same object. The second half fails if an error path
// leaves the object marked as updating.
TEST_F(WeatherUpdate, EveryFailureEndsTheUpdateAndTheNextOneStillGoesOut) {
    struct FailureCase {
        const char* name;
        WeatherTestServer::Answer geo;
        // Left at {} in the rows where the location lookup fails, as the weather is then not asked
        // for.
        WeatherTestServer::Answer weather;
        const char* logged;
    };
    const WeatherTestServer::Answer goodGeo{200, kLondon};
    // In the time-out rows the third value sets hang; in the closed-connection row the fourth sets
    // close. The last row differs from the others: 1800d is parsed and logged as found, yet the
    // stored code must stay 500d.
    const FailureCase cases[] = {
        {"IP lookup 500", {500, R"({"error": "oops"})"}, {}, "Bad response status: 500"},
        {"IP lookup 404", {404, "{}"}, {}, "Bad response status: 404"},
        {"IP lookup garbage", {200, "<html>hello"}, {}, "Not JSON response."},
        {"IP lookup without loc", {200, R"({"ip": "192.0.2.1"})"}, {}, "Failed to find IP address location."},
        {"IP lookup time-out", {200, {}, true}, {}, "No response error: the request timed out."},
        {"IP lookup connection closed", {200, {}, false, true}, {}, "No response error: "},
        {"weather 500", goodGeo, {500, R"({"cod": 500})"}, "Bad response status: 500"},
        {"weather 401", goodGeo, {401, R"({"cod": 401, "message": "Invalid API key"})"}, "Bad response status: 401"},
        {"weather time-out", goodGeo, {200, {}, true}, "No response error: the request timed out."},
        {"weather garbage", goodGeo, {200, "\x01\x02 not json"}, "Not JSON response."},
        {"weather without keys", goodGeo, {200, R"({"cod": 200, "main": {}})"}, "Weather failed to update"},
        {"weather empty list", goodGeo, {200, R"({"weather": []})"}, "Weather failed to update"},
        {"weather empty icon", goodGeo, {200, R"({"weather": [{"id": 800, "icon": ""}]})"}, "Weather failed to update"},
        {"weather id as text", goodGeo, {200, R"({"weather": [{"id": "800", "icon": "01d"}]})"},
         "Weather failed to update"},
        {"weather four-digit id", goodGeo, {200, R"({"weather": [{"id": 1800, "icon": "01d"}]})"},
         "Weather info found: 1800d"},
    };
    // Each hanging row waits for the full timeout, so it is cut from 5 seconds to 300
    // milliseconds.
    JSONrequestor::setTimeout(300ms);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        // An older code to protect: a failed update must leave it in place. It is set after
        // configure(), which clears the settings.
        UserDefaults::standard().set(OpenWeatherAPI::currentWeatherKey, QStringLiteral("500d"));
        server.setAnswer(kGeo, c.geo);
        server.setAnswer(kWeather, c.weather);
        OpenWeatherAPI api(nullptr, noPositionSource());
        // The log grows over all rows, so only the text added by this row may satisfy the check
        // below.
        const qsizetype logStart = logText().size();

        EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
        ASSERT_TRUE(waitForUpdateEnd(api));
        const QString log = logText().mid(logStart);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        EXPECT_EQ(api.currentWeatherID(), QStringLiteral("500d"));
        EXPECT_EQ(api.lastWeatherUpdate(), 0);  // a failed call is not the last call
        // Holds in the weather rows too, where the location lookup itself succeeded: a failed
        // update leaves no cached location behind.
        EXPECT_FALSE(api.cachedLocation().has_value());
        EXPECT_TRUE(api.shouldUpdateCurrentWeatherIfNecessary());

        answerWell();
        // Some rows have already reached the weather service and others have not, so the retry is
        // counted as a difference.
        const qsizetype weatherRequests = server.requestCount(kWeather);
        EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
        ASSERT_TRUE(waitForUpdateEnd(api));
        EXPECT_EQ(server.requestCount(kWeather), weatherRequests + 1);
        EXPECT_EQ(api.currentWeatherID(), QStringLiteral("800n"));
    }
    // Read from the start, so that it covers every row, including the retries.
    const QString log = logText();
    EXPECT_FALSE(log.contains(kKey));
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(WeatherUpdate, AnUnreachableServiceFailsWithoutLeakingTheKey) {
    // A port that nobody listens on: the connection is refused at once.
    QTcpServer probe;
    // Listening on port 0 finds a free port; after close() its number remains usable as an address
    // where nothing answers.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // Only the weather address is replaced, so the location lookup succeeds and the refused
    // request is the one that carries the key. The address also has a path and a trailing slash.
    UserDefaults::standard().set(OpenWeatherAPI::weatherServiceURLKey, closed + QStringLiteral("/prefix/"));
    server.setAnswer(kGeo, {200, kLondon});
    OpenWeatherAPI api(nullptr, noPositionSource());
    const qsizetype logStart = logText().size();

    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    ASSERT_TRUE(waitForUpdateEnd(api));
    const QString log = logText().mid(logStart);
    // The text after the colon comes from the network error and can differ between systems, so
    // only the prefix is compared.
    EXPECT_TRUE(log.contains(QStringLiteral("No response error: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Weather failed to update")));
    // Network error texts can quote the requested URL, and the key is in its query.
    EXPECT_FALSE(log.contains(kKey)) << log.toStdString();
    EXPECT_EQ(api.lastWeatherUpdate(), 0);
}

TEST_F(WeatherUpdate, SendsNothingWhileNotConfigured) {
    // Each row replaces one setting of the working configuration and names the log line this must
    // cause.
    struct Case {
        const char* name;
        QString key;
        QVariant value;
        const char* logged;
        qsizetype requests;
    };
    const Case cases[] = {
        {"no API key", OpenWeatherAPI::weatherAPIKeyKey, QVariant(), "Weather service is not configured", 0},
        {"blank API key", OpenWeatherAPI::weatherAPIKeyKey, QStringLiteral("  "), "Weather service is not configured", 0},
        {"weather URL not web", OpenWeatherAPI::weatherServiceURLKey, QStringLiteral("file:///etc"),
         "Weather service is not configured", 0},
        {"no access token", OpenWeatherAPI::ipGeolocationTokenKey, QVariant(),
         "IP Address location service is not configured.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        answerWell();
        // Comes after configure(), which would otherwise put the working value back.
        UserDefaults::standard().set(c.key, c.value);
        OpenWeatherAPI api(nullptr, noPositionSource());
        const qsizetype logStart = logText().size();
        const qsizetype requestsBefore = server.requests().size();
        QSignalSpy ended(&api, &OpenWeatherAPI::weatherUpdateEnded);
        // True although nothing can be sent: the result says that an update was due, not that a
        // request went out.
        EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
        ASSERT_TRUE(waitForUpdateEnd(api));
        // Leaves time for a stray request or a second end signal, either of which would break the
        // exact counts below.
        QTest::qWait(20);
        ASSERT_EQ(ended.size(), 1);
        EXPECT_FALSE(ended.first().first().toBool()) << "no weather came in";
        // Also zero when only the location token is missing: without a location the weather
        // service is not asked either.
        EXPECT_EQ(server.requests().size() - requestsBefore, c.requests);
        EXPECT_TRUE(logText().mid(logStart).contains(QString::fromUtf8(c.logged)));
        EXPECT_EQ(api.currentWeatherID(), std::nullopt);
    }
}

TEST_F(WeatherUpdate, RefusesASecondUpdateWhileOneRuns) {
    // The location lookup never gets an answer, which keeps the first update running while the
    // second is tried.
    server.setAnswer(kGeo, {200, {}, true});
    OpenWeatherAPI api(nullptr, noPositionSource());
    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    // Waits until the first request has arrived, so that the later count of 1 is not just a
    // request still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount(kGeo) == 1; }, 5000));

    const qsizetype logStart = logText().size();
    // Still true, as the weather is due; the log line and the unchanged request count show that no
    // second update began.
    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    EXPECT_TRUE(logText().mid(logStart).contains(
        QStringLiteral("Can't begin weather info update again, as it's being updated by another process.")));
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(kGeo), 1);

    // With fresh weather the call says no and logs nothing.
    UserDefaults::standard().set(OpenWeatherAPI::lastAPICallKey, Date::now().timeIntervalSince1970() - 60);
    const qsizetype freshStart = logText().size();
    // Freshness is looked at before the running update, so the "being updated by another process"
    // line is not logged here.
    EXPECT_FALSE(api.updateCurrentWeatherIfNecessarySilently());
    EXPECT_EQ(logText().size(), freshStart);
}

TEST_F(WeatherUpdate, FreshWeatherFoundAtTheStartEndsTheUpdate) {
    answerWell();
    // 900 seconds are a quarter of an hour, which the log prints as 0.25h.
    UserDefaults::standard().set(OpenWeatherAPI::lastAPICallKey, Date::now().timeIntervalSince1970() - 900);
    OpenWeatherAPI api(nullptr, noPositionSource());
    const qsizetype logStart = logText().size();
    // Called directly, because updateCurrentWeatherIfNecessarySilently() would return false first
    // and never reach the check inside.
    api.beginWeatherUpdate(true);
    // No event loop has run in between, so the update ended within the call itself.
    EXPECT_FALSE(api.isUpdatingWeather());
    EXPECT_TRUE(logText().mid(logStart).contains(QStringLiteral("Weather is already recent, last update was 0.25h ago")));
    QTest::qWait(20);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WeatherUpdate, ReadsTheIPLocationAnswer) {
    struct Case {
        const char* name;
        QByteArray json;
        const char* weatherQuery;  // nullptr: the location is refused and no weather is asked for
    };
    // The text is split at commas and empty pieces are dropped, so ",48.85,,2.35," leaves 48.85
    // and 2.35. Exactly two finite numbers must remain: "nan,1" has two pieces but is refused. The
    // answer itself must be an object with loc as text.
    const Case cases[] = {
        {"latitude, longitude", R"({"loc": "51.5074,-0.1278"})", "lat=51.5074&lon=-0.1278"},
        {"empty pieces dropped", R"({"loc": ",48.85,,2.35,"})", "lat=48.85&lon=2.35"},
        {"whole numbers keep .0", R"({"loc": "52,13"})", "lat=52.0&lon=13.0"},
        {"single number", R"({"loc": "51.5074"})", nullptr},
        {"three numbers", R"({"loc": "1,2,3"})", nullptr},
        {"not numbers", R"({"loc": "north,west"})", nullptr},
        {"not finite", R"({"loc": "nan,1"})", nullptr},
        {"loc not text", R"({"loc": [51.5, -0.1]})", nullptr},
        {"array answer", R"([{"loc": "51.5,-0.1"}])", nullptr},
    };
    server.setAnswer(kWeather, {200, kClearNight});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer(kGeo, {200, c.json});
        // A row that succeeds stores the call time, and the next row would then count as fresh and
        // send nothing.
        UserDefaults::standard().remove(OpenWeatherAPI::lastAPICallKey);
        // A new object for each row, so a location cached by the row before cannot satisfy or
        // spoil the checks.
        OpenWeatherAPI api(nullptr, noPositionSource());
        EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
        ASSERT_TRUE(waitForUpdateEnd(api));
        if (c.weatherQuery) {
            EXPECT_TRUE(api.cachedLocation().has_value());
            // Requests pile up over the rows, so only the last one belongs to this row.
            EXPECT_EQ(server.requests().last(),
                      kWeather + QStringLiteral("?") + QString::fromLatin1(c.weatherQuery) + QStringLiteral("&appid=") + kKey);
        } else {
            EXPECT_FALSE(api.cachedLocation().has_value());
            // If the location had been accepted, a weather request would follow and be the last
            // one.
            EXPECT_TRUE(server.requests().last().startsWith(kGeo));
        }
    }
}

TEST_F(WeatherUpdate, UsesTheLocationServiceWhenAllowed) {
    answerWell();
    UserDefaults::standard().set(OpenWeatherAPI::locationAccessKey, true);
    // Stays nullptr until the API calls the factory, which is how the test learns that positioning
    // has begun.
    FakePositionSource* source = nullptr;
    OpenWeatherAPI api(nullptr, [&](QObject* parent) { return source = new FakePositionSource(parent); });

    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    // The first update of a run reads the key from the keyring first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source != nullptr; }, 15000));
    EXPECT_TRUE(source->running);

    const qsizetype logStart = logText().size();
    // Together with the next fix this pins the limit: 300 metres is refused and 250 is accepted.
    source->deliver(40.7128, -74.006, 300);  // too coarse: ignored
    EXPECT_TRUE(logText().mid(logStart).contains(
        QStringLiteral("Location updated, waiting for higher accuracy location...")));
    EXPECT_FALSE(api.cachedLocation().has_value());
    EXPECT_TRUE(source->running);

    source->deliver(40.7128, -74.006, 250);
    // Checked right after deliver(), without running the event loop: the accepted fix stops the
    // source within the signal itself.
    EXPECT_FALSE(source->running);
    ASSERT_TRUE(waitForUpdateEnd(api));
    // There is no /geo request in the list, so the IP lookup was not used alongside the position
    // source.
    EXPECT_EQ(server.requests(), QList<QString>({QStringLiteral("/data/2.5/weather?lat=40.7128&lon=-74.006&appid=") + kKey}));
    EXPECT_EQ(api.currentWeatherID(), QStringLiteral("800n"));

    // A late fix after the update has ended sends nothing.
    source->deliver(1, 2, 10);
    QTest::qWait(20);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(WeatherUpdate, FallsBackToIPLocationWhenTheLocationServiceFails) {
    struct Case {
        const char* name;
        // What the source does once it has been created; doing nothing leaves the end to the
        // location timeout.
        std::function<void(FakePositionSource&)> act;
    };
    const Case cases[] = {
        {"source error", [](FakePositionSource& s) { s.fail(); }},
        {"no fix in time", [](FakePositionSource&) {}},
        {"only coarse fixes", [](FakePositionSource& s) { s.deliver(1, 2, 5000); }},
    };
    // The silent and the coarse rows end only when this timeout runs out, so it is made short. It
    // is static and serves all rows.
    OpenWeatherAPI::setLocationTimeout(200ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        answerWell();
        UserDefaults::standard().set(OpenWeatherAPI::locationAccessKey, true);
        // Declared inside the loop, so the wait below sees this row's source and not a pointer to
        // an earlier one.
        FakePositionSource* source = nullptr;
        OpenWeatherAPI api(nullptr, [&](QObject* parent) { return source = new FakePositionSource(parent); });
        const qsizetype geoBefore = server.requestCount(kGeo);
        const qsizetype logStart = logText().size();

        EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
        ASSERT_TRUE(QTest::qWaitFor([&] { return source != nullptr; }, 15000));
        // Can run only after the factory has made the source, hence the wait before it.
        c.act(*source);
        ASSERT_TRUE(waitForUpdateEnd(api));
        EXPECT_FALSE(source->running);
        // One lookup more than before, so the fallback runs exactly once, even when both coarse
        // fixes and the timeout occur.
        EXPECT_EQ(server.requestCount(kGeo), geoBefore + 1);
        EXPECT_TRUE(logText().mid(logStart).contains(QStringLiteral("Location Services updated failed")));
        EXPECT_EQ(api.currentWeatherID(), QStringLiteral("800n"));
    }
}

TEST_F(WeatherUpdate, UsesIPLocationWithoutPermissionOrPositionSource) {
    struct Case {
        const char* name;
        // Empty means that the setting is absent, which is a different state from a stored false.
        std::optional<bool> access;
        bool hasSource;
    };
    const Case cases[] = {
        {"not asked yet", std::nullopt, true},
        {"denied", false, true},
        {"allowed, no source", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        answerWell();
        // Written only when the row has a value, so that "not asked yet" leaves the setting out
        // altogether.
        if (c.access) UserDefaults::standard().set(OpenWeatherAPI::locationAccessKey, *c.access);
        int made = 0;
        OpenWeatherAPI api(nullptr, [&](QObject* parent) -> QGeoPositionInfoSource* {
            // Counts calls even when nullptr is returned, which separates "not asked" from "asked,
            // but nothing there".
            ++made;
            return c.hasSource ? new FakePositionSource(parent) : nullptr;
        });
        const qsizetype geoBefore = server.requestCount(kGeo);
        EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
        ASSERT_TRUE(waitForUpdateEnd(api));
        EXPECT_EQ(server.requestCount(kGeo), geoBefore + 1);
        // An empty optional compares unequal to true, so 1 is expected only in the "allowed, no
        // source" row.
        EXPECT_EQ(made, c.access == true ? 1 : 0);  // nothing asks the location service without permission
    }
}

// Counts the access signals through three states: not decided, then a normal against a silent
// update, and last with access granted.
TEST_F(WeatherUpdate, AsksForLocationAccessOnlyWhenNotGranted) {
    answerWell();
    OpenWeatherAPI api(nullptr, noPositionSource());
    EXPECT_TRUE(api.locationAccessNotDetermined());
    QSignalSpy asked(&api, &OpenWeatherAPI::locationAccessRequested);

    api.requestLocationAccessIfNeeded();
    EXPECT_EQ(asked.count(), 0);  // asked later, on the event loop
    EXPECT_TRUE(asked.wait(2000));
    EXPECT_TRUE(logText().contains(QStringLiteral("Requesting location access.")));

    // The non-silent update asks too; the silent one does not.
    EXPECT_TRUE(api.updateCurrentWeatherIfNecessary());
    ASSERT_TRUE(waitForUpdateEnd(api));
    EXPECT_EQ(asked.count(), 2);
    // The update before has just stored its call time, so without this the silent one would not
    // start and the check would prove nothing.
    UserDefaults::standard().remove(OpenWeatherAPI::lastAPICallKey);
    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    ASSERT_TRUE(waitForUpdateEnd(api));
    EXPECT_EQ(asked.count(), 2);

    api.setLocationAccessAllowed(true);
    EXPECT_TRUE(api.locationAccessAllowed());
    EXPECT_FALSE(api.locationAccessNotDetermined());
    api.requestLocationAccessIfNeeded();
    // A request would be signalled from the event loop, so the loop has to run before the count
    // can show that none was made.
    QTest::qWait(20);
    EXPECT_EQ(asked.count(), 2);
}

TEST(OpenWeatherAPICodes, MapsStoredCodesToEmojiAndDescription) {
    struct Case {
        const char* code;
        const char16_t* emoji;  // nullptr: none
        const char* description;
    };
    const Case cases[] = {
        {"800n", u"\U0001F319", "Clear"},
        {"800d", u"\u2600\uFE0F", "Clear"},
        {"211d", u"\u26A1\uFE0F", "Thunderstorms"},
        {"300n", u"\u2614\uFE0F", "Drizzle"},
        {"501d", u"\u2614\uFE0F", "Raining"},
        {"601n", u"\u2744\uFE0F", "Snowing"},
        {"741d", u"\u2601\uFE0F", "Atmosphere"},
        {"801d", u"\u26C5\uFE0F", "Partly Cloudy"},
        {"803d", u"\u26C5\uFE0F", "Partly Cloudy"},
        {"804n", u"\u2601\uFE0F", "Mostly Cloudy"},
        {"900d", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const QString code = QString::fromLatin1(c.code);
        // The optional type is spelled out because the two branches of the conditional need a
        // common type.
        EXPECT_EQ(OpenWeatherAPI::weatherEmoji(code),
                  c.emoji ? std::optional<QString>(QString::fromUtf16(c.emoji)) : std::nullopt);
        EXPECT_EQ(OpenWeatherAPI::weatherDescription(code),
                  c.description ? std::optional<QString>(QString::fromLatin1(c.description)) : std::nullopt);
    }
}

TEST(OpenWeatherAPIState, StartsWithNothingStored) {
    // This test does not use the fixture, so it has to clear the shared settings itself.
    UserDefaults::standard().removeAll();
    OpenWeatherAPI api(nullptr, noPositionSource());
    EXPECT_EQ(api.currentWeatherID(), std::nullopt);
    EXPECT_EQ(api.currentWeatherEmoji(), std::nullopt);
    EXPECT_EQ(api.currentWeather(), std::nullopt);
    EXPECT_EQ(api.lastWeatherUpdate(), 0);
    EXPECT_TRUE(api.shouldUpdateCurrentWeatherIfNecessary());
    EXPECT_FALSE(api.isUpdatingWeather());
    EXPECT_FALSE(api.cachedLocation().has_value());
    api.logWeatherData();
    // Each missing value has its own placeholder, so logging works before the first update.
    EXPECT_TRUE(logText().contains(QStringLiteral("Weather data: <no id>: <unknown> <no icon>")));
}

TEST(OpenWeatherAPIState, SharedInstanceLivesOnTheMainThread) {
    OpenWeatherAPI* fromWorker = nullptr;
    // A QObject belongs to the thread that creates it, so asking for the shared instance from a
    // worker could tie it to a thread that is about to end.
    QThread* worker = QThread::create([&] { fromWorker = &openWeatherAPI(); });
    worker->start();
    // The main thread is blocked here, so creating the instance must not depend on the main event
    // loop; otherwise the wait would fail after 5 seconds.
    ASSERT_TRUE(worker->wait(5000));
    // Only after the thread has finished, since Qt aborts when a running QThread is destroyed.
    delete worker;
    EXPECT_EQ(fromWorker, &openWeatherAPI());
    EXPECT_EQ(openWeatherAPI().thread(), QCoreApplication::instance()->thread());
}

// ---- The key and the token in the keyring

TEST(WeatherServiceKeyText, IsTrimmedAndRefusedWhenEmptyLongOrWithBlanksInside) {
    // Blanks at the ends are cut and blanks inside refuse the text. 256 characters pass and 257 do
    // not. The last two rows hold characters that cannot be seen on screen, a delete character and
    // a zero-width space, and these are refused rather than removed.
    const struct {
        QString typed;
        std::optional<QString> kept;
    } cases[] = {
        {QStringLiteral("  abc123\n"), QStringLiteral("abc123")},
        {QString(256, QLatin1Char('k')), QString(256, QLatin1Char('k'))},
        {QString(257, QLatin1Char('k')), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("abc def"), std::nullopt},
        {QStringLiteral("abc\tdef"), std::nullopt},
        {QStringLiteral("abc") + QChar(0x7f) + QStringLiteral("def"), std::nullopt},
        {QStringLiteral("abc") + QChar(0x200b) + QStringLiteral("def"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(WeatherServiceCredentials::validated(c.typed), c.kept) << c.typed.toStdString();
}

TEST_F(WeatherUpdate, ATypedKeyGoesToTheKeyringOnlyAndReachesTheService) {
    // configure() put working values into the settings file; without them the typed ones can come
    // only from the keyring.
    UserDefaults::standard().remove(OpenWeatherAPI::weatherAPIKeyKey);
    UserDefaults::standard().remove(OpenWeatherAPI::ipGeolocationTokenKey);
    const QString typedKey = QStringLiteral("typedKey0123456789");
    const QString typedToken = QStringLiteral("typedToken42");
    EXPECT_EQ(WeatherServiceCredentials::state(OpenWeatherAPI::weatherAPIKeyKey), WeatherServiceCredentials::State::notSet);
    ASSERT_TRUE(WeatherServiceCredentials::save(OpenWeatherAPI::weatherAPIKeyKey, typedKey));
    ASSERT_TRUE(WeatherServiceCredentials::save(OpenWeatherAPI::ipGeolocationTokenKey, typedToken));
    EXPECT_EQ(WeatherServiceCredentials::state(OpenWeatherAPI::weatherAPIKeyKey), WeatherServiceCredentials::State::set);
    // Asks the keyring directly, so a value that is merely held in memory would not pass.
    EXPECT_EQ(KeychainService::load(OpenWeatherAPI::weatherAPIKeyKey).text, typedKey);

    // Makes the update below read the keyring again instead of using what save() may have left in
    // memory.
    WeatherServiceCredentials::forget();
    answerWell();
    OpenWeatherAPI api(nullptr, noPositionSource());
    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    ASSERT_TRUE(waitForUpdateEnd(api));
    EXPECT_EQ(server.requests(),
              QList<QString>({QStringLiteral("/geo?token=") + typedToken,
                              QStringLiteral("/data/2.5/weather?lat=51.5074&lon=-0.1278&appid=") + typedKey}));
    // Settings may still be waiting in memory, so they are written out before the file is
    // searched.
    UserDefaults::standard().synchronize();
    const QByteArray file = testsupport::readFile(UserDefaults::standard().filePath());
    EXPECT_FALSE(file.contains(typedKey.toUtf8()));
    EXPECT_FALSE(file.contains(typedToken.toUtf8()));
    EXPECT_FALSE(logText().contains(typedKey));
    EXPECT_FALSE(logText().contains(typedToken));

    // After this the state goes back to notSet, the same as before anything was typed.
    ASSERT_TRUE(WeatherServiceCredentials::remove(OpenWeatherAPI::weatherAPIKeyKey));
    EXPECT_EQ(WeatherServiceCredentials::state(OpenWeatherAPI::weatherAPIKeyKey), WeatherServiceCredentials::State::notSet);
    EXPECT_EQ(WeatherServiceCredentials::weatherAPIKey(), QString());
}

TEST_F(WeatherUpdate, AKeyInTheSettingsFileMovesIntoTheKeyringAtTheFirstRead) {
    // The fixture left both values in the settings file, so this first read performs the move.
    WeatherServiceCredentials::load();
    EXPECT_EQ(KeychainService::load(OpenWeatherAPI::weatherAPIKeyKey).text, kKey);
    EXPECT_EQ(KeychainService::load(OpenWeatherAPI::ipGeolocationTokenKey).text, kToken);
    // Checked in the settings object here and in the bytes on disk below, as the two can differ
    // until synchronize() has run.
    EXPECT_FALSE(UserDefaults::standard().contains(OpenWeatherAPI::weatherAPIKeyKey));
    EXPECT_FALSE(UserDefaults::standard().contains(OpenWeatherAPI::ipGeolocationTokenKey));
    UserDefaults::standard().synchronize();
    EXPECT_FALSE(testsupport::readFile(UserDefaults::standard().filePath()).contains(kKey.toUtf8()));
    // The key is still served after its entry in the file is gone.
    EXPECT_EQ(WeatherServiceCredentials::weatherAPIKey(), kKey);
    EXPECT_TRUE(logText().contains(QStringLiteral("Weather service credential \"openWeatherAPIKey\" moved from the "
                                                  "settings file into the keyring")));
    // The log line about the move names the setting but must not show its value.
    EXPECT_FALSE(logText().contains(kKey));
}

// The session bus is broken before anything reached the keyring (one process per test).
class WeatherKeyringDown : public WeatherUpdate {
protected:
    // The bus address is replaced before the base SetUp() runs, because configure() already calls
    // the keyring there. The new address points to a socket in a new temporary directory that
    // nothing has created, so connecting fails.
    void SetUp() override {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
        WeatherUpdate::SetUp();
    }
    // The environment belongs to the process, so the saved address is put back after the test.
    void TearDown() override { qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus); }
    QByteArray savedBus;
};

TEST_F(WeatherKeyringDown, TheFilesKeyServesAndATypedOneIsRefused) {
    answerWell();
    OpenWeatherAPI api(nullptr, noPositionSource());
    EXPECT_TRUE(api.updateCurrentWeatherIfNecessarySilently());
    ASSERT_TRUE(waitForUpdateEnd(api));
    EXPECT_EQ(api.currentWeatherID(), QStringLiteral("800n"));
    // The copy in the file goes away only once the keyring has taken the value; with the keyring
    // down it is the one copy left and has to stay.
    EXPECT_EQ(UserDefaults::standard().stringValue(OpenWeatherAPI::weatherAPIKeyKey), kKey) << "kept while not moved";
    EXPECT_TRUE(logText().contains(QStringLiteral("Weather service credential \"openWeatherAPIKey\": the keyring did "
                                                  "not answer")));
    EXPECT_FALSE(logText().contains(kKey));

    // A typed key is refused rather than written to the settings file, and the next line checks
    // that the old key was not overwritten.
    EXPECT_FALSE(WeatherServiceCredentials::save(OpenWeatherAPI::weatherAPIKeyKey, QStringLiteral("typed")));
    EXPECT_EQ(UserDefaults::standard().stringValue(OpenWeatherAPI::weatherAPIKeyKey), kKey);
    // The token is still in the file, and that is enough for "set" without any answer from the
    // keyring.
    EXPECT_EQ(WeatherServiceCredentials::state(OpenWeatherAPI::ipGeolocationTokenKey),
              WeatherServiceCredentials::State::set);
    UserDefaults::standard().remove(OpenWeatherAPI::ipGeolocationTokenKey);
    // With the file entry gone only the keyring could tell, so the state is keyringUnavailable and
    // not notSet, which would claim that no token exists.
    EXPECT_EQ(WeatherServiceCredentials::state(OpenWeatherAPI::ipGeolocationTokenKey),
              WeatherServiceCredentials::State::keyringUnavailable);
}

}  // namespace
