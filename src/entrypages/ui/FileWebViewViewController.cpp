/*
 * Takes one file from request to display: each appearance starts a new load generation, has the
 * file checked or prepared on a worker thread, hands the result to the web view, and ends with the
 * page or the notice. The web view comes from a module that may still be loading, so a load can be
 * parked until that is settled. Answers that arrive later are tested against the generation or the
 * state, and stale ones are dropped. State changes go through one setter, which also drives the
 * loading label.
 */
#include "entrypages/ui/FileWebViewViewController.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "entrypages/ImageViewerPage.h"
#include "entrypages/ui/FileViewerWebView.h"
#include "platform/WebModule.h"

#include <QChildEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {
int g_liveWebViews = 0;

// Once in a process: each viewer also says so in its notice.
void tellViewerUnavailable(const QString& reason) {
    static bool told = false;
    // The exchange sets the flag and hands back its old value: the first call gets false and goes
    // on, later ones return here.
    if (std::exchange(told, true)) return;
    auto* alert = new AlertView(QStringLiteral("Attachment Viewer Unavailable"),
                                QStringLiteral("Attachments cannot be shown. %1 Your entries and their files are "
                                               "not affected.")
                                    .arg(reason),
                                QStringLiteral("OK"));
    alert->show();
    alert->deleteLater();
}
}

FileWebViewViewController::FileWebViewViewController(QWidget* parent) : ViewController(parent) {}

// Runs before QWidget's destructor deletes the child widgets, so the view is still there when the
// page goes. Without a web view this deletes null, which does nothing.
FileWebViewViewController::~FileWebViewViewController() {
    // The page goes before its view, as the web engine expects: the view object sees to it.
    delete m_web;
}

QWidget* FileWebViewViewController::webView() const { return m_web ? m_web->view() : nullptr; }

int FileWebViewViewController::liveWebViewCount() { return g_liveWebViews; }

QString FileWebViewViewController::unsupportedMessage() { return tr("This attachment can't be shown."); }

QString FileWebViewViewController::loadingMessage() { return tr("Loading…"); }

void FileWebViewViewController::setTransparent(bool transparent) {
    m_transparent = transparent;
    loadViewIfNeeded();
    applyBackground();
    if (m_web && !m_web->url().isEmpty()) m_web->reload();
}

void FileWebViewViewController::viewDidLoad() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    setAccessibleName(tr("Attachment Viewer"));
    setFocusPolicy(Qt::StrongFocus);

    m_unsupportedView = new QWidget(this);
    m_unsupportedView->setAccessibleName(unsupportedMessage());
    auto* notice = new QVBoxLayout(m_unsupportedView);
    notice->addStretch(1);
    m_unsupportedTitle = new QLabel(unsupportedMessage(), m_unsupportedView);
    m_unsupportedTitle->setAlignment(Qt::AlignCenter);
    m_unsupportedTitle->setWordWrap(true);
    QFont titleFont = m_unsupportedTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    m_unsupportedTitle->setFont(titleFont);
    m_unsupportedName = new QLabel(m_unsupportedView);
    m_unsupportedName->setAlignment(Qt::AlignCenter);
    m_unsupportedName->setWordWrap(true);
    // A file name may contain angle brackets; plain text keeps the label from reading them as rich
    // text.
    m_unsupportedName->setTextFormat(Qt::PlainText);
    notice->addWidget(m_unsupportedTitle);
    notice->addWidget(m_unsupportedName);
    notice->addStretch(1);
    m_unsupportedView->hide();
    layout->addWidget(m_unsupportedView, 1);

    // In the viewer's colours (its palette's text), as the notice is.
    m_loadingView = new QLabel(loadingMessage(), this);
    m_loadingView->setObjectName(QStringLiteral("attachmentLoading"));
    m_loadingView->setAccessibleName(loadingMessage());
    m_loadingView->setAlignment(Qt::AlignCenter);
    QFont loadingFont = m_loadingView->font();
    loadingFont.setPointSizeF(loadingFont.pointSizeF() * 1.3);
    m_loadingView->setFont(loadingFont);
    m_loadingView->hide();
    layout->addWidget(m_loadingView, 1);

    applyBackground();
    if (WebModule::isLoaded()) {
        makeWebView();
        return;
    }
    // Loading the module maps the web engine's libraries: not on the main
    // thread. A file asked for meanwhile waits for it (pendingLoad).
    WebModule::loadInBackground(this, [this](const WebModule::Functions* module, const QString& reason) {
        if (module)
            makeWebView();
        else
            m_unavailableReason = reason;
        // Set after a failure too, so that load and viewWillAppear go to the notice instead of
        // waiting for the module.
        m_moduleSettled = true;
        // Emptied as it is read, so a parked file is loaded once at most. It is dropped if the
        // viewer has disappeared or appeared again since: parked under generation 3, it no longer
        // counts at 4.
        if (const std::optional<PendingLoad> pending = std::exchange(m_pendingLoad, std::nullopt)) {
            if (pending->generation == m_loadGeneration && m_state == State::Loading) load(pending->url, pending->imagePage);
        }
    });
}

