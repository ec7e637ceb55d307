/*
 * Runs one PDF export, of a journal or a single entry, and passes the file to ExportHandOff for
 * managing or printing. configure() must come before the first appearance, which starts the work
 * once. m_cancelled makes late callbacks throw their file away, and m_ended tells closePanel()
 * that nothing is running any more. A set m_exportURL means that the screen still holds a file,
 * which is discarded on leaving unless m_handingOver shows that a hand-off is using it.
 */
#include "exportimport/ui/PdfExportViewController.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "exportimport/RenderingPage.h"
#include "exportimport/ui/ExportHandOff.h"
#include "platform/IdleInhibitor.h"
#include "platform/WebModule.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QTimer>
#include <QVBoxLayout>

PdfExportViewController::PdfExportViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("pdfExportScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new ExportProgressPanel(true, this);
    layout->addWidget(m_panel);
    connect(m_panel->manageExportButton(), &QPushButton::clicked, this, &PdfExportViewController::manageExportFile);

    m_closeButton = new QAction(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setToolTip(QStringLiteral("Close the export (Esc)"));
    m_closeButton->setShortcut(Qt::Key_Escape);
    // Escape closes the export only while the focus is on this screen or a child of it, so other
    // windows keep their own Escape. This context needs the action to be added to the widget, as
    // the next line does.
    m_closeButton->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_closeButton);
    connect(m_closeButton, &QAction::triggered, this, &PdfExportViewController::closePanel);
    navigationItem()->setRightBarButtonItems({m_closeButton});
}

PdfExportViewController::~PdfExportViewController() {
    // Left with the file still held (back after the result): it goes now,
    // not with some later clean-up.
    if (m_exportURL && !m_handingOver) DataExporter::discardExportPreparations();
    takeOutPreview();
    // A generator still at work is stopped, as no screen is left to take its result.
    if (m_generator) m_generator->cancel();
    // Covers a screen destroyed without viewDidDisappear(), which otherwise gives the hold back
    // and clears the flag.
    if (m_holdsIdle) IdleInhibitor::release();
}

void PdfExportViewController::configure(const std::optional<DataExporter::DateRange>& range,
                                        PDFGenerator::PDFSplitType splitType, bool pageNumbers, bool coverPage,
                                        const QString& coverPageTitle) {
    // Must be cleared, because viewDidAppear() chooses between the two kinds of export by this
    // pointer alone.
    m_exportSingleTarget.reset();
    m_exportRange = range;
    m_splitType = splitType;
    m_pageNumbers = pageNumbers;
    m_coverPage = coverPage;
    m_coverPageTitle = coverPageTitle;
    m_configured = true;
}

// Resets the journal settings, so that nothing from an earlier configure() stays behind. Only the
// entry itself is passed on to the generator.
void PdfExportViewController::configure(const EntryV3::Ptr& singleEntry) {
    m_exportSingleTarget = singleEntry;
    m_exportRange.reset();
    m_splitType = PDFGenerator::PDFSplitType::day;
    m_pageNumbers = false;
    m_coverPage = false;
    m_coverPageTitle.clear();
    m_configured = true;
}

void PdfExportViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    navigationItem()->setHidesBackButton(true);
    // performPrintingInstead is read here for the title and again in journalResult() for the
    // route, so it has to be set before the view loads.
    setTitle(performPrintingInstead ? QStringLiteral("Print") : QStringLiteral("PDF Export"));
    m_panel->setMessage(QStringLiteral("Preparing..."));
    m_panel->manageExportButton()->hide();
    if (NavigationController* navigation = navigationController(); navigation && navigation->viewControllers().size() >= 2)
        navigationItem()->setLeftBarButtonItems({});
}

void PdfExportViewController::applyModalRule() {
    // A successful export leaves the rule in force. Once viewDidDisappear() has lifted it, coming
    // back with the finished file does not set it again.
    if (m_exportURL) return;
    if (NavigationController* navigation = navigationController()) navigation->setModalInPresentation(true);
}

void PdfExportViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    applyModalRule();
}

void PdfExportViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    applyModalRule();
    // Coming back from a screen shown on top also ends up here and must not start a second export.
    if (!m_firstAppear) return;
    m_firstAppear = false;
    if (!m_configured) {
        auto* alert = new AlertView(QStringLiteral("Internal Error"),
                                    QStringLiteral("App internal export configuration not supplied, export cannot "
                                                   "proceed. Please report this issue to the app developer."),
                                    QStringLiteral("OK"), this);
        alert->show();
        m_panel->stopActivity();
        m_panel->setMessage(QStringLiteral("An internal error occurred :("));
        return;
    }
    IdleInhibitor::acquire(QStringLiteral("Exporting a journal"));
    // Pairs this acquire() with exactly one release(), made either on disappearing or in the
    // destructor, whichever comes first.
    m_holdsIdle = true;
    if (m_exportSingleTarget) startSingleEntryExport();
    else startJournalExport();
}

void PdfExportViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    NavigationController* navigation = navigationController();
    if (navigation) navigation->setModalInPresentation(false);
    if (std::exchange(m_holdsIdle, false)) IdleInhibitor::release();
    // Gone back with the file still held: it goes now, not with some later clean-up.
    if ((!navigation || !navigation->viewControllers().contains(this)) && m_exportURL && !m_handingOver) {
        // Emptied before the discard, so the destructor finds no file and does not discard again.
        m_exportURL.reset();
        DataExporter::discardExportPreparations();
    }
}

// Shows the pages while they are rendered. If the web module is not loaded yet, this returns at
// once and is called again from the load's callback, this time passing the isLoaded() test. The
// generator is remembered even when no preview can be shown, because cancelling and reading the
// failure need it.
void PdfExportViewController::showPreview(PDFGenerator* generator) {
    m_generator = generator;
    QFrame* frame = m_panel->renderingPreviewView();
    if (!frame || !generator) return;
    if (!WebModule::isLoaded()) {
        // Loading it maps the web engine: not on the main thread.
        QPointer<PDFGenerator> alive(generator);
        // While the module was loading, the generator may have gone or been replaced, or a preview
        // may have been made. Only the current generator without a preview goes on.
        WebModule::loadInBackground(this, [this, alive](const WebModule::Functions* module, const QString&) {
            if (module && alive && alive == m_generator && !m_renderingWebView) showPreview(alive);
        });
        return;
    }
    RenderingPage* page = generator->getRenderingWebView();
    // Without the web module the export fails at once and says why.
    if (!page) return;
    // The page stays the generator's: the view only shows it.
    QWidget* view = page->newPreview(frame);
    view->setObjectName(QStringLiteral("renderingWebView"));
    view->setAccessibleName(QStringLiteral("Pages Being Rendered"));
    // The view is for looking at only: without focus or a context menu it does not take the
    // keyboard from the panel.
    view->setFocusPolicy(Qt::NoFocus);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    view->setGeometry(0, 0, 300, 250);
    view->show();
    m_renderingWebView = view;
}

void PdfExportViewController::takeOutPreview() {
    if (QWidget* view = m_renderingWebView) {
        // Out of the frame before the frame goes; the page is left to the generator.
        view->setParent(nullptr);
        view->hide();
        // Deleted later and not at once, because this can run inside the generator's own result
        // callback while its page is being shown.
        view->deleteLater();
        m_renderingWebView.clear();
    }
}

// Ends the screen as a failed export would, but with its own message and no alert. Setting m_ended
// lets Close leave without cancelling anything.
void PdfExportViewController::failWithoutJournal() {
    writeLog(QStringLiteral("PDF export: no journal is open."));
    m_panel->setMessage(QStringLiteral("No journal is open."));
    navigationItem()->setHidesBackButton(false);
    if (NavigationController* navigation = navigationController()) navigation->setModalInPresentation(false);
    m_panel->stopActivity();
    takeOutPreview();
    m_panel->removePreview();
    m_ended = true;
}

void PdfExportViewController::startJournalExport() {
    const std::optional<QString> group = EntryV3::currentDiaryGroup();
    if (!group) {
        failWithoutJournal();
        return;
    }
    // The export can outlast the screen, so the callbacks below hold a QPointer and test it before
    // each use.
    QPointer<PdfExportViewController> self(this);
    DataExporter::exportPDF(
        *group, m_exportRange, m_coverPage, m_coverPageTitle, m_pageNumbers, m_splitType,
        [self](PDFGenerator* generator) {
            if (self && !self->m_cancelled) {
                self->showPreview(generator);
                return;
            }
            // Closed while the journal was measured: it ends as soon as it begins.
            QTimer::singleShot(0, generator, [generator] { generator->cancel(); });
        },
        [self](const PDFGenerator::Progress& progress) {
            if (self) self->m_panel->setMessage(progress.description());
        },
        [self](const std::optional<QString>& url) {
            if (!self || self->m_cancelled) {
                // With the screen gone or closed, journalResult() will not see this file, so it is
                // discarded here.
                if (url) DataExporter::discardExportPreparations();
                return;
            }
            // The generator goes right after this; what failed stays here.
            if (!url) self->keepFailure();
            // The result is shown a second later. Close can still be pressed in that time, which
            // is why journalResult() tests for a cancellation again.
            QTimer::singleShot(1000, self, [self, url] {
                if (self) self->journalResult(url);
            });
        });
}

