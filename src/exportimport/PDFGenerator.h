#pragma once

#include "core/Date.h"
#include "exportimport/CustomPrintPageRenderer.h"
#include "entrystore/EntryV3.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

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

    explicit PDFGenerator(EntryV3::Ptr entry, QObject* parent = nullptr);
    explicit PDFGenerator(QList<EntryV3::Ptr> entries, QObject* parent = nullptr);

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

    // ---- The journal's PDF.
    using RendererCustomizer = std::function<void(CustomPrintPageRenderer&)>;
    using FileCompletion = std::function<void(const std::optional<QString>&)>;
    // Prints the journal's documents one after the other, an optional cover
    // first, and joins them into Documents/pdfName. The completion runs once,
    // on the main thread, with the file's path, or none on failure.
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

private:
    EntryV3::Ptr m_entry;
    std::optional<QList<EntryV3::Ptr>> m_entries;
};
