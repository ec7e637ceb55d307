#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineProfile;

// The page PDF exports are printed from. It shows only the working files the
// generator loads: every other navigation, in any frame, is refused, and it
// opens no windows. Page scripts do not run (scripts of the application's own
// world still do), nothing remote is reached, no error page or plugin shows,
// and backgrounds print.
class PDFRenderingPage : public QWebEnginePage {
    Q_OBJECT
public:
    // The profile must outlive the page.
    explicit PDFRenderingPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // An off-the-record profile of its own: nothing is written to disk,
    // requests other than file and data are blocked, downloads cancelled.
    static QWebEngineProfile* newProfile();

    // The one address the next load may show (its fragment does not matter).
    QUrl allowedUrl() const { return m_allowedUrl; }
    void setAllowedUrl(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_allowedUrl;
};
