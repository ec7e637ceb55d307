#pragma once

#include "entrypages/ImageViewerPage.h"
#include "platform/ui/ViewController.h"

#include <QUrl>

#include <memory>
#include <optional>

class FileViewerWebView;
class QLabel;

// Shows one file in a web view. An image goes through its own small page
// that fits it into the window and fades it in (ImageViewerPage); any other
// file is loaded as it is, with script, plugins other than the PDF viewer,
// and all reads beyond the file itself off. A file that cannot be shown gets
// a plain notice instead of a blank page.
//
// The file is loaded each time the viewer is about to appear; the web view
// stays hidden until that load has finished, with "Loading…" in its place. A file that the read rules
// refuse (a link, a FIFO, too large) is never handed to the web view; an
// image's copies in the cache go with the viewer.
class FileWebViewViewController : public ViewController {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Shown, Unsupported };

    explicit FileWebViewViewController(QWidget* parent = nullptr);
    ~FileWebViewViewController() override;

    // The file to show; setting it does nothing else.
    std::optional<QUrl> requestUrl() const { return m_requestUrl; }
    void setRequestUrl(const std::optional<QUrl>& url) { m_requestUrl = url; }

    // How the file is reached (ImageViewerPage::anyFile unless set).
    void setReadRules(const SafeFile::PathRules& rules) { m_rules = rules; }

    // The web view, made when the view loads (by the web module; null when
    // that is missing, and every file then gets the notice, with the reason).
    QWidget* webView() const;

    // Lets the background show through (the default), or paints white.
    // Loads the view and reloads what the web view shows.
    bool transparent() const { return m_transparent; }
    void setTransparent(bool transparent);

    State state() const { return m_state; }
    // The page the viewer loads for its file (the image page for an image).
    QUrl loadedUrl() const { return m_loadedUrl; }
    QWidget* unsupportedView() const { return m_unsupportedView; }
    // Says "Loading…" while the file is on its way (the first time, the web
    // engine starts meanwhile, which takes seconds).
    QLabel* loadingView() const { return m_loadingView; }

    // Web views of file viewers alive in the process.
    static int liveWebViewCount();

    static QString unsupportedMessage();
    static QString loadingMessage();

signals:
    void stateChanged(FileWebViewViewController::State state);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setState(State state);
    void load(const QUrl& url, bool imagePage);
    void finishLoad(bool succeeded, const QString& error);
    void showLoaded();
    void showUnsupported();
    void applyBackground();
    // The web view, once the web module is there.
    void makeWebView();
    // Without the web module: the notice with the reason, and an alert once.
    void failUnavailable();

    std::optional<QUrl> m_requestUrl;
    SafeFile::PathRules m_rules = ImageViewerPage::anyFile;
    std::shared_ptr<ImageViewerPage::CopyHold> m_copies;
    bool m_transparent = true;
    State m_state = State::Empty;
    QUrl m_loadedUrl;
    bool m_showingImagePage = false;
    quint64 m_loadGeneration = 0;

    FileViewerWebView* m_web = nullptr;
    // Whether the web module was loaded or failed to load (m_unavailableReason says why).
    bool m_moduleSettled = false;
    QString m_unavailableReason;
    // The file to show once the web module is there.
    struct PendingLoad {
        QUrl url;
        bool imagePage = false;
        quint64 generation = 0;
    };
    std::optional<PendingLoad> m_pendingLoad;
    QWidget* m_unsupportedView = nullptr;
    QLabel* m_loadingView = nullptr;
    QLabel* m_unsupportedTitle = nullptr;
    QLabel* m_unsupportedName = nullptr;
};
