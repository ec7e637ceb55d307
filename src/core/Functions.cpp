/*
 * Runs the release check, decides on the cloud warning, converts old settings and recognises
 * development builds. The check passes from lookupURL to fetch to storeVersionIn, and a step that
 * yields none ends it with none; performAppStoreReleaseCheck puts it on a pool thread and carries
 * the result back to the main thread. The cloud warning depends on a provider kept in a shared
 * hook under a mutex, which has to be registered before shouldWarnICloudDataLoadFailure can return
 * true.
 */
#include "core/Functions.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QUrlQuery>

const QString Functions::releaseLookupBaseURLKey = QStringLiteral("releaseLookupBaseURL");

namespace {

const QString kDeviceID = QStringLiteral("DeviceID");
const QString kLocalDeviceID = QStringLiteral("LocalDeviceID");

struct Hooks {
    QMutex mutex;
    std::function<bool()> currentDefaultUsesCloudStorage;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

std::optional<QUrl> lookupURL(const QString& bundleIdentifier) {
    const std::optional<QString> base = UserDefaults::standard().stringValue(Functions::releaseLookupBaseURLKey);
    if (!base || base->trimmed().isEmpty()) return std::nullopt;
    QUrl url(base->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return std::nullopt;
    // Keeps the path of the base and replaces its query: /api/ is cut to /api and becomes
    // /api/lookup with bundleId as the query.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path + QStringLiteral("/lookup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("bundleId"), bundleIdentifier);
    url.setQuery(query);
    return url;
}

// Blocks the calling thread in a local event loop, so it also works on a pool thread that runs
// none of its own. The manager is made here because it must be used on the thread it belongs to. A
// stalled transfer is aborted after the timeout, which still emits finished but leaves an error,
// so the result is none.
std::optional<QByteArray> fetch(const QUrl& url, int timeoutMs) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Had the reply already finished, quit would have come before exec and the loop would never
    // end.
    if (!reply->isFinished()) loop.exec();
    std::optional<QByteArray> body;
    if (reply->error() == QNetworkReply::NoError) body = reply->readAll();
    delete reply;
    return body;
}

// Takes the version of the first entry in results and ignores the others; a missing or wrongly
// typed value at any level gives none.
std::optional<QString> storeVersionIn(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue results = document.object().value(QStringLiteral("results"));
    if (!results.isArray() || results.toArray().isEmpty()) return std::nullopt;
    const QJsonValue first = results.toArray().first();
    if (!first.isObject()) return std::nullopt;
    const QJsonValue version = first.toObject().value(QStringLiteral("version"));
    if (!version.isString()) return std::nullopt;
    return version.toString();
}

std::optional<Functions::ReleaseCheckResult> releaseCheck(int timeoutMs) {
    const QString installedVersion = QCoreApplication::applicationVersion();
    const QString bundleIdentifier = QGuiApplication::desktopFileName();
    if (installedVersion.isEmpty() || bundleIdentifier.isEmpty()) return std::nullopt;
    const std::optional<QUrl> url = lookupURL(bundleIdentifier);
    if (!url) return std::nullopt;
    const std::optional<QByteArray> body = fetch(*url, timeoutMs);
    if (!body) return std::nullopt;
    const std::optional<QString> storeVersion = storeVersionIn(*body);
    if (!storeVersion) return std::nullopt;
    // Compares text, not version order: an installed 1.3 against a listed 1.2 is not up to date,
    // nor is 1.2 against 1.2.0.
    return Functions::ReleaseCheckResult{*storeVersion == installedVersion, installedVersion, *storeVersion};
}

QString describe(const Functions::ReleaseCheckResult& r) {
    // A single arg call fills the three places in one pass, so a %2 inside a version from the
    // server is not replaced.
    return QStringLiteral("(%1, \"%2\", \"%3\")")
        .arg(r.upToDate ? QStringLiteral("true") : QStringLiteral("false"), r.installedVersion, r.storeVersion);
}

}  // namespace

void Functions::performAppStoreReleaseCheck(ReleaseCheckCompletion completion) {
    QThreadPool::globalInstance()->start([completion = std::move(completion)] {
        const std::optional<ReleaseCheckResult> result = runAppStoreReleaseCheck();
        // Queued on qApp, so the completion runs only once the main thread's event loop gets to
        // it.
        QMetaObject::invokeMethod(
            qApp, [completion, result] { if (completion) completion(result); }, Qt::QueuedConnection);
    });
}

std::optional<Functions::ReleaseCheckResult> Functions::runAppStoreReleaseCheck(int timeoutMs) {
    print(QStringLiteral("Performing App Store release check"));
    const std::optional<ReleaseCheckResult> result = releaseCheck(timeoutMs);
    if (result) print(QStringLiteral("Check result: ") + describe(*result));
    print(QStringLiteral("Ended check."));
    return result;
}

bool Functions::shouldWarnICloudDataLoadFailure() {
    // The device ID shows cloud use until convertLegacyDefaults removes it; from then on the flag
    // set there does.
    const bool wasInCloud = UserDefaults::standard().stringValue(kDeviceID).has_value() ||
                            SettingsV3::boolValue(SettingsV3::Key::lastUsedICloud);
    if (!wasInCloud || !SettingsV3::boolValue(SettingsV3::Key::useiCloudIfPossible)) return false;
    std::function<bool()> usesCloud;
    {
        QMutexLocker lock(&hooks().mutex);
        // Copied so that the provider runs without the lock: one that called
        // setCurrentDefaultUsesCloudStorage would otherwise wait for itself.
        usesCloud = hooks().currentDefaultUsesCloudStorage;
    }
    return usesCloud && !usesCloud();
}

void Functions::setCurrentDefaultUsesCloudStorage(std::function<bool()> provider) {
    QMutexLocker lock(&hooks().mutex);
    hooks().currentDefaultUsesCloudStorage = std::move(provider);
}

void Functions::convertLegacyDefaults() {
    UserDefaults& defaults = UserDefaults::standard();
    // Has to come before the removal, which destroys the sign the flag is derived from. A second
    // run finds no device ID and leaves the flag alone.
    if (defaults.stringValue(kDeviceID)) SettingsV3::set(SettingsV3::Key::lastUsedICloud, true);
    defaults.remove(kDeviceID);
    defaults.remove(kLocalDeviceID);
    ThemesV3::legacyThemeAutoconvert();
}

bool Functions::isDevelopmentOrBetaBuild() {
    return isDevelopmentOrBetaBuild(QCoreApplication::applicationDirPath(), QCoreApplication::applicationVersion());
}

bool Functions::isDevelopmentOrBetaBuild(const QString& executableDirectory, const QString& version) {
    static const QRegularExpression preRelease(QStringLiteral("(alpha|beta|rc|dev|pre|snapshot)"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (preRelease.match(version).hasMatch()) return true;
    // An empty path would make QDir look in the current directory.
    if (executableDirectory.isEmpty()) return false;
    // CMake keeps its cache at the top of a build tree; executables sit in it or a level or two below.
    QDir dir(executableDirectory);
    // Looks in the folder and two above it: for build/src/app it tries app, src and build. At the
    // root cdUp fails, which ends the search early.
    for (int level = 0; level < 3; ++level) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt")))) return true;
        if (!dir.cdUp()) break;
    }
    return false;
}
