#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class FileViewerWebView;
class PdfFile;
class QByteArray;
class QObject;
class QPrinter;
class QWidget;
class RenderingPage;

// The web engine, Qt PDF, qpdf and printing live in a module of their own,
// loaded the first time a file viewer, a PDF export, a PDF preview or a print
// needs them: a start maps none of their libraries. The module fills in this
// table as it loads; callers ask for it through load().
namespace WebModule {

struct Functions {
    // A web view for one file viewer (its page refuses all but its file).
    FileViewerWebView* (*newFileViewerWebView)(QWidget* parent) = nullptr;
    // The page PDF exports are printed from, off the record, in Penmoor's
    // renderer program; null when that program is missing, `reason` then
    // says why in words for the user.
    RenderingPage* (*newRenderingPage)(QString* reason) = nullptr;
    // PDF documents for reading, joining and numbering; null when unreadable.
    PdfFile* (*openPdf)(const QString& path) = nullptr;
    PdfFile* (*pdfFromData)(const QByteArray& data) = nullptr;
    PdfFile* (*emptyPdf)() = nullptr;
    // A scrolling view of every page of the PDF file, fitted to its width.
    QWidget* (*newPdfView)(const QString& path, QWidget* parent) = nullptr;
    // The print dialog over the window; once accepted, each page drawn onto
    // the printer on a worker (progress there). done runs on the main thread
    // with whether the job completed and what failed (empty when nothing did).
    void (*printPdf)(const QString& path, QWidget* window, const std::function<void(QPrinter&)>& preset,
                     std::function<void(int page, int count)> progress,
                     std::function<void(bool completed, const QString& failure)> done) = nullptr;
};

// The module's name on disk.
inline const QString kFileName = QStringLiteral("penmoor-web.so");

// Called by the module as it loads (or by a build that has it linked in).
void install(const Functions& functions);

// The module's table, loading it on first call (any thread; the first call
// waits for the load). Null when it cannot be loaded; `reason` then says why,
// in words for the user. A failed load is not tried again.
const Functions* load(QString* reason = nullptr);

// Loads the first of the paths that holds a working module, which installs
// its table; empty when one did, else why none did (the last failure).
QString loadFrom(const QStringList& paths);

// Loads the module on a worker thread (where that is not done yet); then
// `done` runs on the main thread with the table, or null and the reason.
// Nothing runs when the context went meanwhile.
void loadInBackground(QObject* context, std::function<void(const Functions*, const QString& reason)> done);

// Whether the table is there, without loading anything.
bool isLoaded();

// Where the module is looked for, in order: beside the program, then in the
// program's library folder.
QStringList searchPaths();
// Those folders; the programs that come with the module are looked for there too.
QStringList searchFolders();

// For tests: look for the module in these folders instead.
void setSearchFolders(const QStringList& folders);

}  // namespace WebModule
