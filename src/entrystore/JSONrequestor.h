#pragma once

#include <QJsonValue>
#include <QUrl>

#include <chrono>
#include <functional>

// Fetches one JSON document over HTTP(S). Every request ends, with an answer,
// an error or its time-out, and its completion is called exactly once on the
// main thread: with the parsed document (an object or an array) and true for a
// 2xx answer holding JSON, with an undefined value and false otherwise.
//
// Log lines never hold the request's query, which may carry an API key.
class JSONrequestor {
public:
    using Completion = std::function<void(const QJsonValue& json, bool succeeded)>;

    // May be called from any thread; the request runs on the main thread.
    static void requestJSON(const QUrl& url, Completion completion);

    // How long a request may take in all before it is given up (default 20 s).
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);
};
