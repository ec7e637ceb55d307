#include "webmodule/WebModuleInstall.h"

#include "platform/WebModule.h"
#include "webmodule/ChildRenderingPage.h"
#include "webmodule/FileViewerWebEngineView.h"
#include "webmodule/PdfPreviewView.h"
#include "webmodule/PdfPrinting.h"
#include "webmodule/QpdfFile.h"
#include "webmodule/RendererProcess.h"

#include <QQuickWindow>

namespace {

// A web view composed through OpenGL turns the window it is put in into an
// OpenGL window, which Qt can only do by destroying the shown window and
// making another: it would lose its place, its maximised state and its id.
// Composed in software, the web views leave their windows as they are. Set
// before the engine or any view of it starts.
void composeWebViewsInSoftware() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

}  // namespace

void installWebModule() {
    composeWebViewsInSoftware();
    WebModule::Functions functions;
    functions.newFileViewerWebView = [](QWidget* parent) -> FileViewerWebView* {
        return new FileViewerWebEngineView(parent);
    };
    functions.newRenderingPage = [](QString* reason) -> RenderingPage* {
        RendererProcess* process = RendererProcess::forNewPage(reason);
        return process ? new ChildRenderingPage(process) : nullptr;
    };
    functions.openPdf = [](const QString& path) -> PdfFile* { return QpdfFile::open(path); };
    functions.pdfFromData = [](const QByteArray& data) -> PdfFile* { return QpdfFile::fromData(data); };
    functions.emptyPdf = []() -> PdfFile* { return QpdfFile::empty(); };
    functions.newPdfView = [](const QString& path, QWidget* parent) -> QWidget* {
        return new PdfPreviewView(path, parent);
    };
    functions.printPdf = &PdfPrinting::print;
    WebModule::install(functions);
}
