/*
 * Lays a PDF's chosen pages out on the chosen paper and sends the result to a file or to CUPS.
 * print shows the dialog and, once it is accepted, queues the work; printFile then reads the
 * layout from the printer and has layOut write the new PDF. A real printer gets that PDF from a
 * temporary folder, while printing to a file writes it straight to its target. Failures travel as
 * text for the user, and an empty text means success.
 */
#include "webmodule/PdfPrinting.h"

#include "exportimport/ui/ExportHandOff.h"
#include "platform/GlobalQueue.h"
#include "webmodule/QpdfFile.h"

#include <QDir>
#include <QFile>
#include <QPageRanges>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <memory>

namespace {

struct PrintOutcome {
    bool completed = false;
    QString failure;
};

PdfPrinting::Layout layoutOf(QPrinter& printer, bool toFile) {
    PdfPrinting::Layout layout;
    // The whole sheet in points, margins included: Letter gives 612 by 792.
    layout.paper = printer.pageLayout().fullRect(QPageLayout::Point).size();
    layout.title = printer.docName();
    const QPageRanges ranges = printer.pageRanges();
    // No ranges leaves the list empty, which layOut takes as the whole document. Ranges 2-4 and 7
    // become 2, 3, 4, 7.
    if (!ranges.isEmpty()) {
        for (const QPageRanges::Range& range : ranges.toRangeList())
            for (int page = range.from; page <= range.to; ++page) layout.pages.append(page);
    }
    // The print system makes the copies of a job itself.
    layout.copies = toFile ? qMax(1, printer.copyCount()) : 1;
    return layout;
}

// Automatic duplex is sent as long-edge binding.
QString cupsSides(QPrinter::DuplexMode duplex) {
    switch (duplex) {
    case QPrinter::DuplexLongSide:
    case QPrinter::DuplexAuto:
        return QStringLiteral("two-sided-long-edge");
    case QPrinter::DuplexShortSide:
        return QStringLiteral("two-sided-short-edge");
    case QPrinter::DuplexNone:
        break;
    }
    return QStringLiteral("one-sided");
}

QString cupsMedia(const QPageSize& size) {
    if (size.id() != QPageSize::Custom) return size.key();
    const QSizeF points = size.size(QPageSize::Point);
    return QStringLiteral("Custom.%1x%2").arg(qRound(points.width())).arg(qRound(points.height()));
}

PrintOutcome printToSystem(const QString& laidOut, QPrinter& printer) {
    const QByteArray destination = printer.printerName().toUtf8();
    if (destination.isEmpty()) return {false, QStringLiteral("No printer was chosen.")};
    cups_option_t* options = nullptr;
    int count = 0;
    const auto add = [&](const char* name, const QString& value) {
        // CUPS copies the name and value, so the temporary bytes may go after the call. It may
        // also move the array, hence the pointer to options and the new count.
        count = cupsAddOption(name, value.toUtf8().constData(), count, &options);
    };
    add("copies", QString::number(qMax(1, printer.copyCount())));
    add("collate", printer.collateCopies() ? QStringLiteral("true") : QStringLiteral("false"));
    add("sides", cupsSides(printer.duplex()));
    add("media", cupsMedia(printer.pageLayout().pageSize()));
    // The pages already fit the paper: nothing more to scale.
    add("print-scaling", QStringLiteral("none"));
    const int job = cupsPrintFile(destination.constData(), QFile::encodeName(laidOut).constData(),
                                  printer.docName().toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    // CUPS numbers jobs from 1 and returns 0 when it could not make one.
    if (job <= 0)
        return {false, QStringLiteral("The print system refused the job: %1").arg(QString::fromUtf8(cupsLastErrorString()))};
    return {true, {}};
}

PrintOutcome printPdf(const QString& path, QPrinter& printer, const std::function<void(int page, int count)>& progress) {
    const bool toFile = !printer.outputFileName().isEmpty();
    const PdfPrinting::Layout layout = layoutOf(printer, toFile);
    if (toFile) {
        const QString failure = PdfPrinting::layOut(path, printer.outputFileName(), layout, progress);
        return {failure.isEmpty(), failure};
    }
    // The folder and the PDF in it are removed when this function returns; by then cupsPrintFile
    // has handed the file's content to the print system.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/penmoor-print-XXXXXX"));
    if (!folder.isValid()) return {false, QStringLiteral("No working file could be made for the printer.")};
    const QString laidOut = folder.filePath(QStringLiteral("print.pdf"));
    const QString failure = PdfPrinting::layOut(path, laidOut, layout, progress);
    if (!failure.isEmpty()) return {false, failure};
    return printToSystem(laidOut, printer);
}

}  // namespace

namespace PdfPrinting {

QString layOut(const QString& source, const QString& target, const Layout& layout,
               const std::function<void(int page, int count)>& progress) {
    std::unique_ptr<QpdfFile> document(QpdfFile::open(source));
    if (!document) return QStringLiteral("The PDF could not be read.");
    const int count = document->pageCount();
    if (count <= 0) return QStringLiteral("The PDF has no pages.");
    QList<int> pages;
    // Pages outside the document are skipped: a choice of 2 and 9 in a five-page PDF leaves 2.
    for (int page : layout.pages)
        if (page >= 1 && page <= count) pages.append(page);
    // This tests the request, not the filtered list. Asking only for page 9 of five must end in
    // the failure below, not in printing everything.
    if (layout.pages.isEmpty())
        for (int page = 1; page <= count; ++page) pages.append(page);
    if (pages.isEmpty()) return QStringLiteral("The chosen pages are not in the PDF.");
    if (layout.paper.isEmpty()) return QStringLiteral("The chosen paper has no size.");

    std::unique_ptr<QpdfFile> out(QpdfFile::empty());
    // Three pages in two copies make 6 steps, laid out as 1, 2, 3, 1, 2, 3.
    const int total = int(pages.size()) * qMax(1, layout.copies);
    int done = 0;
    for (int copy = 0; copy < qMax(1, layout.copies); ++copy) {
        for (int page : pages) {
            // Reported before the page is placed, so the last count arrives while that page is
            // still to be done.
            if (progress) progress(++done, total);
            // Page numbers start at 1 here, while appendPageFitted is given an index from 0.
            if (!out->appendPageFitted(*document, page - 1, layout.paper))
                return QStringLiteral("Page %1 could not be read.").arg(page);
        }
    }
    out->setInfo(layout.title, QStringLiteral("Penmoor"));
    // QSaveFile replaces the target only on commit, so a failure before that leaves an earlier
    // file as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("The file could not be written: %1").arg(file.errorString());
    if (!out->write(file) || !file.commit())
        return QStringLiteral("The file could not be written: %1").arg(file.errorString());
    return {};
}

QString printFile(const QString& path, QPrinter& printer, const std::function<void(int page, int count)>& progress) {
    return printPdf(path, printer, progress).failure;
}

// Returns once the dialog is open. preset and progress may be empty, but done must be callable;
// progress is called from within the queued work, done for an accepted dialog through mainAsync.
void print(const QString& path, QWidget* window, const std::function<void(QPrinter&)>& preset,
           std::function<void(int page, int count)> progress,
           std::function<void(bool completed, const QString& failure)> done) {
    // Shared because the printer must outlive the dialog, which deletes itself on closing while
    // the queued work still reads the settings.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(ExportHandOff::kPrintJobName);
    printer->setCreator(QStringLiteral("Penmoor"));
    // The export's pages are Letter: that paper unless the person picks another.
    printer->setPageSize(QPageSize(QPageSize::Letter));
    printer->setFullPage(true);
    // Runs after the defaults, so it can override them, and before the dialog is made from the
    // printer.
    if (preset) preset(*printer);
    auto* dialog = new QPrintDialog(printer.get(), window);
    dialog->setObjectName(QStringLiteral("exportPrintDialog"));
    dialog->setAccessibleName(QStringLiteral("Print"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    QObject::connect(dialog, &QDialog::finished, dialog, [printer, path, progress, done](int result) {
        if (result != QDialog::Accepted) {
            // Not completed and no text means the dialog was dismissed; a real failure carries its
            // text.
            done(false, {});
            return;
        }
        GlobalQueue::async(QualityOfService::userInitiated, [printer, path, progress, done] {
            const QString failure = printFile(path, *printer, progress);
            const PrintOutcome outcome{failure.isEmpty(), failure};
            GlobalQueue::mainAsync([printer, done, outcome] { done(outcome.completed, outcome.failure); });
        });
    });
    dialog->open();
}

}  // namespace PdfPrinting
