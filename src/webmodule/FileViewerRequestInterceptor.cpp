/*
 * Blocks a request when its scheme, compared in lower case, is one of five network schemes; a
 * request with another scheme is left as it came.
 */
#include "webmodule/FileViewerRequestInterceptor.h"

bool FileViewerRequestInterceptor::isNetworkScheme(const QString& scheme) {
    static const QStringList kBlocked{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                      QStringLiteral("wss"), QStringLiteral("ftp")};
    return kBlocked.contains(scheme.toLower());
}

void FileViewerRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (isNetworkScheme(info.requestUrl().scheme())) info.block(true);
}
