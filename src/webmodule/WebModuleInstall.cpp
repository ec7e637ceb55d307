#include "webmodule/WebModuleInstall.h"

#include "platform/WebModule.h"
#include "webmodule/FileViewerWebEngineView.h"
#include "webmodule/PdfPreviewView.h"
#include "webmodule/PdfPrinting.h"
#include "webmodule/QpdfFile.h"
#include "webmodule/WebEngineRenderingPage.h"

#include <QByteArray>
#include <QQuickWindow>

namespace {

// A page printed for an export has no view, so the engine would count its
// renderer as background work and lower its priority: on a busy machine the
// export the person waits for would crawl. Read when the engine starts, after
// this.
void keepRenderersInTheForeground() {
    const QByteArray flag("--disable-renderer-backgrounding");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.split(' ').contains(flag)) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? flag : flags + ' ' + flag);
}

// A web view composed through OpenGL turns the window it is put in into an
// OpenGL window, which Qt can only do by destroying the shown window and
// making another: it would lose its place, its maximised state and its id.
// Composed in software, the web views leave their windows as they are. Set
// before the engine or any view of it starts.
void composeWebViewsInSoftware() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

}  // namespace

void installWebModule() {
    keepRenderersInTheForeground();
    composeWebViewsInSoftware();
    WebModule::Functions functions;
    functions.newFileViewerWebView = [](QWidget* parent) -> FileViewerWebView* {
        return new FileViewerWebEngineView(parent);
    };
    functions.newRenderingPage = []() -> RenderingPage* { return new WebEngineRenderingPage; };
    functions.openPdf = [](const QString& path) -> PdfFile* { return QpdfFile::open(path); };
    functions.pdfFromData = [](const QByteArray& data) -> PdfFile* { return QpdfFile::fromData(data); };
    functions.emptyPdf = []() -> PdfFile* { return QpdfFile::empty(); };
    functions.newPdfView = [](const QString& path, QWidget* parent) -> QWidget* {
        return new PdfPreviewView(path, parent);
    };
    functions.printPdf = &PdfPrinting::print;
    WebModule::install(functions);
}
