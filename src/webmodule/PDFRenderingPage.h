#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QPageLayout;
class QWebEngineProfile;

// The page PDF exports are printed from. It shows only the working files the
// generator loads: every other navigation, in any frame, is refused, and it
// opens no windows. Page scripts do not run (scripts of the application's own
// world still do), nothing remote is reached, no error page or plugin shows,
// and backgrounds print.
class PDFRenderingPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit PDFRenderingPage(QObject* parent = nullptr);

    // The off-the-record profile of every rendering page, made on first use:
    // nothing is written to disk, requests other than file and data are
    // blocked, downloads cancelled. It lasts as long as the program: after a
    // page's renderer ended, deleting the page's profile ends the program.
    static QWebEngineProfile* sharedProfile();

    // The one address the next load may show (its fragment does not matter).
    QUrl allowedUrl() const { return m_allowedUrl; }
    void setAllowedUrl(const QUrl& url);

    // ---- Printing, for any page.
    // The web engine ends the whole program when a page goes, is stopped, or
    // the program ends while the page still prints, and a print cannot be
    // called off: so prints go through here and are counted.

    // Prints the page; done runs once on the main thread with the PDF, or
    // with nothing when printing failed or the page's renderer ended.
    static void printPage(QWebEnginePage& page, const QPageLayout& layout,
                          std::function<void(const QByteArray&)> done);
    static bool isPrinting(const QWebEnginePage& page);
    // Deletes the page (null does nothing) later (deleteLater), after its
    // prints are done and, when its renderer ended, once the engine is done
    // with it; at once when there is no application any more.
    static void dispose(QWebEnginePage* page);
    // How long the page must still stay once released (0: it may go now).
    qint64 msBeforeItMayGo() const;
    // Runs the event loop until no page prints (at most `limitMs`). Runs by
    // itself as the application is about to quit, once a page has printed.
    static void finishPrintsBeforeExit(int limitMs = kExitPrintWaitMs);
    // A print of a long journal takes tens of seconds on a slow machine.
    static constexpr int kExitPrintWaitMs = 300000;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_allowedUrl;
    // Since the page's renderer last ended; not started while it never did.
    QElapsedTimer m_rendererEnded;
};