namespace {

// Empty by default, in which case startSingleEntryExport() makes a PDFGenerator itself.
PdfExportViewController::GeneratorFactory& singleEntryGeneratorFactory() {
    static PdfExportViewController::GeneratorFactory factory;
    return factory;
}

}  // namespace

void PdfExportViewController::setSingleEntryGeneratorFactory(GeneratorFactory factory) {
    singleEntryGeneratorFactory() = std::move(factory);
}

void PdfExportViewController::startSingleEntryExport() {
    PDFGenerator* generator = singleEntryGeneratorFactory() ? singleEntryGeneratorFactory()(m_exportSingleTarget, this)
                                                            : new PDFGenerator(m_exportSingleTarget, this);
    showPreview(generator);
    m_panel->setMessage(QStringLiteral("Generating file..."));
    QPointer<PdfExportViewController> self(this);
    QPointer<PDFGenerator> alive(generator);
    // Generating starts after a second. If the screen is closed or the generator goes before then,
    // no file is made.
    QTimer::singleShot(1000, this, [self, alive] {
        if (!self || !alive || self->m_cancelled) return;
        alive->generatePDFfileFromEntryAndGetURL([self](const std::optional<QString>& url) {
            if (self) self->singleEntryResult(url);
        });
    });
}

// Takes a journal's result one of three ways: dropped after a cancellation, sent to print, or
// passed to singleEntryResult() when it failed or is an ordinary export.
void PdfExportViewController::journalResult(const std::optional<QString>& url) {
    if (dropAfterCancel(url)) return;
    if (!url) {
        singleEntryResult(url);
        return;
    }
    if (performPrintingInstead) {
        QPointer<PdfExportViewController> self(this);
        // m_exportURL stays empty on the print route, so Close leaves without asking about
        // discarding, and the button for managing the file stays hidden. finishStep() clears the
        // flag again.
        m_handingOver = true;
        ExportHandOff::managePrintFileURL(
            *url, this,
            [self](const QString& text) {
                if (self) self->m_panel->setMessage(text);
            },
            [self](bool) {
                // The argument is not used: whatever it says, the step ends with "Done!" and the
                // screen closes.
                if (self) self->finishStep();
            });
        exportFinished(true);
        return;
    }
    singleEntryResult(url);
}

void PdfExportViewController::keepFailure() {
    // A failed journal export calls this twice: from the generator's callback, and a second later
    // from singleEntryResult(). If the generator has gone by the second call, the reasons copied
    // by the first one stay.
    if (!m_generator) return;
    m_failureReason = m_generator->failureReason();
    m_failureDetail = m_generator->failureDetail();
    m_unavailableReason = m_generator->unavailableReason();
}

bool PdfExportViewController::dropAfterCancel(const std::optional<QString>& url) {
    if (!m_cancelled) return false;
    // Made in the moment before Close: nobody asked for it any more.
    if (url) DataExporter::discardExportPreparations();
    return true;
}

// The last step for both kinds of export: journalResult() sends its failures and its ordinary
// files here too. It ends in one of three ways: PDF making is unavailable, the export failed, or
// the file is ready.
void PdfExportViewController::singleEntryResult(const std::optional<QString>& url) {
    if (dropAfterCancel(url)) return;
    if (!url) keepFailure();
    if (!url && m_failureReason == PDFGenerator::FailureReason::unavailable) {
        auto* alert = new AlertController(
            QStringLiteral("PDF Export Unavailable"),
            QStringLiteral("PDF files cannot be made. %1 Your entries are not affected.").arg(m_unavailableReason));
        alert->setObjectName(QStringLiteral("pdfExportUnavailableAlert"));
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default));
        present(alert, true);
        // Has to come before the panel message below, because it writes its own general error text
        // to the panel and would overwrite it.
        exportFinished(false);
        // Nothing to report: the panel says what is missing instead.
        m_panel->setMessage(QStringLiteral("PDF Export Unavailable\n\n") + m_unavailableReason);
        return;
    }
    if (!url) {
        QString message = QStringLiteral("Something went wrong. Export failed.");
        if (!m_failureDetail.isEmpty()) message += QStringLiteral("\n\n") + m_failureDetail;
        auto* alert = new AlertController(QStringLiteral("Error"), message);
        alert->setObjectName(QStringLiteral("pdfExportFailedAlert"));
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default));
        present(alert, true);
        exportFinished(false);
        return;
    }
    m_panel->manageExportButton()->show();
    // From here the screen holds the file: Close asks before discarding it, and going back
    // discards it.
    m_exportURL = url;
    exportFinished(true);
    m_panel->manageExportButton()->setFocus(Qt::OtherFocusReason);
}

