/*
 * Lets the user choose a ZIP backup and imports it while an alert shows the progress. Selecting
 * the row opens a file dialog; its answer presents the alert, and the alert's completion hands the
 * work to a background queue. Progress and result come back through mainAsync, so widgets are
 * touched on the main thread only. The import can outlive the screen, so the steps back go through
 * a QPointer; without a screen, a success is still shown through VCManager.
 */
#include "exportimport/ui/ImportTableViewControllerV3.h"

#include "core/Log.h"
#include "core/ui/AlertView.h"
#include "platform/GlobalQueue.h"
#include "platform/SystemImage.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

namespace {

const QString kImportRowTitle = QStringLiteral("Import from ZIP Backup...");

// Holds the replacement importer. It is built on first use and stays empty until setImporter()
// fills it.
ImportTableViewControllerV3::Importer& importRunner() {
    static ImportTableViewControllerV3::Importer runner;
    return runner;
}

DataImporter::Result runImport(const QString& archive, const ZipExtractor::Progress& progress,
                               const std::atomic<bool>* cancel) {
    // An empty std::function tests as false, which leads to DataImporter below.
    if (const ImportTableViewControllerV3::Importer& runner = importRunner()) return runner(archive, progress, cancel);
    return DataImporter::importFromZip(archive, progress, cancel);
}

// If neither folder exists the result is empty, and the choice of a start folder is left to
// QFileDialog.
QString importDialogFolder() {
    for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return {};
}

// The new journals are read afresh: the open one closes and the picker lists them.
void showImportedJournals(const DataImporter::Result& result) {
    // The two lists are copied because this can run after the caller's result has gone: it may
    // wait for the unlock and then for a dismissal.
    auto then = [notImported = result.notImported, withoutEntries = result.withoutEntries] {
        VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.showJournalPicker(); });
        if (notImported.isEmpty() && withoutEntries.isEmpty()) return;
        QStringList sentences;
        if (!notImported.isEmpty())
            sentences.append(QStringLiteral("These journals of the archive could not be added: ") +
                             notImported.join(QStringLiteral(", ")) + QStringLiteral("."));
        if (!withoutEntries.isEmpty())
            sentences.append(QStringLiteral("These folders of the archive hold no entries and were left out: ") +
                             withoutEntries.join(QStringLiteral(", ")) + QStringLiteral("."));
        sentences.append(QStringLiteral("The others were imported."));
        // The application is the parent, since the import screen may have been dismissed by now.
        auto* alert = new AlertView(QStringLiteral("Some Journals Not Imported"), sentences.join(QLatin1Char(' ')),
                                    QStringLiteral("OK"), qApp);
        alert->show();
    };
    // Ended beneath the lock: the sheets and the journal close once the
    // person is back, never taking the passcode screen with them.
    VCManager::whenUnlocked(qApp, [then] {
        ViewController* launch = VCManager::launchViewController();
        if (!launch) return;
        // With something presented, closing the journal is handed to dismiss() as its completion.
        // With nothing presented there is no dismissal to wait for, so it runs at once.
        if (launch->presentedViewController()) launch->dismiss(true, then);
        else then();
    });
}

}  // namespace

// Call this only while no import is running: the worker reads the function by reference and
// without a lock. Passing an empty importer brings DataImporter back.
void ImportTableViewControllerV3::setImporter(Importer importer) { importRunner() = std::move(importer); }

ImportTableViewControllerV3::ImportTableViewControllerV3(QWidget* parent) : MyStaticTableViewController(
                                                                                TableView::Style::InsetGrouped, parent) {
    setObjectName(QStringLiteral("importScreen"));
    setTitle(QStringLiteral("Import Data"));
}

ImportTableViewControllerV3::~ImportTableViewControllerV3() {
    // The dialog's parent is window(), which can outlive this screen, so it is removed here.
    // deleteLater() lets a dialog signal that is still on the stack return first.
    if (m_fileDialog) m_fileDialog->deleteLater();
}

