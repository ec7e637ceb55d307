/*
 * Runs a journal's ZIP backup on a worker queue and shows its progress and outcome on the main
 * thread. The first appearance starts the export; the worker posts status texts and then the
 * result back through the main queue, where a guarded pointer is checked before the screen is
 * touched. A shared cancel flag links the screen, the quitting application and the worker. A
 * finished archive belongs to the screen until the hand-off takes it, and leaving before that
 * discards it.
 */
#include "exportimport/ui/ZipExportViewController.h"

#include "core/Log.h"
#include "exportimport/ui/ExportHandOff.h"
#include "platform/GlobalQueue.h"
#include "platform/IdleInhibitor.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Built on first use and empty until setExporter fills it; while empty, zipScreenRun falls back to
// DataExporter.
ZipExportViewController::Exporter& zipScreenExporter() {
    static ZipExportViewController::Exporter exporter;
    return exporter;
}

DataExporter::RawExport zipScreenRun(const QString& group, const std::optional<DataExporter::DateRange>& range,
                                     const DataExporter::RawProgress& progress, const std::atomic<bool>* cancel) {
    if (const auto& exporter = zipScreenExporter()) return exporter(group, range, progress, cancel);
    return DataExporter::exportRawDataWithReason(group, range, progress, cancel);
}

}  // namespace

// The worker reads this without a lock, so it has to be set before an export starts. An empty
// function brings the standard export back.
void ZipExportViewController::setExporter(Exporter exporter) { zipScreenExporter() = std::move(exporter); }

ZipExportViewController::ZipExportViewController(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("zipExportScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new ExportProgressPanel(false, this);
    layout->addWidget(m_panel);
    connect(m_panel->manageExportButton(), &QPushButton::clicked, this, &ZipExportViewController::manageExportFile);
}

ZipExportViewController::~ZipExportViewController() {
    // The worker holds its own reference to the flag, so it can go on reading it after the screen
    // is gone. Once exportReturned has run the pointer is null and there is nothing to cancel.
    if (m_cancel) m_cancel->store(true);
    // Left with the archive still here (back after the result): it goes now,
    // not with some later clean-up.
    if (m_exportURL && !m_handedOver) DataExporter::discardExportPreparations();
    // Still set only if the screen goes without a viewDidDisappear since it took the hold; each
    // acquire gets exactly one release.
    if (m_holdsIdle) IdleInhibitor::release();
}

std::optional<QString> ZipExportViewController::progressText(quint64 done, quint64 total) {
    if (total == 0) return std::nullopt;
    // Rounded to whole tenths of a percent first: 1 of 3 gives 333.33, then 333, shown as 33.3%.
    const double permille = std::round(double(done) / double(total) * 1000.0);
    return QStringLiteral("Zipping contents (%1%)").arg(QString::number(permille / 10.0, 'f', 1));
}

void ZipExportViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    navigationItem()->setHidesBackButton(true);
    setTitle(QStringLiteral("ZIP Export"));
    m_panel->setMessage(QStringLiteral("Preparing..."));
    m_panel->manageExportButton()->hide();
}

// Does nothing outside a navigation controller. viewDidDisappear clears the mark, so each
// appearance has to set it again.
void ZipExportViewController::markModal() {
    if (NavigationController* navigation = navigationController()) navigation->setModalInPresentation(true);
}

void ZipExportViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    markModal();
}

void ZipExportViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    markModal();
    // Coming back from a screen that covered this one must not start a second backup.
    if (!m_firstAppear) return;
    m_firstAppear = false;
    IdleInhibitor::acquire(QStringLiteral("Exporting a journal"));
    m_holdsIdle = true;
    startExport();
}

void ZipExportViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (NavigationController* navigation = navigationController()) navigation->setModalInPresentation(false);
    // Clearing the flag in the same step keeps the destructor from releasing a second time.
    if (std::exchange(m_holdsIdle, false)) IdleInhibitor::release();
    // Gone back with the archive still here: it goes now, not with some later clean-up.
    NavigationController* navigation = navigationController();
    // Disappearing is not always leaving: when merely covered, the screen is still among the
    // controllers and keeps its archive. Resetting the URL stops the destructor from discarding
    // again.
    if ((!navigation || !navigation->viewControllers().contains(this)) && m_exportURL && !m_handedOver) {
        m_exportURL.reset();
        DataExporter::discardExportPreparations();
    }
}

