/*
 * Checks the decisions made by Functions and DeviceNetwork, mostly as tables of inputs and
 * expected answers. The release check runs against a local lookup server: the fixture sets the
 * installed version and the application's name, the server's address goes into UserDefaults, and
 * result, request line and log are compared afterwards. Other tests cover the iCloud warning, the
 * conversion of legacy defaults, the recognition of development builds and the network state.
 * Defaults, application version, log and storage callback are shared by the whole process, so each
 * case must set what it depends on before calling.
 */
#include "core/DeviceNetwork.h"
#include "support/LogMessages.h"
#include "support/LookupServer.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>

using testsupport::readFile;

namespace {

// The diagnostics log as lines without their "[date] ~ " prefix.
using testsupport::logMessages;

// Version and desktop file name are process-wide and one test below overwrites the version, so
// both are set anew before each test.
class ReleaseCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
        QGuiApplication::setDesktopFileName(QStringLiteral("org.example.penmoor"));
    }
    // The check takes no address argument and reads it from the defaults, so this has to run
    // before the check starts.
    void useServer(const LookupServer& server) {
        UserDefaults::standard().set(Functions::releaseLookupBaseURLKey, server.baseURL());
    }
};

// An empty expectation stands for "no usable answer", which is different from a result saying that
// the versions differ.
struct LookupCase {
    const char* name;
    int status;
    QByteArray body;
    std::optional<Functions::ReleaseCheckResult> expected;
};

TEST_F(ReleaseCheckTest, ReadsTheStoreVersionOrGivesNone) {
    // Versions are compared as texts: "2.0" against "2.0.0" is not up to date. Only the first list
    // element counts, so 2.1 is reported although 9 follows, and a first element without a version
    // gives no result even if the second has one.
    const LookupCase cases[] = {
        {"equal texts", 200, R"({"resultCount":1,"results":[{"version":"2.0"}]})",
         Functions::ReleaseCheckResult{true, "2.0", "2.0"}},
        {"no numeric comparison", 200, R"({"results":[{"version":"2.0.0"}]})",
         Functions::ReleaseCheckResult{false, "2.0", "2.0.0"}},
        {"newer release", 200, R"({"results":[{"version":"2.1"},{"version":"9"}]})",
         Functions::ReleaseCheckResult{false, "2.0", "2.1"}},
        {"empty results", 200, R"({"results":[]})", std::nullopt},
        {"results not a list", 200, R"({"results":{"version":"2.0"}})", std::nullopt},
        {"first element without version", 200, R"({"results":[{"name":"x"},{"version":"2.0"}]})", std::nullopt},
        {"version not a text", 200, R"({"results":[{"version":2.0}]})", std::nullopt},
        {"top level not an object", 200, R"([{"version":"2.0"}])", std::nullopt},
        {"not JSON", 200, "<html>busy</html>", std::nullopt},
        {"server error", 500, R"({"results":[{"version":"2.0"}]})", std::nullopt},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        LookupServer server(c.status, c.body);
        // Each case has its own server, so the stored address must be replaced before every check.
        useServer(server);
        const qsizetype before = logMessages().size();

        EXPECT_EQ(Functions::runAppStoreReleaseCheck(), c.expected);

        // The desktop file name set by the fixture is what arrives as bundleId.
        EXPECT_EQ(server.requestLine(), "GET /lookup?bundleId=org.example.penmoor HTTP/1.1");
        QStringList expectedLog{QStringLiteral("Performing App Store release check")};
        // The result line is logged only when there is a result. For the newer release it reads:
        // Check result: (false, "2.0", "2.1").
        if (c.expected) {
            expectedLog << QStringLiteral("Check result: (%1, \"%2\", \"%3\")")
                               .arg(c.expected->upToDate ? "true" : "false", c.expected->installedVersion,
                                    c.expected->storeVersion);
        }
        // The closing line is expected after failed lookups too, so the log shows that the check
        // came to an end.
        expectedLog << QStringLiteral("Ended check.");
        EXPECT_EQ(logMessages().mid(before), expectedLog);
    }
}

TEST_F(ReleaseCheckTest, GivesUpAfterTheTimeOut) {
    // The server leaves the request unanswered, so nothing but the time limit can end the call.
    LookupServer server(200, {}, /*answer=*/false);
    useServer(server);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Functions::runAppStoreReleaseCheck(300), std::nullopt);
    // The bound is far above the limit of 300 so that a slow machine does not fail the test, yet
    // it still shows that the wait ends.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(logMessages().last(), QStringLiteral("Ended check."));
}

