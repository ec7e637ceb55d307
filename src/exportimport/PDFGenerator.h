#pragma once

#include "core/Date.h"
#include "exportimport/CustomPrintPageRenderer.h"
#include "entrystore/EntryV3.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ExportPictures;
class PDFExportRun;
class RenderingPage;

// Turns one entry, or the entries of a journal, into PDF: the HTML documents
// built here from the export templates are printed by the rendering stage,
// and its page files joined by merge(). A generator serves one export.
//
// The HTML builders read templates and entry files and keep no state between
// calls, so they may run on any thread; each document prints exactly the
// user's words: every inserted text is escaped, and a placeholder typed in an
// entry stays as it was typed.
class PDFGenerator : public QObject {
    Q_OBJECT

public:
    // A progress report of a PDF export.
    struct Progress {
        QString message;
        std::optional<double> progress;  // 0 to 1, when known

        Progress(QString message, std::optional<double> progress = std::nullopt)  // NOLINT
            : message(std::move(message)), progress(progress) {}
        // The message, then (on a line of its own when the message has
        // several) the percentage with one decimal in brackets: "Merging (45.7%)".
        QString description() const;
        bool operator==(const Progress&) const = default;
    };
    using ProgressHandler = std::function<void(const Progress&)>;

    // How a journal export is cut into documents, each starting on a new page.
    enum class PDFSplitType {
        day,    // one per entry
        month,  // one per calendar month
        none,   // one in all
    };

    // Both ends belong to the range.
    using DateRange = std::pair<Date, Date>;

    // Why the last export of this generator gave no file.
    enum class FailureReason {
        noEntries,        // nothing to print: no entry in the range (and no cover)
        templateMissing,  // a template or the entry's text could not be read
        workingFolder,    // the working folder or a working file could not be written
        render,           // a page did not load or print
        merge,            // the pages could not be joined into the result
        busy,             // another export of this program was running
        cancelled,
        unavailable,      // the web module, which prints the pages, could not be loaded
    };

    explicit PDFGenerator(EntryV3::Ptr entry, QObject* parent = nullptr);
    explicit PDFGenerator(QList<EntryV3::Ptr> entries, QObject* parent = nullptr);
    // Cancels a running export.
    ~PDFGenerator() override;

    // Exactly one is set, for the generator's whole life.
    const EntryV3::Ptr& entry() const { return m_entry; }
    const std::optional<QList<EntryV3::Ptr>>& entries() const { return m_entries; }

    // The document of the one entry, to be loaded from a file in the entry's
    // folder (attachments are referenced by name); none without an entry, for
    // an entry not available, or when a template or the text cannot be read.
    std::optional<QString> generateHTMLFromEntry() const;
    // The documents of the journal export in rendering order (attachments by
    // full path, or embedded); none without a list or when a template is
    // missing. Entries without a date and entries outside the range are left out.
    std::optional<QStringList> generateHTMLFromEntries(PDFSplitType splitType,
                                                       const std::optional<DateRange>& range) const;

    // The cover page with the title, its angle brackets dropped; none when
    // the template cannot be read.
    static std::optional<QString> frontPageHTML(const QString& title);

    using RendererCustomizer = std::function<void(CustomPrintPageRenderer&)>;
    using FileCompletion = std::function<void(const std::optional<QString>&)>;

    // ---- Rendering. One export runs at a time in the whole program: a second
    // started meanwhile completes with none (busy). Every export works in
    // Documents/"Penmoor Export PDF tmp", prints its pages into the pages
    // folder, and removes both before it completes.

    // The page exports are printed from, made on first use (null when the
    // web module is missing). The generator owns it; a preview may show it
    // but must not take it over.
    RenderingPage* getRenderingWebView();

    // Prints the generator's entry, numbered from 1, to Documents/"Penmoor
    // Export " + its date as "yyyyMMdd HHmmss" (or "UnknownDate") + ".pdf",
    // replacing a file of that name. The completion runs once, on the main
    // thread, with the file's path, or none.
    void generatePDFfileFromEntryAndGetURL(FileCompletion completion);

    // Stops the running export: its load, its timers and its merge; removes
    // its working folder and any result of it; completes it with none, once.
    // Also runs as the program quits and when the generator goes.
    void cancel();
    // Why the last export completed with none; none after a file was made.
    std::optional<FailureReason> failureReason() const { return m_failureReason; }
    // Why the web module could not be loaded, in words for the user (with unavailable).
    QString unavailableReason() const { return m_unavailableReason; }
    // What failed, in words for the user, naming the entry (or month) whose
    // page it was when one was; empty when there is nothing to add.
    QString failureDetail() const { return m_failureDetail; }

    // Prints the loaded page into `file`, a new file in the pages folder,
    // with the renderer's layout, its numbers stamped on; done runs on the
    // main thread with the page's PDF file there (empty when printing
    // failed) and the page count.
    using DrawCompletion = std::function<void(const QString& pdf, int pageCount)>;
    static void drawPDF(const CustomPrintPageRenderer& renderer, RenderingPage& page, const QString& file,
                        DrawCompletion done);

    // The export's working folder.
    static QString workingFolderPath();
    // The folder the export's pages print into, owner-only in the private
    // cache folder; made for each export and gone with it.
    static QString pagesFolderPath();
    // The single entry's file name for its date.
    static QString singleEntryFileName(const std::optional<Date>& date);

    // How long a loaded page may wait for its images before the load fails.
    static constexpr int kImageWaitLimitMs = 60000;

