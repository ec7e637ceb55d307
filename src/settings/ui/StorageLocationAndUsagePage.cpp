/*
 * Builds the rows that show where the diary is kept, let the user move it, and report availability
 * and space. The page object is a child of its page controller, and the row closures call back
 * into it. A move runs from row selection through the folder check and the confirmation to
 * changeLocation, which saves the two settings before it touches the diary's state and then closes
 * the settings. The figures and the download request run on a worker queue and return to the main
 * queue, where weak pointers tell whether the label or page still exists.
 */
#include "settings/ui/StorageLocationAndUsagePage.h"

#include "shell/ui/SettingsSaveNotice.h"

#include "core/FileManager.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "platform/CloudDrive.h"
#include "platform/FolderCloudDrive.h"
#include "platform/GlobalQueue.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/TableView.h"
#include "settings/CloudFolderCheck.h"
#include "settings/SettingsPageTexts.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/ui/SettingsSaveNotice.h"

#include <QDirIterator>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMutex>

using Page = SettingsSubmenuTemplateTableViewControllerV3;

namespace {

// Guards the hook, which is set by one thread and read by the workers.
QMutex g_storageFigureHookMutex;
std::function<void()> g_storageFigureHook;

// Copies the hook under the lock and calls it after the lock is released. A hook that holds up its
// job therefore does not block setFigureJobHook or another worker, and it may replace itself
// without a deadlock.
void runStorageFigureHook() {
    std::function<void()> hook;
    {
        QMutexLocker lock(&g_storageFigureHookMutex);
        hook = g_storageFigureHook;
    }
    if (hook) hook();
}

// The cloud folder the user chose, when it is there to be used.
std::optional<QString> usableCloudFolder() { return CloudDrive::current()->containerURL(); }

}  // namespace

void StorageLocationAndUsagePage::registerPage() {
    SettingsPageRegistry::registerPage(kPageId, [](Page& page) {
        // The constructor makes the page the QObject parent, so the page deletes this object. The
        // rows returned keep a bare pointer to it and must not be used after the page has gone.
        return (new StorageLocationAndUsagePage(page))->sections();
    });
}

void StorageLocationAndUsagePage::setFigureJobHook(std::function<void()> hook) {
    QMutexLocker lock(&g_storageFigureHookMutex);
    g_storageFigureHook = std::move(hook);
}

// The cloud flag is a snapshot. The checkmarks, the optional rows and the select handlers all use
// it, so they agree with each other even if the setting changes while the page is open. It is not
// updated after a move, because changeLocation closes the settings instead.
StorageLocationAndUsagePage::StorageLocationAndUsagePage(Page& page)
    : QObject(&page), m_page(&page), m_cloudInUse(EntryV3::currentDefaultUsesCloudStorage()) {}

// Gives three sections while the cloud is in use and two otherwise. Nothing is measured here: each
// figure is started when its row is configured.
QList<SettingsSection> StorageLocationAndUsagePage::sections() {
    QList<SettingsRow> location = {
        {QStringLiteral("Cell"), [this](SettingTableViewCellV3& cell) { configureCloudRow(cell); }},
        {QStringLiteral("Cell"), [this](SettingTableViewCellV3& cell) { configureLocalRow(cell); }},
    };
    // Needed only in cloud use, where selecting the ticked cloud row does nothing. From local
    // storage the cloud row itself leads to the folder dialog or to the confirmation.
    if (m_cloudInUse) {
        location << SettingsRow{QStringLiteral("TintedAction"), [this](SettingTableViewCellV3& cell) {
                                    Page::configureActionRow(cell, QStringLiteral("Change Cloud Folder..."),
                                                             [this] { chooseCloudFolder(); });
                                    cell.setToolTip(QStringLiteral("Keep the diary in another cloud folder"));
                                }};
    }
    QList<SettingsSection> sections = {{SettingsPageTexts::header(kPageId, 0), location,
                                        SettingsPageTexts::footer(kPageId, 0)}};
    if (m_cloudInUse) {
        sections << SettingsSection{
            SettingsPageTexts::header(kPageId, 1),
            {{QStringLiteral("TitleSubtitle"), [this](SettingTableViewCellV3& cell) { configureAvailabilityRow(cell); }},
             {QStringLiteral("TintedAction"),
              [this](SettingTableViewCellV3& cell) {
                  Page::configureActionRow(cell, QStringLiteral("Trigger Full Download & Sync..."),
                                           [this] { triggerFullDownload(); });
                  cell.setToolTip(QStringLiteral("Ask for everything in the cloud folder to be brought to this computer"));
              }}},
            SettingsPageTexts::footer(kPageId, 1)};
    }
    // The text index belongs to the section, not to its place on screen. With local storage this
    // section is the second one shown, yet it still takes header and footer 2, because 1 belongs
    // to the cloud section left out above.
    sections << SettingsSection{
        SettingsPageTexts::header(kPageId, 2),
        {{QStringLiteral("TitleSubtitle"), [this](SettingTableViewCellV3& cell) { configureTotalRow(cell); }},
         {QStringLiteral("TitleSubtitle"), [this](SettingTableViewCellV3& cell) { configureFreeRow(cell); }}},
        SettingsPageTexts::footer(kPageId, 2)};
    return sections;
}

