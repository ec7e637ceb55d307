#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Keeps PDF rendering to local content: only file and data addresses load;
// every other request is blocked and logged by its scheme (the address may
// come from an entry's words).
class PDFRenderingRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    static bool isAdmitted(const QUrl& url);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
