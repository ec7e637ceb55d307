/*
 * Lets a request through when its scheme, in lower case, is file or data, and otherwise blocks it;
 * only the blocked ones leave a line in the log.
 */
#include "webmodule/PDFRenderingRequestInterceptor.h"

#include "core/Log.h"

bool PDFRenderingRequestInterceptor::isAdmitted(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String("data");
}

void PDFRenderingRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (isAdmitted(info.requestUrl())) return;
    info.block(true);
    print(QStringLiteral("PDF rendering: a request over \"") + info.requestUrl().scheme() +
          QStringLiteral("\" was blocked."));
}
