#pragma once

#include "entrypages/ui/SingleEntryExportScreen.h"
#include "exportimport/DataExporter.h"
#include "exportimport/PDFGenerator.h"
#include "exportimport/ui/ExportProgressPanel.h"
#include "platform/ui/ViewController.h"

#include <QAction>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>


// The progress screen that turns the open journal (or a date range of it), or
// one entry, into a PDF, or prints the journal: the generator's pages show in
// a small live preview while they render, then "Save As..." hands the file to
// the user, or the print dialog takes it. Pushed by the export options
// ("pdf_export"), or presented by the entry pager in "PDFDirectExportNVC".
// Main thread.
class PdfExportViewController : public ViewController, public SingleEntryExportScreen {
    Q_OBJECT
public:
    static inline const QString kStoryboardIdentifier = QStringLiteral("PdfExportViewController");
    static inline const QString kNavigationIdentifier = QStringLiteral("PDFDirectExportNVC");

    explicit PdfExportViewController(QWidget* parent = nullptr);
    ~PdfExportViewController() override;

    // Print a journal export instead of offering the file; set before the view loads.
    bool performPrintingInstead = false;

    void configure(const std::optional<DataExporter::DateRange>& range, PDFGenerator::PDFSplitType splitType,
                   bool pageNumbers, bool coverPage, const QString& coverPageTitle);
    void configure(const EntryV3::Ptr& singleEntry) override;

    bool isConfigured() const { return m_configured; }
    std::optional<DataExporter::DateRange> exportRange() const { return m_exportRange; }
    PDFGenerator::PDFSplitType splitType() const { return m_splitType; }
    bool pageNumbers() const { return m_pageNumbers; }
    bool coverPage() const { return m_coverPage; }
    QString coverPageTitle() const { return m_coverPageTitle; }
    const EntryV3::Ptr& exportSingleTarget() const { return m_exportSingleTarget; }
    std::optional<QString> exportURL() const { return m_exportURL; }

    ExportProgressPanel* panel() const { return m_panel; }
    QAction* closeButton() const { return m_closeButton; }
    // The view showing the generator's pages, while it is shown.
    QWidget* renderingWebView() const { return m_renderingWebView; }

    // Makes the generator of a single-entry export (tests put a stand-in here); none for the real one.
    using GeneratorFactory = std::function<PDFGenerator*(const EntryV3::Ptr& entry, QObject* parent)>;
    static void setSingleEntryGeneratorFactory(GeneratorFactory factory);

    void manageExportFile();
    // The Close button (and Escape): asks first while a file is held; while
    // the export runs, cancels it and closes.
    void closePanel();
    // The export ended: with a file, a failure, or none could start.
    bool exportEnded() const { return m_ended; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void applyModalRule();
    void startJournalExport();
    void startSingleEntryExport();
    void showPreview(PDFGenerator* generator);
    void takeOutPreview();
    void journalResult(const std::optional<QString>& url);
    void singleEntryResult(const std::optional<QString>& url);
    void failWithoutJournal();
    // What the generator says of its failure, kept before the generator goes.
    void keepFailure();
    // True when the export was cancelled: its result goes, unshown.
    bool dropAfterCancel(const std::optional<QString>& url);
    void exportFinished(bool success);
    void finishStep();
    void closeScreen();

    ExportProgressPanel* m_panel = nullptr;
    QAction* m_closeButton = nullptr;
    QPointer<QWidget> m_renderingWebView;
    QPointer<PDFGenerator> m_generator;
    bool m_configured = false;
    EntryV3::Ptr m_exportSingleTarget;
    std::optional<DataExporter::DateRange> m_exportRange;
    PDFGenerator::PDFSplitType m_splitType = PDFGenerator::PDFSplitType::month;
    bool m_pageNumbers = true;
    bool m_coverPage = true;
    QString m_coverPageTitle = QStringLiteral("JOURNAL");
    bool m_firstAppear = true;
    bool m_holdsIdle = false;
    bool m_handingOver = false;
    std::optional<QString> m_exportURL;
    std::optional<PDFGenerator::FailureReason> m_failureReason;
    QString m_failureDetail;
    QString m_unavailableReason;
    bool m_ended = false;
    bool m_cancelled = false;
};
