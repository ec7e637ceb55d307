#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Keeps the file viewers off the network: every request over http, https,
// ws, wss or ftp is blocked, whatever asked for it. Local files and the
// browser's own schemes (the PDF viewer) pass.
class FileViewerRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool isNetworkScheme(const QString& scheme);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