TEST_F(ReleaseCheckTest, WithoutAddressOrBundleInformationGivesNone) {
    struct Case {
        const char* name;
        std::optional<QString> baseURL;
        QString version;
    } const cases[] = {
        {"no address setting", std::nullopt, "2.0"},
        {"address not a URL", "::not a url::", "2.0"},
        {"address of another scheme", "file:///etc", "2.0"},
        {"no installed version", "http://127.0.0.1:9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting outlives a case, so a case without an address has to remove the key rather
        // than merely leave it unset.
        if (c.baseURL)
            UserDefaults::standard().set(Functions::releaseLookupBaseURLKey, *c.baseURL);
        else
            UserDefaults::standard().remove(Functions::releaseLookupBaseURLKey);
        // Replaces the fixture's version. The last case has a well-formed address, which leaves
        // the empty version as its reason for giving no result.
        QCoreApplication::setApplicationVersion(c.version);
        const qsizetype before = logMessages().size();
        EXPECT_EQ(Functions::runAppStoreReleaseCheck(), std::nullopt);
        // Both lines appear even though no lookup yields anything, and no result line stands
        // between them.
        EXPECT_EQ(logMessages().mid(before),
                  (QStringList{"Performing App Store release check", "Ended check."}));
    }
}

TEST_F(ReleaseCheckTest, AsynchronousCheckCallsBackOnceOnTheMainThread) {
    LookupServer server(200, R"({"results":[{"version":"2.0"}]})");
    useServer(server);
    // The callback writes to these locals by reference, so the test has to stay in this function
    // until it has been called.
    int calls = 0;
    bool onMainThread = false;
    std::optional<Functions::ReleaseCheckResult> result;
    QEventLoop loop;
    Functions::performAppStoreReleaseCheck([&](std::optional<Functions::ReleaseCheckResult> r) {
        ++calls;
        onMainThread = QThread::currentThread() == qApp->thread();
        result = r;
        loop.quit();
    });
    // Ends the loop if the callback does not come, so that a failure shows as a wrong count
    // instead of a hanging test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Delivers events still queued after the loop has quit, so a second callback would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(result, (Functions::ReleaseCheckResult{true, "2.0", "2.0"}));
}

TEST(ICloudWarningTest, WarnsOnlyWhenTheCloudDiaryIsWantedButLocalStorageIsInUse) {
    // A warning needs three things together: a sign of earlier cloud use (the legacy DeviceID or
    // lastUsedICloud true), the cloud still wanted, and a registered callback reporting local
    // storage. The second row warns without a DeviceID because lastUsedICloud is true; the last
    // has every sign but no callback, so it stays silent.
    struct Case {
        bool deviceID;
        std::optional<bool> lastUsedICloud;
        std::optional<bool> useICloud;  // none: the default (true)
        std::optional<bool> usesCloud;  // none: the entry store has not registered
        bool expected;
    } const cases[] = {
        {true, std::nullopt, std::nullopt, false, true},
        {false, true, true, false, true},
        {false, false, true, false, false},
        {false, std::nullopt, std::nullopt, false, false},
        {true, true, false, false, false},
        {true, true, true, true, false},
        {true, true, true, std::nullopt, false},
    };
    UserDefaults& defaults = UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deviceID << " " << c.lastUsedICloud.value_or(-1) << " "
                                          << c.useICloud.value_or(-1) << " " << c.usesCloud.value_or(-1));
        // An unset optional means "key absent", which holds only if the previous case's values are
        // cleared first.
        defaults.removeAll();
        if (c.deviceID) defaults.set("DeviceID", QStringLiteral("0F3A"));
        if (c.lastUsedICloud) SettingsV3::set(SettingsV3::Key::lastUsedICloud, *c.lastUsedICloud);
        if (c.useICloud) SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, *c.useICloud);
        // The value is captured by copy because the registered callback outlives this iteration.
        // An empty function takes the registration back.
        if (c.usesCloud)
            Functions::setCurrentDefaultUsesCloudStorage([v = *c.usesCloud] { return v; });
        else
            Functions::setCurrentDefaultUsesCloudStorage({});
        EXPECT_EQ(Functions::shouldWarnICloudDataLoadFailure(), c.expected);
    }
}

