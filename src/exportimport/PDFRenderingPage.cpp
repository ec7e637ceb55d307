/*
 * Confines a web page to one approved address so it can be printed. newProfile supplies a profile
 * that filters requests and cancels downloads, the constructor fixes the page's settings, and
 * navigations are then compared with the address last given to setAllowedUrl. That address has to
 * be set before a load starts, because an empty one refuses everything.
 */
#include "exportimport/PDFRenderingPage.h"

#include "core/Log.h"
#include "exportimport/PDFRenderingRequestInterceptor.h"
#include "platform/SharedGraphicsContext.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

PDFRenderingPage::PDFRenderingPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QWebEngineSettings* s = settings();
    // Rules the page's own scripts only; the image check runs in the application's world.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // A local working file may use other local files, while the setting above keeps it from remote
    // addresses.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    setBackgroundColor(Qt::white);
}

QWebEngineProfile* PDFRenderingPage::newProfile() {
    SharedGraphicsContext::makeReadyForWebEngine();
    // No storage name: off the record.
    auto* profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(new PDFRenderingRequestInterceptor(profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        download->cancel();
        print(QStringLiteral("PDF rendering: a download was refused."));
    });
    // The profile has no parent, so the caller owns it and must delete it only after the page that
    // uses it.
    return profile;
}

void PDFRenderingPage::setAllowedUrl(const QUrl& url) { m_allowedUrl = url.adjusted(QUrl::RemoveFragment); }

bool PDFRenderingPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    Q_UNUSED(type);
    if (isMainFrame && !m_allowedUrl.isEmpty() && url.adjusted(QUrl::RemoveFragment) == m_allowedUrl) return true;
    print(QStringLiteral("PDF rendering: navigation refused."));
    return false;
}

QWebEnginePage* PDFRenderingPage::createWindow(WebWindowType type) {
    Q_UNUSED(type);
    return nullptr;
}
