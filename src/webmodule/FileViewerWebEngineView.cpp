/*
 * Drives one web page inside one web view for a file viewer. showFile sets the page's rights and
 * its one admitted address before loading, and stopShowing withdraws that address. How a load
 * ended comes back through loadEnded, and a refused download is passed on as the base class's
 * signal.
 */
#include "webmodule/FileViewerWebEngineView.h"

#include "webmodule/FileViewerWebPage.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>

// The view is a child of the given parent, which may delete it first; the page has no parent and
// belongs to this object.
FileViewerWebEngineView::FileViewerWebEngineView(QWidget* parent)
    : FileViewerWebView(parent), m_view(new QWebEngineView(parent)), m_page(new FileViewerWebPage) {
    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // The signal also fires when a load starts. A stopped load passes this test and is
        // reported as unsuccessful, like a failed one.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
        emit loadEnded(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus, info.errorString());
    });
    connect(m_page, &FileViewerWebPage::downloadRefused, this, &FileViewerWebView::downloadRefused);
}

FileViewerWebEngineView::~FileViewerWebEngineView() {
    // The page goes before its view, as the web engine expects.
    if (m_view) m_view->setPage(nullptr);
    delete m_page;
    delete m_view.data();
}

QWidget* FileViewerWebEngineView::view() const { return m_view; }

void FileViewerWebEngineView::showFile(const QUrl& url, bool imagePage) {
    QWebEngineSettings* settings = m_page->settings();
    // The image page needs its script (fade-in) and the copy beside it; nothing else does.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, imagePage);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, imagePage);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    // Set before the load, because the page refuses a navigation to an address other than the
    // admitted one.
    m_page->setAllowedUrl(url);
    m_page->load(url);
}

QUrl FileViewerWebEngineView::allowedUrl() const { return m_page->allowedUrl(); }

void FileViewerWebEngineView::stopShowing() {
    // With no admitted address the page refuses further navigations, so nothing new begins once
    // the running load is stopped.
    m_page->setAllowedUrl(QUrl());
    m_page->triggerAction(QWebEnginePage::Stop);
}

void FileViewerWebEngineView::reload() { m_page->triggerAction(QWebEnginePage::Reload); }

QUrl FileViewerWebEngineView::url() const { return m_page->url(); }

void FileViewerWebEngineView::setBackgroundColor(const QColor& color) { m_page->setBackgroundColor(color); }

void FileViewerWebEngineView::runScript(const QString& script, std::function<void(const QVariant&)> answer) {
    if (answer)
        m_page->runJavaScript(script, std::move(answer));
    else
        m_page->runJavaScript(script);
}
