/*
 * Opens web addresses through the desktop, checking each one before the opener is called, so an
 * opener set for tests sees only addresses that passed.
 */
#include "platform/WebLinks.h"

#include <QDesktopServices>

namespace WebLinks {

namespace {

std::function<bool(const QUrl&)>& testOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

}  // namespace

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A host is needed too: "https:page" has the right scheme but no host, so it is refused.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool open(const QUrl& url) {
    if (!isWebAddress(url)) return false;
    if (testOpener()) return testOpener()(url);
    return QDesktopServices::openUrl(url);
}

void setOpenerForTesting(std::function<bool(const QUrl&)> opener) {
    testOpener() = std::move(opener);
}

}  // namespace WebLinks
