/*
 * Forwards the factories to the web module's function table and wraps the raw pointer that comes
 * back, so the caller owns the document and gets null when the module does not load.
 */
#include "exportimport/PdfFile.h"

#include "platform/WebModule.h"

PdfFile::~PdfFile() = default;

std::unique_ptr<PdfFile> PdfFile::open(const QString& path) {
    const WebModule::Functions* module = WebModule::load();
    return std::unique_ptr<PdfFile>(module ? module->openPdf(path) : nullptr);
}

std::unique_ptr<PdfFile> PdfFile::fromData(QByteArray data) {
    const WebModule::Functions* module = WebModule::load();
    return std::unique_ptr<PdfFile>(module ? module->pdfFromData(data) : nullptr);
}

std::unique_ptr<PdfFile> PdfFile::empty() {
    const WebModule::Functions* module = WebModule::load();
    return std::unique_ptr<PdfFile>(module ? module->emptyPdf() : nullptr);
}
