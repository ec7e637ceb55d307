#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// Printing a PDF file: the print dialog over the window, then the file's own
// pages, kept as they are (text stays text), laid on the chosen paper and
// handed to the print system (CUPS) with the dialog's choices, or written to
// the chosen file when printing to a file.
namespace PdfPrinting {

// progress runs on the worker; done once on the main thread with whether
// the job completed and what failed (empty when nothing did).
void print(const QString& path, QWidget* window, const std::function<void(QPrinter&)>& preset,
           std::function<void(int page, int count)> progress,
           std::function<void(bool completed, const QString& failure)> done);

// What the dialog chose, as far as the document itself is concerned.
struct Layout {
    QSizeF paper;       // points, in the chosen orientation
    QList<int> pages;   // 1-based, in order; empty for all
    int copies = 1;     // whole copies one after the other
    QString title;
};
// The pages of the source, each scaled to fit the paper with its aspect
// kept and centred, written to target (replaced only by a complete file).
// Empty when done, else what failed.
QString layOut(const QString& source, const QString& target, const Layout& layout,
               const std::function<void(int page, int count)>& progress = {});

// The print job once the dialog was accepted: the file laid out by the
// printer's choices, then written to its output file or handed to its queue.
// Empty when done, else what failed. Any thread.
QString printFile(const QString& path, QPrinter& printer, const std::function<void(int page, int count)>& progress = {});

}  // namespace PdfPrinting