TEST(LegacyDefaultsTest, DeviceIDMeansTheCloudWasUsedAndBothLegacyKeysGo) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("DeviceID", QStringLiteral("0F3A"));
    defaults.set("LocalDeviceID", QStringLiteral("77"));
    defaults.set("useICloudIfPossible", false);
    defaults.set("Theme", QStringLiteral("Sky Blue"));

    Functions::convertLegacyDefaults();
    EXPECT_EQ(defaults.boolValue("lastUsedICloud"), true);
    EXPECT_FALSE(defaults.contains("DeviceID"));
    EXPECT_FALSE(defaults.contains("LocalDeviceID"));
    // The old theme is converted along.
    EXPECT_FALSE(defaults.contains("Theme"));
    // The legacy theme name "Sky Blue" ends up as the colour blue of the light theme.
    EXPECT_EQ(ThemesV3::getLightTheme().color, ThemesV3::TColor(ThemesV3::TColor::blue));

    // Once converted, a rerun changes no setting (a user's later choice stays).
    SettingsV3::set(SettingsV3::Key::lastUsedICloud, false);
    // The snapshot is taken after the user's change. With DeviceID already removed, a second run
    // has no reason to turn lastUsedICloud on again.
    const QVariantMap before = defaults.dictionaryRepresentation();
    Functions::convertLegacyDefaults();
    EXPECT_EQ(defaults.dictionaryRepresentation(), before);
}

TEST(LegacyDefaultsTest, WithoutDeviceIDTheCloudFlagIsNotSet) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("LocalDeviceID", QStringLiteral("77"));
    // The number is ignored as a marker but still removed, so cleaning up does not depend on the
    // value's type.
    defaults.set("DeviceID", 12);  // not a text: not the legacy cloud marker
    Functions::convertLegacyDefaults();
    // The flag must be absent, not stored as false; the conversion records nothing it has no
    // evidence for.
    EXPECT_FALSE(defaults.contains("lastUsedICloud"));
    EXPECT_FALSE(defaults.contains("LocalDeviceID"));
    EXPECT_FALSE(defaults.contains("DeviceID"));
}

TEST(DevelopmentBuildTest, BuildTreeOrPreReleaseVersion) {
    const QString buildTree = testsupport::makeTempDir("build");
    testsupport::writeFile(buildTree + "/CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Release\n");
    QDir().mkpath(buildTree + "/src");
    const QString installed = testsupport::makeTempDir("usr") + "/bin";
    QDir().mkpath(installed);
    // Either sign is enough: a suffix such as "-beta2", "~rc1" or "-dev", or a CMakeCache.txt in
    // the directory or its parent. That is why buildTree/src counts with the plain version 1.4.2,
    // while an empty version or an empty directory proves nothing.
    struct Case {
        QString directory;
        QString version;
        bool expected;
    } const cases[] = {
        {installed, "1.4.2", false},
        {installed, "", false},
        {"", "1.0", false},
        {installed, "1.5-beta2", true},
        {installed, "2.0~rc1", true},
        {installed, "2.0.0-dev", true},
        {buildTree, "1.4.2", true},
        {buildTree + "/src", "1.4.2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.directory + " " + c.version).toStdString());
        EXPECT_EQ(Functions::isDevelopmentOrBetaBuild(c.directory, c.version), c.expected);
    }
}

TEST(DeviceNetworkTest, ReachabilityAndMediumGiveTheTwoAnswers) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    // Online and Site count as connected, Local does not. Cellular needs both a connection and the
    // medium, so Local with a cellular medium is false twice.
    struct Case {
        R reachability;
        M medium;
        bool connected;
        bool cellular;
    } const cases[] = {
        {R::Online, M::Ethernet, true, false},
        {R::Site, M::WiFi, true, false},
        {R::Online, M::Cellular, true, true},
        {R::Local, M::Cellular, false, false},
        {R::Disconnected, M::Cellular, false, false},
        {R::Unknown, M::Unknown, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceNetwork::isConnected(c.reachability), c.connected);
        EXPECT_EQ(DeviceNetwork::isCellular(c.reachability, c.medium), c.cellular);
    }
}

// While it waits, the main thread goes on processing events instead of blocking on the future, so
// work that the worker's question triggers there can run.
TEST(DeviceNetworkTest, AnswersFromAWorkerThreadAsOnTheMainThread) {
    // Asked first from a worker: the main thread starts following the system meanwhile.
    QFuture<bool> worker = QtConcurrent::run([] { return DeviceNetwork::isConnectedToNetwork(); });
    while (!worker.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The machine running the test may be online or offline, so the two threads' answers are
    // compared with each other, not with a fixed value.
    EXPECT_EQ(worker.result(), DeviceNetwork::isConnectedToNetwork());
    // Without a connection the cellular answer has to be false; with one it depends on the machine
    // and is left unchecked.
    if (!DeviceNetwork::isConnectedToNetwork()) {
        EXPECT_FALSE(DeviceNetwork::isConnectedViaCellular());
    }
}

}  // namespace