// ---- Location

void StorageLocationAndUsagePage::configureCloudRow(SettingTableViewCellV3& cell) {
    cell.mainLabel()->setText(QStringLiteral("Cloud Storage"));
    // The stored path is shown without asking whether the folder is there; cloudSelected does that
    // when the row is chosen. A missing value and an empty one both read as no folder chosen.
    const std::optional<QString> folder = UserDefaults::standard().stringValue(FolderCloudDrive::folderKey());
    cell.secondaryLabel()->setText(folder && !folder->isEmpty() ? *folder : QStringLiteral("No folder chosen"));
    cell.secondaryLabel()->show();
    cell.setAccessoryType(m_cloudInUse ? TableViewCell::AccessoryType::Checkmark : TableViewCell::AccessoryType::None);
    cell.setToolTip(QStringLiteral("Keep the diary in a folder that your sync client keeps"));
    cell.customSelectHandler = [this] { cloudSelected(); };
}

void StorageLocationAndUsagePage::configureLocalRow(SettingTableViewCellV3& cell) {
    cell.mainLabel()->setText(QStringLiteral("Local Storage"));
    cell.secondaryLabel()->setText(EntryV3::localRootURL());
    cell.secondaryLabel()->show();
    cell.setAccessoryType(m_cloudInUse ? TableViewCell::AccessoryType::None : TableViewCell::AccessoryType::Checkmark);
    cell.setToolTip(QStringLiteral("Keep the diary in Penmoor's data folder on this computer"));
    cell.customSelectHandler = [this] { localSelected(); };
}

// A folder that is remembered and usable goes straight to the confirmation. Without one the user
// picks a folder first, and folderChosen then leads to the same confirmation.
void StorageLocationAndUsagePage::cloudSelected() {
    if (m_cloudInUse) return;
    const std::optional<QString> folder = usableCloudFolder();
    if (!folder) {
        chooseCloudFolder();
        return;
    }
    confirmChange(*folder);
}

// An empty optional stands for local storage from here through confirmChange and changeLocation.
void StorageLocationAndUsagePage::localSelected() {
    if (m_cloudInUse) confirmChange(std::nullopt);
}

// Opens the dialog without waiting for it. The answer arrives later through fileSelected, and a
// cancelled dialog sends no such signal, so nothing changes then.
void StorageLocationAndUsagePage::chooseCloudFolder() {
    if (!m_page) return;
    auto* dialog = new QFileDialog(m_page, QStringLiteral("Choose Cloud Folder"));
    dialog->setObjectName(QStringLiteral("cloudFolderDialog"));
    FileDialogs::nameKindsByFileName(dialog);
    // The dialog frees itself once closed, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    // The folder chosen last, else home: never wherever the program was started from.
    if (const std::optional<QString> folder = UserDefaults::standard().stringValue(FolderCloudDrive::folderKey());
        folder && QFileInfo(*folder).isDir())
        dialog->setDirectory(*folder);
    else
        dialog->setDirectory(QDir::homePath());
    QPointer<StorageLocationAndUsagePage> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& folder) {
        if (self && !folder.isEmpty()) self->folderChosen(folder);
    });
    dialog->open();
}

// Checks the folder as it was picked but passes on its canonical path, with links and dot segments
// resolved. If /home/me/drive is a link to /mnt/drive, then /mnt/drive is confirmed and stored.
// The canonical path is empty when the folder does not exist, so the refusal falls back to the
// path as picked.
void StorageLocationAndUsagePage::folderChosen(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (const std::optional<QString> problem = CloudFolderCheck::problem(folder)) {
        writeLog(QStringLiteral("Cloud folder refused: ") + problem.value());
        // Both values go in with one arg call, which fills the markers in a single pass. A folder
        // whose name contains %2 is therefore shown as it is and not filled with the problem text.
        presentAlert(QStringLiteral("Folder Not Usable"),
                     QStringLiteral("Penmoor cannot keep the diary in '%1': %2.")
                         .arg(canonical.isEmpty() ? folder : canonical, *problem));
        return;
    }
    confirmChange(canonical);
}