// Shared ending for success and failure. Only a failure lifts the modal rule here; after a success
// it stays until the screen disappears, as the file still has to be handed over.
void PdfExportViewController::exportFinished(bool success) {
    navigationItem()->setHidesBackButton(false);
    if (!success)
        if (NavigationController* navigation = navigationController()) navigation->setModalInPresentation(false);
    m_panel->setMessage(success ? QStringLiteral("Your Export is Ready!")
                                : QStringLiteral("An error occurred :(\n\nPlease report the problem if the issue persists."));
    m_panel->stopActivity();
    takeOutPreview();
    m_panel->removePreview();
    m_ended = true;
}

void PdfExportViewController::manageExportFile() {
    if (!m_exportURL || m_handingOver) return;
    // Refuses a second click and keeps viewDidDisappear() and the destructor from discarding the
    // file while the hand-off uses it.
    m_handingOver = true;
    m_panel->manageExportButton()->setEnabled(false);
    QPointer<PdfExportViewController> self(this);
    ExportHandOff::manageExportFileURL(
        *m_exportURL, this,
        [self] {
            if (self) self->finishStep();
        },
        [self] {
            // The hand-off did not finish the step. m_exportURL is still set, so enabling the
            // button lets the same file be tried again.
            if (!self) return;
            self->m_handingOver = false;
            self->m_panel->manageExportButton()->setEnabled(true);
        });
}

void PdfExportViewController::finishStep() {
    m_handingOver = false;
    m_panel->setMessage(QStringLiteral("Done!"));
    // The file is let go without being discarded. With the URL empty, closePanel() closes a second
    // later without a question, and leaving the screen discards nothing.
    m_exportURL.reset();
    m_panel->manageExportButton()->setEnabled(false);
    QPointer<PdfExportViewController> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self) self->closePanel();
    });
}

void PdfExportViewController::closePanel() {
    if (!m_closeButton->isEnabled()) return;
    // Before the first appearance nothing has been started, so there is nothing to cancel and the
    // plain close below is enough.
    if (!m_ended && !m_firstAppear) {
        // Left while it runs: it stops now, its renderer with it, and leaves nothing.
        print(QStringLiteral("PDF export: closed while it ran; cancelling it."));
        // Set before cancel(), so that a result callback set off by it already sees the
        // cancellation and shows no error.
        m_cancelled = true;
        m_ended = true;
        if (m_generator) m_generator->cancel();
        takeOutPreview();
        closeScreen();
        return;
    }
    if (!m_exportURL) {
        closeScreen();
        return;
    }
    auto* alert = new AlertController(QStringLiteral("Close Export Panel?"),
                                      QStringLiteral("Are you sure you want to discard your export and close the "
                                                     "export panel?"));
    alert->setObjectName(QStringLiteral("closeExportPanelAlert"));
    QPointer<PdfExportViewController> self(this);
    alert->addAction(AlertAction(QStringLiteral("Discard & Close"), AlertAction::Style::Destructive,
                                 [self](const AlertAction&) {
                                     if (!self) return;
                                     // The export goes now rather than at some later clean-up.
                                     self->m_exportURL.reset();
                                     // The URL is emptied before this and the file discarded
                                     // before the screen closes, so viewDidDisappear() and the
                                     // destructor have nothing left to discard.
                                     DataExporter::discardExportPreparations();
                                     self->closeScreen();
                                 }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    present(alert, true);
}

void PdfExportViewController::closeScreen() {
    NavigationController* navigation = navigationController();
    // With two or more screens on the stack only this one is popped. As the sole screen it takes
    // the whole navigation controller with it, and without a controller it dismisses itself.
    if (navigation && navigation->viewControllers().size() >= 2) navigation->popViewController(true);
    else if (navigation) navigation->dismiss(true);
    else dismiss(true);
}
