#include "webmodule/WebEngineRenderingPage.h"

#include "webmodule/PDFRenderingPage.h"
#include "webmodule/RendererFrames.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Made here and nowhere else: never a file (or a link) that stood there
// before, readable by its owner alone. A part written goes again.
bool writeNewFile(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = RendererFrames::writeAll(fd, bytes);
    const bool whole = ::close(fd) == 0 && written;
    if (!whole) ::unlink(name.constData());
    return whole;
}

}  // namespace

WebEngineRenderingPage::WebEngineRenderingPage() : m_page(new PDFRenderingPage) {
    connect(m_page, &QWebEnginePage::loadStarted, this, &RenderingPage::loadStarted);
    connect(m_page, &QWebEnginePage::loadProgress, this, &RenderingPage::loadProgress);
    connect(m_page, &QWebEnginePage::urlChanged, this, &RenderingPage::urlChanged);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
        emit loadFailed(info.errorString(), QStringLiteral("Error Domain=%1 Code=%2 \"%3\" URL=%4")
                                                .arg(int(info.errorDomain()))
                                                .arg(info.errorCode())
                                                .arg(info.errorString(), info.url().toString()));
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, &RenderingPage::loadFinished);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &RenderingPage::rendererEnded);
}

WebEngineRenderingPage::~WebEngineRenderingPage() {
    // Only reached through disposeLater (or with no application left): the
    // page still printing stays until its print is done.
    PDFRenderingPage::dispose(std::exchange(m_page, nullptr));
}

void WebEngineRenderingPage::disposeLater() {
    // What the page reports after this goes nowhere.
    if (m_page) disconnect(m_page, nullptr, this, nullptr);
    PDFRenderingPage::dispose(std::exchange(m_page, nullptr));
    // Not at once: the call may come from inside one of this object's own signals.
    if (QCoreApplication::instance())
        deleteLater();
    else
        delete this;
}

void WebEngineRenderingPage::load(const QUrl& url) {
    m_page->setAllowedUrl(url);
    m_page->load(url);
}

void WebEngineRenderingPage::stopUnlessPrinting() {
    if (!PDFRenderingPage::isPrinting(*m_page)) m_page->triggerAction(QWebEnginePage::Stop);
}

bool WebEngineRenderingPage::isPrinting() const { return PDFRenderingPage::isPrinting(*m_page); }

void WebEngineRenderingPage::runApplicationScript(const QString& script, std::function<void(const QVariant&)> answer) {
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, std::move(answer));
}

void WebEngineRenderingPage::print(const QPageLayout& layout, const QString& file, std::function<void(bool)> done) {
    PDFRenderingPage::printPage(*m_page, layout, [file, done = std::move(done)](const QByteArray& pdf) {
        done(!pdf.isEmpty() && writeNewFile(file, pdf));
    });
}

QWidget* WebEngineRenderingPage::newPreview(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    view->setPage(m_page);
    return view;
}
