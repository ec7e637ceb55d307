#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// The page of a file viewer: it stays on the one file it was given. Any other
// navigation, in any frame, is refused; it opens no windows; what would be a
// download is cancelled and reported. All viewers share one off-the-record
// profile of their own, which blocks network requests.
class FileViewerWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit FileViewerWebPage(QObject* parent = nullptr);

    // The one address the page may show (its fragment does not matter).
    QUrl allowedUrl() const { return m_allowedUrl; }
    void setAllowedUrl(const QUrl& url);

    // The shared profile of the viewers, made on first use.
    static QWebEngineProfile* sharedProfile();

signals:
    // The file would have been downloaded rather than shown.
    void downloadRefused();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_allowedUrl;
};
