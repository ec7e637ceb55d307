/*
 * Fetches a URL and hands the parsed JSON to a completion. requestJSON() queues the work onto the
 * application's thread, start() sends the GET request with a deadline, and finish() sorts out how
 * it ended. The completion gets the value and true, or a null value and false; the reason for a
 * failure goes only to the log.
 */
#include "entrystore/JSONrequestor.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>

namespace {

// Atomic because the timeout may be set on one thread while the application's thread reads it.
std::atomic<qint64> g_timeoutMs{20000};

QNetworkAccessManager* networkAccessManager() {
    // Lives on the main thread with the application; requests are only started there.
    static QPointer<QNetworkAccessManager> manager;
    // The application object deletes the manager as its child and the QPointer then turns null, so
    // a later application object gets a new manager.
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// A Qt error text may quote the whole URL; keep its query (API keys, tokens) out of the log.
QString withoutSecrets(QString message, const QUrl& url) {
    const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
    // The error text may hold the URL in different spellings, so each is replaced by the form
    // without query and user information.
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()}) {
        if (!form.isEmpty()) message.replace(form, bare);
    }
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // Catches values quoted outside the full URL: with the query "key=abc", a remaining "abc"
        // becomes "<hidden>". An empty value is skipped because it would match at every position.
        if (!value.isEmpty()) message.replace(value, QStringLiteral("<hidden>"));
    }
    return message;
}

void finish(QNetworkReply* reply, bool timedOut, const JSONrequestor::Completion& completion) {
    const QUrl url = reply->request().url();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;

    // The order of these tests matters. abort() also leaves an error on the reply, so the timeout
    // comes first. Qt reports a status such as 404 as an error too, so the status is tested before
    // error() to log its number. Status 0 means that no HTTP answer came.
    if (timedOut) {
        writeLog(QStringLiteral("No response error: the request timed out."));
        completion(QJsonValue(), false);
        return;
    }
    if (status != 0 && (status < 200 || status > 299)) {
        writeLog(QStringLiteral("Bad response status: ") + QString::number(status));
        completion(QJsonValue(), false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        writeLog(QStringLiteral("No response error: ") + withoutSecrets(reply->errorString(), url));
        completion(QJsonValue(), false);
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        writeLog(QStringLiteral("Not JSON response."));
        completion(QJsonValue(), false);
        return;
    }
    writeLog(QStringLiteral("JSON response acquired."));
    completion(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), true);
}

void start(const QUrl& url, const JSONrequestor::Completion& completion) {
    writeLog(QStringLiteral("requesting JSON from server."));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = networkAccessManager()->get(request);

    auto timedOut = std::make_shared<bool>(false);
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // abort() emits finished() before it returns, so the flag has to be set by then.
        reply->abort();
    });
    // Nothing restarts the timer, so the limit covers the whole exchange, with redirects and body,
    // and not just a silent stretch. As a child of the reply, the timer goes away with it.
    deadline->start(JSONrequestor::timeout());

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timedOut, completion] {
        // The reply is still emitting its signal here, so it is deleted later from the event loop,
        // and finish() can still read from it.
        reply->deleteLater();
        finish(reply, *timedOut, completion);
    });
}

}  // namespace

void JSONrequestor::requestJSON(const QUrl& url, Completion completion) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        writeLog(QStringLiteral("No response error: no event loop to run the request."));
        return;
    }
    // Always asynchronous, and on the main thread where the network manager lives.
    QMetaObject::invokeMethod(
        app, [url, completion = std::move(completion)] { start(url, completion); }, Qt::QueuedConnection);
}

std::chrono::milliseconds JSONrequestor::timeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

void JSONrequestor::setTimeout(std::chrono::milliseconds timeout) { g_timeoutMs.store(timeout.count()); }