void FileWebViewViewController::makeWebView() {
    m_moduleSettled = true;
    // This can still fail: m_web is then null, the reason is kept, and load ends in the notice.
    m_web = FileViewerWebView::create(this, &m_unavailableReason);
    QWidget* view = webView();
    if (!view) return;
    view->setAccessibleName(tr("Attachment"));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->hide();
    // The document keeps every Tab to itself; Tab and Shift+Tab leave it instead.
    view->installEventFilter(this);
    ++g_liveWebViews;
    // The slot uses nothing of the viewer, so it can run while the viewer is being destroyed.
    connect(view, &QObject::destroyed, [] { --g_liveWebViews; });
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, view, 1);
    connect(m_web, &FileViewerWebView::loadEnded, this, [this](const QUrl& url, bool succeeded, const QString& error) {
        // An end that comes in another state or for another address is not this load's. The
        // fragment is removed first, as allowedUrl has none: a.html#top counts as a.html.
        if (m_state != State::Loading || url.adjusted(QUrl::RemoveFragment) != m_web->allowedUrl()) return;
        finishLoad(succeeded, error);
    });
    connect(m_web, &FileViewerWebView::downloadRefused, this, [this] {
        if (m_state == State::Loading || m_state == State::Shown)
            finishLoad(false, QStringLiteral("the file would be downloaded, not shown"));
    });
    applyBackground();
}

void FileWebViewViewController::applyBackground() {
    setAutoFillBackground(!m_transparent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_transparent ? QColor(Qt::transparent) : QColor(Qt::white));
    // The notice and the loading label take this colour from the viewer's palette.
    const QColor text = m_transparent ? QColor(Qt::white) : QColor(Qt::black);
    palette.setColor(QPalette::WindowText, text);
    setPalette(palette);
    // Only the image page is see-through; documents keep their own background.
    if (m_web) m_web->setBackgroundColor(m_transparent && m_showingImagePage ? QColor(Qt::transparent) : QColor(Qt::white));
}

bool FileWebViewViewController::eventFilter(QObject* watched, QEvent* event) {
    // The web view draws in a child widget made once it shows: it is watched too.
    if (event->type() == QEvent::ChildAdded && watched == webView()) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad and Shift are let through; Tab with Ctrl, Alt or Meta is not handled here and
        // goes on to the page.
        const bool plain = !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!backwards);
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

void FileWebViewViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Taken first, so that checks, preparations and picture answers still under way from the last
    // appearance are out of date from here on.
    const quint64 generation = ++m_loadGeneration;
    if (QWidget* view = webView()) view->hide();
    m_unsupportedView->hide();
    if (!m_requestUrl) {
        setState(State::Empty);
        return;
    }
    const QUrl url = *m_requestUrl;
    // Set anew each time, which also removes a reason that failUnavailable appended at the last
    // appearance.
    m_unsupportedName->setText(QFileInfo(url.path()).fileName());
    m_unsupportedView->setAccessibleDescription(m_unsupportedName->text());
    setState(State::Loading);
    if (m_moduleSettled && !m_web) {
        failUnavailable();
        return;
    }

    // The suffix alone picks the route, not the content. It is the part after the last dot:
    // a.tar.gz is looked up as gz.
    if (!ImageViewerPage::isImageExtension(QFileInfo(url.path()).suffix())) {
        print(QStringLiteral("FileWV: Loading unidentified file."));
        if (!url.isLocalFile()) {
            load(url, false);
            return;
        }
        // The web view would follow a link or wait on a FIFO: the file is
        // looked at first, off the main thread, and refused unread.
        auto* check = new QFutureWatcher<bool>(this);
        connect(check, &QFutureWatcher<bool>::finished, this, [this, check, generation, url] {
            check->deleteLater();
            if (generation != m_loadGeneration) return;
            if (check->result())
                load(url, false);
            else
                finishLoad(false, QStringLiteral("the file is not a regular file within the size limit"));
        });
        // Set after connecting, so that even a check that ends at once is reported. The worker
        // gets copies and touches no member.
        check->setFuture(QtConcurrent::run([url, rules = m_rules] { return ImageViewerPage::isReadable(url, rules); }));
        return;
    }
    // The copies live while this viewer does (and while a preparation runs).
    if (!m_copies || m_copies->base() != ImageViewerPage::baseName(url))
        m_copies = std::make_shared<ImageViewerPage::CopyHold>(url);
    // Copying and converting read the disk: off the main thread.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_loadGeneration) return;
        const std::optional<QString> page = watcher->result();
        if (!page) {
            finishLoad(false, QStringLiteral("the image could not be prepared"));
            return;
        }
        load(QUrl::fromLocalFile(*page), true);
    });
    // The work does not use the captured hold, but shares its ownership: replacing m_copies or
    // deleting the viewer cannot release the copies while prepare runs.
    watcher->setFuture(QtConcurrent::run(
        [url, rules = m_rules, copies = m_copies] { return ImageViewerPage::prepare(url, rules); }));
}

