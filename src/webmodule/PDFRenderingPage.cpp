#include "webmodule/PDFRenderingPage.h"

#include "core/Log.h"
#include "core/richtext/FontFaces.h"
#include "webmodule/PDFRenderingRequestInterceptor.h"
#include "platform/SharedGraphicsContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QPageLayout>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// After its renderer ended, the engine still has work queued for the page:
// deleting it before that ends the program.
constexpr qint64 kDisposeAfterRendererEndedMs = 1000;

using PrintCompletion = std::function<void(const QByteArray&)>;
// Emptied when it has run, so it runs once whoever ends the print.
using PendingCompletion = std::shared_ptr<PrintCompletion>;

// The prints in flight of one page. Main thread only.
struct PagePrints {
    QPointer<QWebEnginePage> page;
    QList<PendingCompletion> pending;
    QMetaObject::Connection rendererEnded;
    bool disposeWhenDone = false;
};

QHash<const QWebEnginePage*, PagePrints>& pagesPrinting() {
    static QHash<const QWebEnginePage*, PagePrints> pages;
    return pages;
}

void deletePage(QWebEnginePage* page) {
    if (!page) return;
    if (!QCoreApplication::instance()) {
        delete page;
        return;
    }
    if (const auto* rendering = qobject_cast<PDFRenderingPage*>(page))
        if (const qint64 wait = rendering->msBeforeItMayGo(); wait > 0) {
            QTimer::singleShot(wait, page, [page] { page->deleteLater(); });
            return;
        }
    // Not at once: the call may come from inside one of the page's own signals.
    page->deleteLater();
}

void runOnce(const PendingCompletion& completion, const QByteArray& pdf) {
    if (PrintCompletion done = std::exchange(*completion, {})) done(pdf);
}

// Ends the page's prints: the one given, or all of them (a renderer that
// ended never answers). A page released meanwhile goes once none is left.
void endPrints(const QWebEnginePage* key, const PendingCompletion& one, const QByteArray& pdf) {
    QList<PendingCompletion> ended{one};
    auto it = pagesPrinting().find(key);
    if (it != pagesPrinting().end()) {
        if (one)
            it->pending.removeOne(one);
        else
            ended = std::exchange(it->pending, {});
        if (it->pending.isEmpty()) {
            const PagePrints done = *it;
            pagesPrinting().erase(it);
            QObject::disconnect(done.rendererEnded);
            if (done.disposeWhenDone) {
                // Still inside the engine's answer: the page goes on a later turn.
                QTimer::singleShot(0, QCoreApplication::instance(), [page = done.page] { deletePage(page); });
            }
        }
    }
    for (const PendingCompletion& completion : ended)
        if (completion) runOnce(completion, pdf);
}

}  // namespace

PDFRenderingPage::PDFRenderingPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent) {
    // Before anyone else hears of the end, who may then let the page go.
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] { m_rendererEnded.start(); });
    QWebEngineSettings* s = settings();
    // Rules the page's own scripts only; the image check runs in the application's world.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    // The generic families are the faces the window draws entry text in: the
    // engine refuses most stand-ins the system offers for a missing family
    // (Nimbus Sans for Arial), and would fall to faces the window never shows.
    const QString sans = FontFaces::drawnFamily(FontFaces::arial);
    s->setFontFamily(QWebEngineSettings::StandardFont, sans);
    s->setFontFamily(QWebEngineSettings::SansSerifFont, sans);
    s->setFontFamily(QWebEngineSettings::SerifFont, FontFaces::drawnFamily(QStringLiteral("Times New Roman")));
    s->setFontFamily(QWebEngineSettings::FixedFont, FontFaces::drawnFamily(QStringLiteral("Courier New")));
    setBackgroundColor(Qt::white);
}

QWebEngineProfile* PDFRenderingPage::sharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (profile) return profile;
    SharedGraphicsContext::makeReadyForWebEngine();
    // No storage name: off the record.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(new PDFRenderingRequestInterceptor(profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        download->cancel();
        print(QStringLiteral("PDF rendering: a download was refused."));
    });
    return profile;
}

qint64 PDFRenderingPage::msBeforeItMayGo() const {
    return m_rendererEnded.isValid() ? std::max<qint64>(0, kDisposeAfterRendererEndedMs - m_rendererEnded.elapsed()) : 0;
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

// ---- Printing.

void PDFRenderingPage::printPage(QWebEnginePage& page, const QPageLayout& layout,
                                 std::function<void(const QByteArray&)> done) {
    static bool waitsAtQuit = false;
    if (!waitsAtQuit && QCoreApplication::instance()) {
        waitsAtQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         QCoreApplication::instance(), [] { finishPrintsBeforeExit(); });
    }
    const QWebEnginePage* key = &page;
    PagePrints& prints = pagesPrinting()[key];
    if (prints.pending.isEmpty()) {
        prints.page = &page;
        prints.rendererEnded = QObject::connect(&page, &QWebEnginePage::renderProcessTerminated, &page, [key] {
            print(QStringLiteral("PDF rendering: the page's renderer ended while it printed."));
            endPrints(key, nullptr, QByteArray());
        });
    }
    auto completion = std::make_shared<PrintCompletion>(std::move(done));
    prints.pending.append(completion);
    page.printToPdf([key, completion](const QByteArray& pdf) { endPrints(key, completion, pdf); }, layout);
}

bool PDFRenderingPage::isPrinting(const QWebEnginePage& page) { return pagesPrinting().contains(&page); }

void PDFRenderingPage::dispose(QWebEnginePage* page) {
    if (page) {
        auto it = pagesPrinting().find(page);
        if (it != pagesPrinting().end()) {
            it->disposeWhenDone = true;
            return;
        }
    }
    deletePage(page);
}

void PDFRenderingPage::finishPrintsBeforeExit(int limitMs) {
    if (pagesPrinting().isEmpty() || !QCoreApplication::instance()) return;
    print(QStringLiteral("Waiting for a page to finish printing before the program ends."));
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pagesPrinting().isEmpty() || waited.elapsed() > limitMs) loop.quit();
    });
    check.start(20);
    loop.exec();
    if (!pagesPrinting().isEmpty()) print(QStringLiteral("A page was still printing as the program ended."));
}