// Nothing is stored until Continue is pressed. The alert outlives this call, so its action keeps
// its own copy of the folder and a weak pointer to this object.
void StorageLocationAndUsagePage::confirmChange(const std::optional<QString>& cloudFolder) {
    if (!m_page) return;
    const QString destination =
        cloudFolder ? QStringLiteral("Cloud Storage (%1)").arg(*cloudFolder) : QStringLiteral("Local Storage");
    auto* alert = new AlertController(
        QStringLiteral("Change Data Location?"),
        QStringLiteral("The app will relaunch to switch data storage and access location to %1.").arg(destination));
    QPointer<StorageLocationAndUsagePage> self(this);
    alert->addAction(AlertAction(QStringLiteral("Continue"), AlertAction::Style::Default,
                                 [self, cloudFolder](const AlertAction&) {
                                     if (self) self->changeLocation(cloudFolder);
                                 }));
    alert->addAction(AlertAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    m_page->present(alert, true);
}

// Stores the new location, saves it, and then either puts the old values back or switches the
// diary over. The order matters: the diary's state is touched only after the save has succeeded,
// so a failed save leaves nothing but the two settings to restore.
void StorageLocationAndUsagePage::changeLocation(const std::optional<QString>& cloudFolder) {
    print(QStringLiteral("Changing data location to ") + cloudFolder.value_or(QStringLiteral("Local Storage")), true);
    UserDefaults& store = UserDefaults::standard();
    // Both old values are read before the first write, as the failure branch needs them.
    const QVariant folderBefore = store.object(FolderCloudDrive::folderKey());
    const QVariant useCloudBefore = SettingsV3::getRaw(SettingsV3::Key::useiCloudIfPossible);
    // A move to local storage leaves the folder setting alone. The cloud row goes on showing that
    // folder, and moving back can offer it without the dialog if it is still usable.
    if (cloudFolder) store.set(FolderCloudDrive::folderKey(), *cloudFolder);
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, cloudFolder.has_value());
    // A change the disk did not take would be undone at the next start: it
    // is not made, nor announced.
    if (!SettingsV3::synchronise()) {
        // Read before the old values are written back to the same store, so that the reason
        // reported belongs to the save that failed.
        const QString reason = store.lastWriteError();
        store.set(FolderCloudDrive::folderKey(), folderBefore);
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, useCloudBefore);
        print(QStringLiteral("The data location stays as it was: the settings cannot be saved: ") + reason, true);
        SettingsSaveNotice::markTold();
        presentAlert(QStringLiteral("Data Location Not Changed"),
                     SettingsSaveNotice::text(reason) + QStringLiteral(" The data location stays as it was."));
        return;
    }
    // Reached only with the new location on disk, since the failure branch has returned.
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    // Another folder is another identity: taken anew, so the check on
    // returning to the foreground compares with this one.
    if (cloudFolder) EntryV3::recaptureCloudIdentity();
    else EntryV3::refreshDefaultRootURL();
    // Saves once more, so that whatever the steps above put into the settings is written before
    // the journal is reopened.
    SettingsV3::synchronise();
    // The move is complete at this point even if the page has gone; only closing the settings
    // needs the page.
    if (!m_page) return;
    if (SettingsTableViewControllerV3* home = m_page->masterSettingsViewController()) {
        // Must come before dismiss, which reads this flag to decide between reopening the journal
        // and just redrawing it.
        home->setRequiresFullReload(true);
        home->dismiss();
    }
}

// ---- Cloud state

void StorageLocationAndUsagePage::configureAvailabilityRow(SettingTableViewCellV3& cell) {
    cell.mainLabel()->setText(QStringLiteral("Data Availability"));
    // The root is taken while the closure is made, on the calling thread, so the worker checks the
    // root that was current when the row was configured.
    showFigure(cell.secondaryLabel(), [root = EntryV3::defaultRootURL()] {
        return EntryV3::verifyAllLocallyAccessible(root, false)
                   ? QStringLiteral("All diary data available on-device.")
                   : QStringLiteral("Some diary data may be unavailable offline.");
    });
}

