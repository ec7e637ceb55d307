/*
 * Holds a page to one address by comparing each navigation it is asked about with the stored one,
 * and builds the profile the pages share. That profile cancels downloads and tells the page each
 * came from.
 */
#include "webmodule/FileViewerWebPage.h"

#include "core/Log.h"
#include "webmodule/FileViewerRequestInterceptor.h"
#include "platform/SharedGraphicsContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

FileViewerWebPage::FileViewerWebPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {}

// The fragment is dropped here and again on comparison, so an address ending in #page=2 matches
// the same file without it.
void FileViewerWebPage::setAllowedUrl(const QUrl& url) { m_allowedUrl = url.adjusted(QUrl::RemoveFragment); }

bool FileViewerWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    Q_UNUSED(type);
    Q_UNUSED(isMainFrame);
    // An empty admitted address admits nothing, not even an empty address that would equal it.
    if (!m_allowedUrl.isEmpty() && url.adjusted(QUrl::RemoveFragment) == m_allowedUrl) return true;
    // The address stays out of the log: it may come from the attachment.
    print(QStringLiteral("FileWV: navigation refused."));
    return false;
}

QWebEnginePage* FileViewerWebPage::createWindow(WebWindowType type) {
    Q_UNUSED(type);
    return nullptr;
}

QWebEngineProfile* FileViewerWebPage::sharedProfile() {
    // The application owns the profile, so this pointer turns null when it is deleted.
    static QPointer<QWebEngineProfile> profile;
    if (profile) return profile;
    SharedGraphicsContext::makeReadyForWebEngine();
    // No storage name: off the record, nothing of it is written to disk.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new FileViewerRequestInterceptor(profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) {
                         download->cancel();
                         // The cast gives null for a missing page or one of another type; the
                         // download is cancelled all the same.
                         if (auto* page = qobject_cast<FileViewerWebPage*>(download->page())) emit page->downloadRefused();
                     });
    return profile;
}
