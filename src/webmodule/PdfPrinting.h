#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// Printing a PDF file: the print dialog over the window, then each page drawn
// onto the chosen printer on a worker, scaled to the page with its aspect
// kept, rendered at no more than 300 dpi.
namespace PdfPrinting {

// progress runs on the worker; done once on the main thread with whether
// the job completed and what failed (empty when nothing did).
void print(const QString& path, QWidget* window, const std::function<void(QPrinter&)>& preset,
           std::function<void(int page, int count)> progress,
           std::function<void(bool completed, const QString& failure)> done);

}  // namespace PdfPrinting