// Shows a progress alert, asks for every item on a worker, then replaces the alert with the
// outcome. The work starts from the completion of present, so the alert is up before the job can
// try to dismiss it. The alert is given no actions here; the job takes it away.
void StorageLocationAndUsagePage::triggerFullDownload() {
    if (!m_page) return;
    auto* progress = new AlertController(
        QStringLiteral("Triggering Full Download & Sync..."),
        QStringLiteral("Searching for files that need downloading or updating... This will take a while..."));
    QPointer<AlertController> progressHandle(progress);
    QPointer<StorageLocationAndUsagePage> self(this);
    // Taken now: asked again on the worker, a folder unmounted meanwhile
    // would count as another cloud and stop the program.
    const std::optional<QString> cloudRoot = EntryV3::cloudRootURL();
    m_page->present(progress, true, [self, progressHandle, cloudRoot] {
        GlobalQueue::async(QualityOfService::userInitiated, [self, progressHandle, cloudRoot] {
            runStorageFigureHook();
            bool reachable = false;
            if (const std::optional<QString> root = cloudRoot) {
                const QString base = *root + QStringLiteral("/") + EntryV3::baseFolderName;
                // Walks hidden entries and subfolders too, without following links to directories.
                // If the base folder is missing, the walk is simply empty.
                QDirIterator items(base, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDirIterator::Subdirectories);
                while (items.hasNext()) {
                    try {
                        CloudDrive::current()->startDownloadingUbiquitousItem(items.next());
                    } catch (const CloudDrive::Error&) {
                        // The others are still asked for.
                    }
                }
                // Tested after the walk, and on the cloud root instead of the diary folder inside
                // it. A cloud folder that holds no diary yet counts as reachable, while one
                // unmounted during the walk is reported as not accessible. Without any cloud root
                // the flag stays false.
                reachable = QFileInfo(*root).isDir();
            }
            // Alerts are widgets and may be used on the main thread only.
            GlobalQueue::mainAsync([self, progressHandle, reachable] {
                const auto report = [self, reachable] {
                    if (!self) return;
                    if (reachable)
                        self->presentAlert(QStringLiteral("Full Download & Update Scheduled"),
                                           QStringLiteral("Your sync client downloads and updates all data in your "
                                                          "cloud folder in the background, as long as it is running, "
                                                          "you are online and there is enough free space."));
                    else
                        self->presentAlert(QStringLiteral("Cloud Storage Not Accessible"),
                                           QStringLiteral("The cloud folder is not available; check that it is mounted."));
                };
                // The outcome is handed to the dismissal so that it does not compete with the
                // progress alert for the page. If that alert has already gone, the outcome is
                // reported at once.
                if (progressHandle) progressHandle->dismiss(false, report);
                else report();
            });
        });
    });
}

// ---- Usage

void StorageLocationAndUsagePage::configureTotalRow(SettingTableViewCellV3& cell) {
    cell.mainLabel()->setText(QStringLiteral("Total Local and Cache Storage Used"));
    // Taken before the job is queued, for the same reason as in triggerFullDownload.
    const std::optional<QString> cloudRoot = EntryV3::cloudRootURL();
    showFigure(cell.secondaryLabel(), [cloudRoot] {
        // The figure is the sum of both roots: 300 MB local and 200 MB in the cloud folder make
        // 500 MB. If either size cannot be read, the whole figure becomes unknown, so a partial
        // sum is never shown as the total.
        try {
            qint64 total = FileManager::allocatedSizeOfDirectory(EntryV3::localRootURL());
            if (const std::optional<QString> cloud = cloudRoot)
                total += FileManager::allocatedSizeOfDirectory(*cloud);
            return FileManager::fileStyleByteCount(total);
        } catch (const FileManager::Error& error) {
            writeLog(QStringLiteral("Cannot query total (local+cache) storage! ") + error.reason + QStringLiteral(": ") +
                     error.path);
            return kUnknown;
        }
    });
}

void StorageLocationAndUsagePage::configureFreeRow(SettingTableViewCellV3& cell) {
    cell.mainLabel()->setText(QStringLiteral("Free Local Storage Available"));
    showFigure(cell.secondaryLabel(), [] {
        const std::optional<qint64> free = FileManager::immediatelyAvailableFreeSpace();
        // Only a missing value means failure. A full disk gives 0, which is formatted like any
        // other figure.
        if (!free) {
            writeLog(QStringLiteral("Cannot query total free storage!"));
            return kUnknown;
        }
        return FileManager::fileStyleByteCount(*free);
    });
}

// Shows the loading text at once, runs the work on a worker and sets the result on the main queue.
// The work must not touch widgets, since it runs off the main thread, and must catch its own
// errors, since nothing here does. The label may be deleted meanwhile, so its weak pointer is
// tested on the main queue just before use.
void StorageLocationAndUsagePage::showFigure(QLabel* label, std::function<QString()> work) {
    label->setText(kLoading);
    QPointer<QLabel> target(label);
    GlobalQueue::async(QualityOfService::userInitiated, [target, work = std::move(work)] {
        runStorageFigureHook();
        const QString text = work();
        GlobalQueue::mainAsync([target, text] {
            if (target) target->setText(text);
        });
    });
}

// Does nothing when the page has gone, so late callers need not test for it.
void StorageLocationAndUsagePage::presentAlert(const QString& title, const QString& message) {
    if (!m_page) return;
    auto* alert = new AlertController(title, message);
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    m_page->present(alert, true);
}