    // ---- The journal's PDF.
    // Prints the journal's documents one after the other, an optional cover
    // first, and joins them into Documents/pdfName (one file name). The
    // completion runs once, on the main thread, with the file's path, or
    // none on failure; an export without any page gives none (noEntries).
    void generatePDFfileFromEntriesAndGetURL(const QString& pdfName, bool frontPage, const QString& frontPageTitle,
                                             bool pageNumbers, PDFSplitType splitType,
                                             const std::optional<DateRange>& range,
                                             RendererCustomizer customizeRenderer, ProgressHandler progressUpdate,
                                             FileCompletion completion);

    // ---- Joining PDF files.
    struct MergeResult {
        bool written = false;        // the output holds the joined pages
        QStringList skippedSources;  // sources that could not be read as PDF (never deleted)
        bool operator==(const MergeResult&) const = default;
    };
    using MergeCompletion = std::function<void(const MergeResult&)>;
    // Read on the merge's thread before each page and while the output is
    // written; true stops the merge, which then writes nothing.
    using CancelCheck = std::function<bool()>;

    // Copies the pages of the readable sources, in order and each with its
    // own page size, into the output, on a user-initiated global queue; a
    // "Merging PDFs" report after each page and then the completion, once, on
    // the main thread. With deleteOriginals, each readable source is removed
    // once its pages are copied. The output is replaced only by a complete
    // file: when it cannot be written, or on cancel, an older file stays as it
    // was and no part of a new one is left.
    static void merge(const QStringList& pdfUrls, bool deleteOriginals, const QString& outputUrl,
                      ProgressHandler progressUpdate, MergeCompletion completion, CancelCheck isCancelled = {});
    // The documents' pages joined, on the calling thread; unreadable
    // documents add nothing, and no pages give a PDF without pages.
    static QByteArray merge(const QList<QByteArray>& pdfs);
    // merge(pdfs) written (atomically) to the Documents folder under pdfName;
    // none when the name is not one file name or the write fails.
    static std::optional<QString> mergePDFAndGetURL(const QString& pdfName, const QList<QByteArray>& pdfs);

protected:
    // Starts loading a working file into the rendering page.
    virtual void loadWorkingFile(const QUrl& url);

private:
    // The HTML builders on their own, for the export's background work;
    // pictures, when given, as they prepared them. labels gets what each
    // document holds, in words for the user.
    static std::optional<QString> htmlFromEntry(const EntryV3::Ptr& entry, const ExportPictures* pictures = nullptr);
    static std::optional<QStringList> htmlFromEntries(const QList<EntryV3::Ptr>& entries, PDFSplitType splitType,
                                                      const std::optional<DateRange>& range,
                                                      const ExportPictures* pictures = nullptr,
                                                      QStringList* labels = nullptr);

    using LoadFinishAction = std::function<void(bool success)>;
    using LoadProgressAction = std::function<void(const Progress&)>;

    RenderingPage* renderingPage();
    void setUpTimers();
    // Lets the rendering page go; the next load makes another.
    void releaseRenderingPage();
    // Installs the actions, then loads the file.
    void startLoad(const QString& path, LoadFinishAction finish, LoadProgressAction progress = {});
    void webViewDidStartProvisionalNavigation();
    void webViewDidFinish(bool ok);
    void webViewLoadingCallback();
    void checkWebViewLoaded(quint64 load);
    void checkImages(quint64 load);
    void reportNavigationFailure(const QString& prefix);
    void finishLoad(bool success);
    // Ends the load as failed. A load that fails twice (a renderer's end, then
    // the failed navigation it causes) is told by the first reason.
    void failLoad(const QString& reason);
    double estimatedProgress() const { return m_loadProgress / 100.0; }
    void stopLoading();

    // A run of an export; false (and a completion with none) when another runs.
    bool beginRun(FileCompletion completion, ProgressHandler progress);
    void failRun(FailureReason reason, const QString& detail = {});
    // Why the current load failed, for the user.
    QString loadFailureText() const;
    // Why the current page's print failed, for the user.
    QString printFailureText() const;
    void rendererEnded();
    // Why the renderer ended, for the user.
    QString rendererEndText() const;
    void succeedRun(const QString& path);
    // Background disk work of the run, then `then` on the main thread while
    // the run goes on; nothing after the run ended or the generator went.
    void runOnDisk(std::function<bool()> work, std::function<void(bool)> then);

    void prepareWorkingFolder(std::function<void()> next);
    void renderSingleEntry(const QString& html, const QString& entryFolder);
    void renderDocument(int index, int firstPageNumber);
    void finishRendering(bool success);
    void generateFrontPagePDF(const QString& title, RendererCustomizer customizeRenderer,
                              std::function<void(const std::optional<QString>&)> completion);
    void mergePages();

    EntryV3::Ptr m_entry;
    std::optional<QList<EntryV3::Ptr>> m_entries;

    // Disposed of, not deleted: it may still print.
    RenderingPage* m_page = nullptr;
    QString m_unavailableReason;
    QString m_failureDetail;
    // Why the last load failed, for the user; empty when it did not.
    QString m_loadFailure;
    // The renderer ended since the current load began, and why (empty: unexpectedly).
    bool m_rendererEnded = false;
    QString m_rendererEndReason;

    QTimer m_loadingTimer;
    QTimer m_imageWatchdog;
    LoadFinishAction m_actionToExecuteAtFinishLoad;
    LoadProgressAction m_actionToExecuteAtLoadProgressUpdate;
    // Each load's delayed steps carry its number; a later load or an ended one drops them.
    quint64 m_loadNumber = 0;
    bool m_loading = false;
    bool m_urlChanged = false;
    int m_loadProgress = 0;
    QString m_loadError;
    QString m_loadErrorDetail;
    QUrl m_loadUrl;

    std::shared_ptr<PDFExportRun> m_run;
    std::optional<FailureReason> m_failureReason;
};