int ImportTableViewControllerV3::numberOfSections(const TableView*) const { return 1; }

int ImportTableViewControllerV3::numberOfRows(const TableView*, int section) const { return section == 0 ? 1 : 0; }

TableViewCell* ImportTableViewControllerV3::cellForRow(TableView*, const IndexPath& indexPath) {
    auto* cell = new TableViewCell;
    // A path outside the single row gets a blank cell, not null.
    if (indexPath.section != 0 || indexPath.row != 0) return cell;
    cell->setObjectName(QStringLiteral("standardImportCell"));
    cell->setIcon(SystemImage::named(QStringLiteral("square.and.arrow.down")));
    cell->textLabel()->setText(kImportRowTitle);
    cell->setAccessibilityLabels(kImportRowTitle, std::nullopt);
    cell->setAccessibilityHint(QStringLiteral("Chooses a ZIP backup to import its journals."));
    cell->setToolTip(QStringLiteral("Choose a ZIP backup made by Penmoor and add its journals"));
    // Kept for the focus in viewDidAppear() and the comparison in didSelectRow(). The QPointer
    // clears itself when the cell is deleted.
    m_standardImportCell = cell;
    return cell;
}

QString ImportTableViewControllerV3::titleForFooter(const TableView*, int section) const {
    if (section != 0) return {};
    return QStringLiteral(
        "Each journal of the backup is added as a new journal, named after it with the time of the import. "
        "None of your journals is changed.");
}

void ImportTableViewControllerV3::viewDidLoad() {
    MyStaticTableViewController::viewDidLoad();
    tableView()->setAccessibleName(QStringLiteral("Import Data"));
}

void ImportTableViewControllerV3::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    if (m_standardImportCell) m_standardImportCell->setFocus(Qt::OtherFocusReason);
}

void ImportTableViewControllerV3::didSelectRow(TableView* tableView, const IndexPath& indexPath) {
    // The second test matters when both sides are null: a path without a cell would otherwise
    // equal a cleared pointer and open the dialog.
    if (tableView->cellForRow(indexPath) == m_standardImportCell && m_standardImportCell) openFileDialog();
}

