#include "webmodule/PdfPrinting.h"

#include "exportimport/ui/ExportHandOff.h"
#include "platform/GlobalQueue.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

namespace {

struct PrintOutcome {
    bool completed = false;
    QString failure;
};

PrintOutcome printPdfPages(const QString& url, QPrinter& printer,
                           const std::function<void(int page, int count)>& progress) {
    QPdfDocument document;
    if (document.load(url) != QPdfDocument::Error::None) return {false, QStringLiteral("The PDF could not be read.")};
    const int count = document.pageCount();
    if (count <= 0) return {false, QStringLiteral("The PDF has no pages.")};
    QPainter painter;
    if (!painter.begin(&printer)) return {false, QStringLiteral("The printer could not be started.")};
    const int dpi = qMin(300, qMax(72, printer.resolution()));
    for (int page = 0; page < count; ++page) {
        if (progress) progress(page + 1, count);
        if (page > 0 && !printer.newPage()) {
            painter.end();
            return {false, QStringLiteral("The printer refused a new page.")};
        }
        const QSizeF points = document.pagePointSize(page);
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document.render(page, pixels);
        if (image.isNull()) {
            painter.end();
            return {false, QStringLiteral("Page %1 could not be drawn.").arg(page + 1)};
        }
        const QRect area = painter.viewport();
        QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
        painter.drawImage(target, image);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return {false, QStringLiteral("The printer reported an error.")};
    return {true, {}};
}

}  // namespace

namespace PdfPrinting {

void print(const QString& path, QWidget* window, const std::function<void(QPrinter&)>& preset,
           std::function<void(int page, int count)> progress,
           std::function<void(bool completed, const QString& failure)> done) {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(ExportHandOff::kPrintJobName);
    printer->setCreator(QStringLiteral("Penmoor"));
    if (preset) preset(*printer);
    auto* dialog = new QPrintDialog(printer.get(), window);
    dialog->setObjectName(QStringLiteral("exportPrintDialog"));
    dialog->setAccessibleName(QStringLiteral("Print"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, path, progress, done](int result) {
        if (result != QDialog::Accepted) {
            done(false, {});
            return;
        }
        GlobalQueue::async(QualityOfService::userInitiated, [printer, path, progress, done] {
            const PrintOutcome outcome = printPdfPages(path, *printer, progress);
            GlobalQueue::mainAsync([printer, done, outcome] { done(outcome.completed, outcome.failure); });
        });
    });
    dialog->open();
}

}  // namespace PdfPrinting
