#include "exportimport/PDFGenerator.h"

#include <QDebug>
#include <QMetaObject>

void PDFGenerator::generatePDFfileFromEntriesAndGetURL(const QString& pdfName, bool, const QString&, bool,
                                                       PDFSplitType, const std::optional<DateRange>&,
                                                       RendererCustomizer, ProgressHandler, FileCompletion completion) {
    // Printing HTML to PDF is not built yet: every run fails, once, a turn later.
    qWarning().noquote() << "PDF export of" << pdfName << "is not available yet.";
    QMetaObject::invokeMethod(this, [completion = std::move(completion)] {
        if (completion) completion(std::nullopt);
    }, Qt::QueuedConnection);
}