void ZipExportViewController::startExport() {
    const std::optional<QString> group = EntryV3::currentDiaryGroup();
    if (!group) {
        writeLog(QStringLiteral("ZIP export: no journal is open."));
        m_panel->setMessage(QStringLiteral("No journal is open."));
        m_panel->stopActivity();
        navigationItem()->setHidesBackButton(false);
        return;
    }
    // A fresh flag for this run, owned jointly by the screen, the quit handler and the worker, so
    // none of them depends on another's lifetime.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // Quitting stops the backup rather than waiting for it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [cancel] { cancel->store(true); });
    QPointer<ZipExportViewController> self(this);
    // Copied here on the main thread, so the worker never reads the screen's members.
    const std::optional<DataExporter::DateRange> range = exportRange;
    GlobalQueue::async(QualityOfService::userInitiated, [self, group = *group, range, cancel] {
        // The text is handed over only when it changes.
        auto last = std::make_shared<QString>();
        // Called on the worker. Comparing the finished texts keeps the main queue from flooding:
        // 500,000 and 500,400 of 1,000,000 both read 50.0%, so the second posts nothing. The last
        // text sits behind a shared pointer because the lambda cannot alter what it captured by
        // value.
        const DataExporter::RawProgress progress = [self, last](quint64 done, quint64 total) {
            const std::optional<QString> text = progressText(done, total);
            if (!text || *text == *last) return;
            *last = *text;
            GlobalQueue::mainAsync([self, text = *text] {
                if (self) self->m_panel->setMessage(text);
            });
        };
        const DataExporter::RawExport result = zipScreenRun(group, range, progress, cancel.get());
        GlobalQueue::mainAsync([self, result] {
            if (!self) {
                // Nobody is left to hand it over.
                if (result.archiveURL) DataExporter::discardExportPreparations();
                return;
            }
            QTimer::singleShot(1000, self, [self, result] {
                if (self) self->exportReturned(result);
            });
        });
    });
}

void ZipExportViewController::exportReturned(const DataExporter::RawExport& result) {
    // The run is over, so the destructor must find no flag to raise. The quit handler keeps its
    // own reference.
    m_cancel.reset();
    if (result.archiveURL) {
        m_panel->manageExportButton()->show();
        m_exportURL = result.archiveURL;
    } else {
        QString message = QStringLiteral("Something went wrong. Export failed.");
        if (!result.failureReason.isEmpty()) message += QStringLiteral("\n\n") + result.failureReason;
        auto* alert = new AlertController(QStringLiteral("Error"), message);
        alert->setObjectName(QStringLiteral("zipExportFailedAlert"));
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default));
        present(alert, true);
    }
    showResult(result.archiveURL.has_value());
}

// Both outcomes bring back the way out that viewDidLoad hid; without this a failed export would
// leave the user with no back button.
void ZipExportViewController::showResult(bool success) {
    navigationItem()->setHidesBackButton(false);
    m_panel->setMessage(success ? QStringLiteral("Your Export is Ready!") : kFailureStatus);
    m_panel->stopActivity();
    if (success) m_panel->manageExportButton()->setFocus(Qt::OtherFocusReason);
}

void ZipExportViewController::manageExportFile() {
    if (!m_exportURL || m_handedOver) return;
    // Set before the hand-off starts: it blocks a second click and tells viewDidDisappear and the
    // destructor to leave the archive alone while the hand-off works with it.
    m_handedOver = true;
    m_panel->manageExportButton()->setEnabled(false);
    QPointer<ZipExportViewController> self(this);
    ExportHandOff::manageExportFileURL(*m_exportURL, this, [self] {
        if (!self) return;
        self->m_exportURL.reset();
        self->m_panel->setMessage(QStringLiteral(":)"));
        if (NavigationController* navigation = self->navigationController()) navigation->popViewController(true);
    }, [self] {
        if (!self) return;
        // The archive is the screen's again: the button can offer it once more, and leaving now
        // discards it.
        self->m_handedOver = false;
        self->m_panel->manageExportButton()->setEnabled(true);
    });
}