void FileWebViewViewController::failUnavailable() {
    // Appends to the name set by viewWillAppear, so a second call in one appearance would show the
    // reason twice.
    m_unsupportedName->setText(m_unsupportedName->text() + QStringLiteral("\n\n") + m_unavailableReason);
    m_unsupportedView->setAccessibleDescription(m_unsupportedName->text());
    tellViewerUnavailable(m_unavailableReason);
    finishLoad(false, QStringLiteral("the viewer is unavailable: ") + m_unavailableReason);
}

void FileWebViewViewController::load(const QUrl& url, bool imagePage) {
    // No web view means one of two things: the module has failed, which ends in the notice, or it
    // is still on its way, and the file is parked, replacing one parked before.
    if (!m_web) {
        if (m_moduleSettled)
            failUnavailable();
        else
            m_pendingLoad = PendingLoad{url, imagePage, m_loadGeneration};
        return;
    }
    m_showingImagePage = imagePage;
    m_loadedUrl = url;
    applyBackground();
    m_web->showFile(url, imagePage);
}

void FileWebViewViewController::finishLoad(bool succeeded, const QString& error) {
    if (!succeeded) {
        print(QStringLiteral("FileWV load failed: ") + error);
        showUnsupported();
        return;
    }
    if (m_showingImagePage) {
        // The page loads whether or not its picture decodes: ask the picture.
        const quint64 generation = m_loadGeneration;
        // The script's answer may come after the viewer is deleted; the pointer is null then.
        QPointer<FileWebViewViewController> viewer(this);
        // complete is also true for a picture that failed to load, but its naturalWidth is 0, so
        // both are asked.
        m_web->runScript(QStringLiteral("(function() { var i = document.getElementById('IMG');"
                                             " return !!i && i.complete && i.naturalWidth > 0; })();"),
                              [viewer, generation](const QVariant& decoded) {
                                  if (!viewer || generation != viewer->m_loadGeneration ||
                                      viewer->m_state != State::Loading)
                                      return;
                                  if (decoded.toBool())
                                      viewer->showLoaded();
                                  else
                                      viewer->finishLoad(false, QStringLiteral("the image cannot be decoded"));
                              });
        return;
    }
    showLoaded();
}

void FileWebViewViewController::showLoaded() {
    print(QStringLiteral("FileWV load complete."));
    if (m_transparent && m_showingImagePage)
        m_web->runScript(QStringLiteral("(function() { document.body.style.background='transparent'; })();"));
    m_unsupportedView->hide();
    // Only focus the viewer itself held is passed to the page; a load that ends while the user
    // types elsewhere takes nothing.
    const bool hadFocus = hasFocus();
    webView()->show();
    // Keys reach the document (scrolling) once it shows.
    if (hadFocus) webView()->setFocus(Qt::OtherFocusReason);
    setState(State::Shown);
}

void FileWebViewViewController::showUnsupported() {
    if (m_web) {
        m_web->stopShowing();
        webView()->hide();
    }
    m_unsupportedView->show();
    // From here the loadEnded and downloadRefused handlers ignore what the page still reports.
    setState(State::Unsupported);
}

void FileWebViewViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // A check or preparation that ends while the viewer is away is dropped, so no new load starts
    // out of sight.
    ++m_loadGeneration;
    if (QWidget* view = webView()) view->hide();
    // Shown and Unsupported stay as they are; the next appearance goes back to Loading or Empty in
    // any case.
    if (m_state == State::Loading) setState(State::Empty);
}

void FileWebViewViewController::setState(State state) {
    if (m_state == state) return;
    m_state = state;
    m_loadingView->setVisible(state == State::Loading);
    emit stateChanged(state);
}