void ImportTableViewControllerV3::openFileDialog() {
    // One dialog or import at a time; selecting the row again does nothing until both pointers are
    // clear.
    if (m_fileDialog || m_importingAlert) return;
    auto* dialog = new QFileDialog(window(), QStringLiteral("Import from ZIP Backup"), importDialogFolder(),
                                   QStringLiteral("ZIP archives (*.zip)"));
    dialog->setObjectName(QStringLiteral("importFileDialog"));
    FileDialogs::nameKindsByFileName(dialog);
    dialog->setAccessibleName(QStringLiteral("Import from ZIP Backup"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_fileDialog = dialog;
    // Answered once: with the files, or as cancelled when it closes otherwise.
    auto answered = std::make_shared<bool>(false);
    QPointer<ImportTableViewControllerV3> self(this);
    connect(dialog, &QFileDialog::filesSelected, this, [self, answered](const QStringList& files) {
        *answered = true;
        if (self) self->documentPickerDidPickDocuments(files);
    });
    // Cancel, Escape and closing the window all end in rejected. The flag keeps it from counting
    // as a cancellation once files were delivered.
    connect(dialog, &QDialog::rejected, this, [self, answered] {
        if (*answered) return;
        *answered = true;
        if (self) self->documentPickerWasCancelled();
    });
    dialog->open();
}

void ImportTableViewControllerV3::documentPickerWasCancelled() {
    if (m_fileDialog) m_fileDialog->close();
}

void ImportTableViewControllerV3::documentPickerDidPickDocuments(const QStringList& files) {
    if (files.isEmpty() || m_importingAlert) return;
    const QString archive = files.first();  // further files are not imported
    auto* alert = new AlertController(QStringLiteral("Importing..."), QStringLiteral("Please wait..."));
    alert->setObjectName(QStringLiteral("importingAlert"));
    // Set before present(), so that another selection of the row or a second answer is refused
    // from here on, not only once the alert is up.
    m_importingAlert = alert;
    QPointer<ImportTableViewControllerV3> self(this);
    // The import starts from the completion, so the alert is in place before the first progress
    // message.
    present(alert, true, [self, archive] {
        if (self) self->startImport(archive);
    });
}

void ImportTableViewControllerV3::startImport(const QString& archive) {
    // Each run gets its own flag. The worker and the quit handler hold shares of it, so the raw
    // pointer given to the importer stays valid after m_cancel is reset or the screen is
    // destroyed.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // Quitting stops the unpacking instead of waiting for it, also once this
    // screen has gone (the import goes on without it); a journal already
    // being moved finishes.
    QPointer<QObject> quitWatch = new QObject(qApp);
    // quitWatch is the context object of this connection, so deleting it when the import ends also
    // removes the handler. Its parent is the application, not the screen, which keeps the handler
    // alive when the screen goes first.
    connect(qApp, &QCoreApplication::aboutToQuit, quitWatch, [cancel] { cancel->store(true); });
    QPointer<ImportTableViewControllerV3> self(this);
    print(QStringLiteral("Importing from ") + archive);
    GlobalQueue::async(QualityOfService::userInitiated, [self, archive, cancel, quitWatch] {
        const ZipExtractor::Progress progress = [self](quint64 done, quint64 total) {
            // The worker only copies self and leaves the test to the main thread. The screen lives
            // there and could be destroyed between a test and a use made on the worker.
            GlobalQueue::mainAsync([self, done, total] {
                if (self) self->unzipProgress(done, total);
            });
        };
        const DataImporter::Result result = runImport(archive, progress, cancel.get());
        GlobalQueue::mainAsync([self, result, quitWatch] {
            // Deleted on the main thread, where it was created. If the application has already
            // deleted it, data() is null and nothing happens.
            delete quitWatch.data();
            if (self) self->importFinished(result);
            else if (result.success) showImportedJournals(result);
        });
    });
}

void ImportTableViewControllerV3::unzipProgress(quint64 done, quint64 total) {
    // A queued report can arrive when the alert has already gone; it is then dropped.
    if (!m_importingAlert) return;
    // Tested before the percentage, so 0 of 0 counts as unpacked. The test for a zero total below
    // therefore only matters when done is not zero.
    if (done == total) {
        m_importingAlert->setMessage(QStringLiteral("Unzipped! Validating and Recreating Journal..."));
        return;
    }
    // The product is formed in 128 bits, because done * 100 would overflow 64 bits above roughly
    // 184 petabytes. The division rounds down: 999 of 1000 gives 99, so 100% is not shown before
    // the end.
    const quint64 percent = total == 0 ? 0 : quint64((unsigned __int128)done * 100 / total);
    m_importingAlert->setMessage(QStringLiteral("Unzipping... (%1%)").arg(percent));
}

void ImportTableViewControllerV3::importFinished(const DataImporter::Result& result) {
    m_cancel.reset();
    QPointer<ImportTableViewControllerV3> self(this);
    // This may run after the alert's dismissal, when the screen can be gone. Hence the copied
    // result, and the application as the parent of the error alert if self is null.
    auto next = [self, result] {
        if (result.success) {
            showImportedJournals(result);
            return;
        }
        QString message = failureMessage;
        if (!result.reason.isEmpty()) message += QStringLiteral("\n\n") + result.reason;
        auto* alert = new AlertView(QStringLiteral("Error"), message, QStringLiteral("Dismiss"),
                                    self ? static_cast<QObject*>(self.data()) : qApp);
        alert->show();
    };
    // The member is cleared before the dismissal, so late progress finds no alert and the row can
    // be used again. An alert that is not presented has nothing to dismiss, and next() runs
    // directly.
    AlertController* alert = m_importingAlert;
    m_importingAlert.clear();
    if (alert && alert->presentingViewController()) alert->dismiss(true, next);
    else next();
}
