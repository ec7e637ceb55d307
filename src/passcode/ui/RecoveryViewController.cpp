/*
 * Builds the recovery screen: a static table of troubleshooting rows, a safe mode status row and,
 * when a setting allows it, a developer row. Choosing a row leads to a passcode reset,
 * diagnostics, known issues, an update check, a problem report or the file browser. Most of that
 * work is asynchronous, so callbacks hold a guarded pointer to the screen and give up when it has
 * gone. Alerts go on top of whatever the screen's stack already presents. The reset runs in a
 * fixed order, from keyring lookup through permission and identity checks to saving a new hash and
 * recording the date, with m_resetRunning keeping out a second run.
 */
#include "passcode/ui/RecoveryViewController.h"

#include "core/BuildSettings.h"
#include "core/Functions.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/CloseShortcut.h"
#include "core/ui/AlertView.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/SupportMail.h"
#include "passcode/PasscodeAttempts.h"
#include "passcode/PasscodeReset.h"
#include "passcode/SystemSnapshot.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/Paths.h"
#include "platform/SystemImage.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

namespace {

// Holds the forced beta answer in a function static, so it exists from the first call on. The
// reference lets setBetaBuildOverrideForTesting write to the same object that treatedAsBeta reads.
std::optional<bool>& betaBuildOverride() {
    static std::optional<bool> beta;
    return beta;
}

// An override wins in both directions: one holding false makes a beta build count as a release.
// Only an empty override falls back to the build's own answer.
bool treatedAsBeta() {
    if (betaBuildOverride()) return *betaBuildOverride();
    return Functions::isDevelopmentOrBetaBuild();
}

// What one row of section 0 shows. The title doubles as the accessibility label on rows set up
// directly in cellForRow, and symbol is the name passed to SystemImage::named.
struct RecoveryRow {
    QString objectName;
    QString title;
    QString symbol;
    QString toolTip;
};

// Section 0, in the order of their actions.
const QList<RecoveryRow>& recoveryActionRows() {
    // Positions carry meaning here. didSelectRow picks the action by row number, and cellForRow
    // treats row 2 as the link cell and row 4 as the cell with the "Loading..." text. Inserting or
    // moving an entry means changing those numbers as well.
    static const QList<RecoveryRow> rows{
        {QStringLiteral("resetPasscodeCell"), QStringLiteral("Reset Passcode..."), QStringLiteral("lock"),
         QStringLiteral("Reset a forgotten passcode after confirming who you are")},
        {QStringLiteral("diagnosticsCell"), QStringLiteral("Run Diagnostics..."), QStringLiteral("wrench"),
         QStringLiteral("Look for the usual causes of missing or damaged entries")},
        {QStringLiteral("knownIssuesCell"), QStringLiteral("Known Issues..."), QStringLiteral("exclamationmark.triangle"),
         QStringLiteral("Open the list of known issues in your browser")},
        {QStringLiteral("updateCheckCell"), QStringLiteral("Check for Updates..."), QStringLiteral("arrow.clockwise"),
         QStringLiteral("See whether a newer version of Penmoor is out")},
        {QStringLiteral("problemEmailCell"), QStringLiteral("Report a Problem..."), QStringLiteral("square.and.pencil"),
         QStringLiteral("Write to us with the diagnostics log and a system snapshot attached")},
    };
    return rows;
}

const QString kSafeModeNotice = QStringLiteral(
    "Safe Mode will remain enabled until you completely close and quit the app. You might experience slight slow "
    "downs as the app will attempt to log more detailed errors and if possible, fix issues of itself. Some settings "
    "cannot be changed when this is on.\n\nNote: Safe Mode is not magic and cannot fix all problems. If it's unable "
    "to automatically resolve issues you've encountered, please contact the app developer for help.");

// Wraps a handler without arguments into the form AlertAction takes. An empty handler is allowed
// and gives a button that runs nothing of its own, as the plain OK and Cancel buttons here use it.
AlertAction action(const QString& title, AlertAction::Style style, std::function<void()> then = {}) {
    return AlertAction(title, style, [then](const AlertAction&) {
        if (then) then();
    });
}

}  // namespace

// Has the signature of PasswordViewControllerV3::RecoveryPresenter, so it can be handed to
// setRecoveryPresenter as it is.
void Recovery::presentRecoveryView(ViewController* over) { RecoveryViewController::present(over); }

RecoveryViewController::RecoveryViewController(QWidget* parent)
    : MyStaticTableViewController(TableView::Style::InsetGrouped, parent) {
    setObjectName(QStringLiteral("recoveryScreen"));
    setTitle(QStringLiteral("Recovery Mode"));
}

// The screen is made through the storyboard rather than constructed here, so what gets presented
// may be a container around it; presentedRoot allows for that. With no screen to present over, or
// nothing made for the identifier, the call quietly does nothing.
void RecoveryViewController::present(ViewController* over) {
    if (!over) return;
    ViewController* recovery =
        Storyboard(ShellStoryboard::name).instantiateViewController(ShellStoryboard::recoveryIdentifier);
    if (!recovery) return;
    recovery->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    over->present(recovery, true);
}

void RecoveryViewController::setBetaBuildOverrideForTesting(std::optional<bool> beta) { betaBuildOverride() = beta; }

// ---- Table

int RecoveryViewController::numberOfSections(const TableView*) const {
    // The developer section comes last, so hiding it leaves the numbers of sections 0 and 1
    // unchanged. With the setting on there are sections 0, 1 and 2; with it off, 0 and 1.
    return SettingsV3::boolValue(SettingsV3::Key::allowDebuggingViaInterface) ? 3 : 2;
}

int RecoveryViewController::numberOfRows(const TableView*, int section) const {
    switch (section) {
    case 0: return static_cast<int>(recoveryActionRows().size());
    case 1:
    case 2: return 1;
    default: return 0;
    }
}

// Makes a new cell on every call and tells the sections apart by index. The pointers to the
// problem report and safe mode cells are replaced each time, so they refer to the cell built last.
// An index outside the known rows yields a blank cell instead of reading past the row list.
TableViewCell* RecoveryViewController::cellForRow(TableView*, const IndexPath& indexPath) {
    auto* cell = new TableViewCell;
    if (indexPath.section == 0 && indexPath.row < recoveryActionRows().size()) {
        const RecoveryRow& row = recoveryActionRows()[indexPath.row];
        cell->setObjectName(row.objectName);
        cell->setIcon(SystemImage::named(row.symbol));
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        // Known Issues is the one row that stands for a web address, so configureLinkCell sets it
        // up from the URL along with the title and tool tip.
        if (indexPath.row == 2) {
            configureLinkCell(cell, row.title, BuildSettings::knownIssuesURL(), row.toolTip);
        } else {
            cell->textLabel()->setText(row.title);
            cell->setToolTip(row.toolTip);
            cell->setAccessibilityLabels(row.title, std::nullopt);
        }
        if (indexPath.row == 4) {
            m_problemEmailCell = cell;
            // The snapshot may finish before or after this cell is built. If it finished earlier,
            // m_snapshotFinished leaves the text empty and the label hidden; otherwise the
            // callback in viewDidLoad clears "Loading..." later.
            cell->detailTextLabel()->setText(m_snapshotFinished ? QString() : QStringLiteral("Loading..."));
            cell->detailTextLabel()->setVisible(!cell->detailTextLabel()->text().isEmpty());
        }
    } else if (indexPath.section == 1) {
        m_safeModeCell = cell;
        cell->setObjectName(QStringLiteral("safeModeCell"));
        cell->setIcon(SystemImage::named(QStringLiteral("lifepreserver")));
        cell->textLabel()->setText(QStringLiteral("Safe Mode"));
        // Read when the cell is built, and given both to the detail label and to the accessibility
        // value so that the two agree.
        const QString state = SAFE_MODE ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
        cell->detailTextLabel()->setText(state);
        cell->detailTextLabel()->setVisible(!cell->detailTextLabel()->text().isEmpty());
        cell->setAccessibilityLabels(QStringLiteral("Safe Mode"), state);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        cell->setToolTip(QStringLiteral("Safe Mode turns on when recovery mode opens after Penmoor ended unexpectedly"));
    } else if (indexPath.section == 2) {
        cell->setObjectName(QStringLiteral("browseAppFilesCell"));
        cell->setIcon(SystemImage::named(QStringLiteral("internaldrive")));
        cell->textLabel()->setText(QStringLiteral("Browse App Files..."));
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        cell->setAccessibilityLabels(QStringLiteral("Browse App Files..."), std::nullopt);
        cell->setToolTip(QStringLiteral("Look through the files Penmoor keeps"));
    }
    return cell;
}

QString RecoveryViewController::titleForHeader(const TableView*, int section) const {
    switch (section) {
    case 0: return QStringLiteral("Troubleshooting");
    case 1: return QStringLiteral("Status");
    case 2: return QStringLiteral("Developer");
    default: return {};
    }
}

QString RecoveryViewController::titleForFooter(const TableView*, int section) const {
    if (section == 1)
        return QStringLiteral("Safe Mode stays on until Penmoor quits. Penmoor then logs more detail and keeps some "
                              "settings as they are.");
    return {};
}

// The selection is cleared first, so the row can be chosen again after its alert closes. Section 1
// has no branch because the safe mode row only reports a state.
void RecoveryViewController::didSelectRow(TableView* tableView, const IndexPath& indexPath) {
    tableView->selectRow(std::nullopt);
    if (indexPath.section == 0) {
        switch (indexPath.row) {
        case 0:
            // Started once the selection has been handled.
            QTimer::singleShot(0, this, [this] { beginPasscodeReset(); });
            break;
        case 1: runDiagnostics(); break;
        case 2: showKnownIssues(); break;
        case 3: checkForUpdates(); break;
        case 4: sendProblemReport(); break;
        default: break;
        }
    } else if (indexPath.section == 2 && indexPath.row == 0) {
        browseAppFiles();
    }
}

// ---- Life cycle

void RecoveryViewController::viewDidLoad() {
    MyStaticTableViewController::viewDidLoad();
    writeLog(QStringLiteral("Entering Recovery Mode."));
    tableView()->setAccessibleName(QStringLiteral("Recovery Mode"));
    // Fetched once here and kept for sendProblemReport, which attaches this file.
    m_diagnosticsURL = logURL();

    auto* exit = new QAction(QStringLiteral("Exit Recovery Mode"), this);
    exit->setObjectName(QStringLiteral("exitRecoveryModeAction"));
    exit->setToolTip(QStringLiteral("Leave recovery mode (Esc)"));
    connect(exit, &QAction::triggered, this, [this] { dismissRecoveryMode(); });
    navigationItem()->setRightBarButtonItems({exit});

    // Escape goes through dismissRecoveryMode just like the bar button, so the safe mode notice
    // can't be bypassed from the keyboard.
    addCloseShortcut(this, QStringLiteral("Exit Recovery Mode"), QStringLiteral("recoveryCloseAction"), [this] {
        // Only the screen itself: an alert in front answers Escape on its own.
        if (!presentedRoot()->presentedViewController()) dismissRecoveryMode();
    });

    // The snapshot can outlast the screen. The guarded pointer turns null when the screen is
    // destroyed, and the callback then returns without touching any member.
    QPointer<RecoveryViewController> self(this);
    processSystemInfoSnapshot([self](bool success, std::optional<QString> url) {
        if (!self) return;
        // The address is kept only on success, which is how sendProblemReport knows whether there
        // is a snapshot to attach. A failure still counts as finished, otherwise the row would go
        // on saying "Loading...".
        if (success) self->m_systemInfoUrl = url;
        else writeLog(QStringLiteral("Error: failed to gather directory information."));
        self->m_snapshotFinished = true;
        if (self->m_problemEmailCell) {
            self->m_problemEmailCell->detailTextLabel()->clear();
            self->m_problemEmailCell->detailTextLabel()->hide();
        }
    });

    setModalInPresentation(true);
    // When the screen sits in a navigation controller, that container is what was presented, so
    // the flag is set on it too.
    if (navigationController()) navigationController()->setModalInPresentation(true);
}

// Puts the keyboard focus on the first row, then enforces the waiting time after an earlier reset.
// While minutes remain, an alert covers the screen and its single button leaves recovery mode;
// without a remaining wait the screen is usable at once.
void RecoveryViewController::viewDidAppear(bool animated) {
    MyStaticTableViewController::viewDidAppear(animated);
    if (TableViewCell* first = tableView()->cellForRow({0, 0})) first->setFocus(Qt::OtherFocusReason);
    const std::optional<int> minutes = PasscodeReset::coolDownMinutes(
        UserDefaults::standard().doubleValue(kLastRecoveryDateKey), Recovery::now().timeIntervalSince1970());
    if (!minutes) return;
    auto* alert = new AlertController(QStringLiteral("Recovery Mode Disabled"),
                                      QStringLiteral("Please wait for another ") + QString::number(*minutes) +
                                          QStringLiteral(" minutes to use recovery mode."));
    alert->setObjectName(QStringLiteral("recoveryCoolDownAlert"));
    alert->addAction(action(QStringLiteral("OK"), AlertAction::Style::Cancel, [this] { dismissRecoveryMode(); }));
    presentOverRecovery(alert);
}

// The controller that was actually presented: the navigation controller if there is one, else this
// screen. Presenting, dismissing and checking for an open alert all start from it.
ViewController* RecoveryViewController::presentedRoot() {
    return navigationController() ? static_cast<ViewController*>(navigationController()) : this;
}

// Follows the chain of presented controllers to its end and presents there. If the root shows
// alert A and A shows alert B, the new alert goes over B, so callers needn't know what is already
// open.
void RecoveryViewController::presentOverRecovery(AlertController* alert) {
    ViewController* top = presentedRoot();
    while (top->presentedViewController()) top = top->presentedViewController();
    top->present(alert, true);
}

void RecoveryViewController::showAlert(const QString& title, const QString& message) {
    auto* alert = new AlertController(title, message);
    alert->addAction(action(QStringLiteral("OK"), AlertAction::Style::Cancel));
    presentOverRecovery(alert);
}

void RecoveryViewController::dismissRecoveryMode() {
    writeLog(QStringLiteral("Exiting Recovery Mode."));
    // Captured as a guarded pointer because leave may run much later, when the safe mode notice is
    // answered, and the stack could be gone by then.
    QPointer<ViewController> root(presentedRoot());
    auto leave = [root] {
        // The dismissal is asked of the controller that presented the stack, which takes down the
        // whole stack, including a notice still on top of it.
        if (root && root->presentingViewController()) root->presentingViewController()->dismiss(true);
    };
    // Outside safe mode the screen closes at once. In safe mode it closes only from the notice's
    // button, so the user has been told that the mode stays on after leaving.
    if (!SAFE_MODE) {
        leave();
        return;
    }
    auto* alert = new AlertController(QStringLiteral("Safe Mode is enabled."), kSafeModeNotice);
    alert->setObjectName(QStringLiteral("safeModeNotice"));
    alert->addAction(action(QStringLiteral("Noted, exit Recovery Mode."), AlertAction::Style::Default, leave));
    presentOverRecovery(alert);
}

// ---- Diagnostics, known issues, updates

void RecoveryViewController::runDiagnostics() {
    // One alert serves both phases. It first appears without a button being added, since the scan
    // offers no way to cancel, and comes back with the result and an OK button.
    auto* alert = new AlertView(QStringLiteral("Diagnostics"),
                                QStringLiteral("Troubleshooting data loss issues...\n\nThis might take a while as we "
                                               "try to scan through all your data. Please avoid closing the app."),
                                std::nullopt, this);
    alert->show();
    Recovery::runDiagnostics([alert](const QString& result) {
        // The message and button are changed in the dismissal's completion, so the alert is off
        // the screen while it changes and is then shown afresh.
        alert->dismiss(false, [alert, result] {
            alert->setMessage(result);
            alert->addButton(QStringLiteral("OK"), AlertView::Style::Cancel);
            alert->show();
        });
    });
}

void RecoveryViewController::showKnownIssues() {
    const QUrl address = BuildSettings::knownIssuesURL();
    // Without a known issues address there is nowhere to go, so the row does nothing.
    if (address.isEmpty()) return;
    auto* alert = new AlertController(
        QStringLiteral("List of known issues"),
        QStringLiteral("You will be taken to a page containing a list of known issues in the app.\n\nIf you can find "
                       "your problem there, there should be details on how to resolve them, whether by updating the "
                       "app or another workaround.\n\nIf you can't find anything, please report a new issue by "
                       "contacting us directly, or by posting details on the page."));
    alert->addAction(action(QStringLiteral("Take me there..."), AlertAction::Style::Default,
                            [address] { openBuildLink(address); }));
    alert->addAction(action(QStringLiteral("Cancel"), AlertAction::Style::Cancel));
    presentOverRecovery(alert);
}

void RecoveryViewController::checkForUpdates() {
    const std::optional<QString> base = UserDefaults::standard().stringValue(Functions::releaseLookupBaseURLKey);
    // An address of blanks counts as none. The check then ends here with its own message instead
    // of showing the progress alert and blaming the internet connection.
    if (!base || base->trimmed().isEmpty()) {
        auto* result = new AlertController(QStringLiteral("Update Check Failed"),
                                           QStringLiteral("No update address is set for this copy of Penmoor."));
        result->addAction(action(QStringLiteral("Dismiss"), AlertAction::Style::Cancel));
        showUpdateResult(result);
        return;
    }
    auto* checking = new AlertView(QStringLiteral("Checking for updates..."), QStringLiteral("Please wait..."),
                                   std::nullopt, this);
    checking->show();
    QPointer<RecoveryViewController> self(this);
    Functions::performAppStoreReleaseCheck([self, checking](std::optional<Functions::ReleaseCheckResult> check) {
        // If the screen has gone, the result alert isn't even created, as there would be nothing
        // to present it over.
        if (!self) return;
        auto* result = new AlertController(QString(), QString());
        result->setObjectName(QStringLiteral("updateCheckResult"));
        result->addAction(action(QStringLiteral("Dismiss"), AlertAction::Style::Cancel));
        const QUrl download = BuildSettings::downloadPageURL();
        // These two helpers may capture by reference because they run only inside this callback.
        // The button handlers they create outlive it, so those capture the address or the guarded
        // pointer by value.
        const auto addDownload = [&](const QString& title) {
            result->addAction(action(title, AlertAction::Style::Default, [download] { openBuildLink(download); }));
            // Without a download address the button stays visible but disabled. The action just
            // added is the last one: with Dismiss at index 0 and the download at 1, size 2 minus 1
            // gives index 1.
            if (download.isEmpty()) result->setActionEnabled(static_cast<int>(result->actions().size()) - 1, false);
        };
        const auto addReport = [&](const QString& title) {
            result->addAction(action(title, AlertAction::Style::Default, [self] {
                if (self) self->sendProblemReport();
            }));
        };
        // An answer without an installed version is handled like no answer, since the texts below
        // are built around that version.
        if (!check || check->installedVersion.isEmpty()) {
            result->setTitle(QStringLiteral("Update Check Failed"));
            result->setMessage(QStringLiteral("Could not check for updates. Please check your internet connection."));
        } else if (treatedAsBeta()) {
            const QString installed = check->installedVersion;
            result->setTitle(QStringLiteral("Note: beta version ") + installed + QStringLiteral("."));
            const QString start = QStringLiteral("You are running Penmoor beta version ") + installed +
                                  QStringLiteral(". Please report any issues you encounter. ");
            result->setMessage(
                check->upToDate
                    ? start + QStringLiteral("You should consider installing the release version if you're having "
                                             "problems.")
                    : start + QStringLiteral("This version doesn't match the latest release version ") +
                          check->storeVersion + QStringLiteral(" - try checking if the release version works correctly."));
            addDownload(QStringLiteral("Get Release Version"));
            addReport(QStringLiteral("Report a problem..."));
        } else if (!check->upToDate) {
            result->setTitle(QStringLiteral("Version ") + check->storeVersion + QStringLiteral(" available."));
            result->setMessage(QStringLiteral("v") + check->storeVersion +
                               QStringLiteral(" is the latest stable release, but you're using v") +
                               check->installedVersion +
                               QStringLiteral(".\n\nIf you're experiencing any crashes or bugs, please try updating "
                                              "to this version and check if that helps."));
            addDownload(QStringLiteral("Update"));
        } else {
            result->setTitle(QStringLiteral("No Updates Available."));
            result->setMessage(QStringLiteral(
                "Check again later. An update can be released in as little as 6 hours if there's a serious issue. If "
                "you're having troubles or need help, contact us and we'll see what we can do."));
            addReport(QStringLiteral("Ask for Help"));
        }
        // The result waits until the progress alert has closed, so the two don't overlap. Should
        // the screen vanish in between, nobody has taken over the result alert yet, so it is
        // deleted here.
        checking->dismiss(false, [self, result] {
            if (self) self->showUpdateResult(result);
            else delete result;
        });
    });
}

void RecoveryViewController::showUpdateResult(AlertController* result) {
    // Only the alert for a missing update address arrives without a name; the one built from an
    // answer was named on creation. Both end up findable under the same name.
    if (result->objectName().isEmpty()) result->setObjectName(QStringLiteral("updateCheckResult"));
    presentOverRecovery(result);
}

// ---- Problem report and files

void RecoveryViewController::sendProblemReport() {
    writeLog(std::nullopt);
    QList<MailComposer::Attachment> attachments{{m_diagnosticsURL, QStringLiteral("diagnostics.log")}};
    // The snapshot is optional. A report sent before it finishes, or after it failed, carries only
    // the diagnostics log.
    if (m_systemInfoUrl) attachments.append({*m_systemInfoUrl, QStringLiteral("systemSnapshot.log")});
    sendSupportMail(this, supportMailSubject(QStringLiteral("Penmoor {Recovery}"), QStringLiteral("Penmoor [Recovery]")),
                    QStringLiteral("Write your issue below:\n\n\n\n\n\n\n\n"), attachments);
}

void RecoveryViewController::browseAppFiles() {
    writeLog(std::nullopt);
    // Being on this screen doesn't mean the diary is unlocked, since recovery mode can be opened
    // from the passcode screen. The files stay closed until it is.
    if (VCManager::appLocked()) {
        showAlert(QStringLiteral("App Locked!"), QStringLiteral("App unlock required to enter this section."));
        return;
    }
    // Looked up now: the browser may be registered after this screen was made.
    ViewController* browser = Storyboard(kFileBrowserStoryboard).instantiateViewController(kFileBrowserIdentifier);
    // No controller for the identifier means no browser has been registered, which is reported to
    // the user as not available yet.
    if (!browser) {
        showAlert(QStringLiteral("Browse App Files Unavailable"), QStringLiteral("Browsing app files is not available yet."));
        return;
    }
    ViewController* top = presentedRoot();
    while (top->presentedViewController()) top = top->presentedViewController();
    top->present(browser, true);
}

// ---- Passcode reset

void RecoveryViewController::beginPasscodeReset() {
    // The flag is raised before the keyring is asked and lowered on each path that ends the
    // attempt, so choosing the row again meanwhile does nothing. A new early return in this chain
    // must lower it too, or the row stays dead for the life of the screen.
    if (m_resetRunning) return;
    m_resetRunning = true;
    QPointer<RecoveryViewController> self(this);
    VCManager::askStoredPasswordHash(this, [self](const VCManager::StoredPasswordHash& stored) {
        if (!self) return;
        // A keyring that failed to answer is kept apart from one that holds no passcode. Taking
        // the first for the second would tell a user with a passcode that none is set.
        if (stored.failed()) {
            self->m_resetRunning = false;
            self->showAlert(QStringLiteral("Keyring Unavailable"), PasswordViewControllerV3::keyringUnavailableMessage(false));
            return;
        }
        if (stored.none()) {
            self->m_resetRunning = false;
            self->showAlert(QStringLiteral("No passcode set!"), QStringLiteral("No passcode is currently set."));
            return;
        }
        self->continuePasscodeReset();
    });
}

void RecoveryViewController::continuePasscodeReset() {
    // The owner's setting counts only while the diary is locked. With resets disallowed, a locked
    // diary stops here, but an unlocked one goes on to the identity check.
    if (!SettingsV3::boolValue(SettingsV3::Key::allowPasswordReset) && VCManager::appLocked()) {
        m_resetRunning = false;
        showAlert(QStringLiteral("Password Reset Disabled"), QStringLiteral("This feature is disabled by the diary owner."));
        return;
    }
    auto* progress = new AlertController(QStringLiteral("Verifing identity..."), QStringLiteral("Please wait..."));
    progress->setObjectName(QStringLiteral("resetProgressAlert"));
    // Kept so that later steps can change its text and close it. They check it first, because the
    // alert may be gone by then while the check carries on.
    m_progressAlert = progress;
    presentOverRecovery(progress);
    QPointer<RecoveryViewController> self(this);
    // The first callback reports progress texts; the second is called with whether an owner check
    // can be made, and that flag is passed on to the verification. Each text also goes out through
    // resetProgressChanged, whether or not the alert is still there.
    Recovery::prepareIdentityCheck(
        [self](const QString& message) {
            if (!self) return;
            if (self->m_progressAlert) self->m_progressAlert->setMessage(message);
            emit self->resetProgressChanged(message);
        },
        [self](bool ownerCheckEvaluable) {
            if (!self) return;
            const QString verifying = QStringLiteral("Please wait...\n\nVerifying Eligibility...");
            if (self->m_progressAlert) self->m_progressAlert->setMessage(verifying);
            emit self->resetProgressChanged(verifying);
            // Leaves the "Verifying Eligibility..." text up for a second before verification
            // starts. With the screen as the timer's context, the step is dropped if the screen is
            // destroyed during that second.
            QTimer::singleShot(1000, self, [self, ownerCheckEvaluable] {
                Recovery::verifyIdentityForPasscodeReset(ownerCheckEvaluable, [self](Recovery::RecoveryProgress result) {
                    if (!self) return;
                    // Runs after the progress alert has closed, so the next alert isn't presented
                    // on one that is going away. The screen is checked again because it may
                    // disappear during the dismissal.
                    const auto handle = [self, result] {
                        if (!self) return;
                        self->m_resetRunning = false;
                        self->handlePasscodeResetResult(result);
                    };
                    if (self->m_progressAlert) self->m_progressAlert->dismiss(false, handle);
                    else handle();
                });
            });
        });
}

// Turns away the two refusing kinds, each with its own message, and starts the reset for any other
// kind. A further kind that refuses therefore needs its own return before the saving begins.
void RecoveryViewController::handlePasscodeResetResult(const Recovery::RecoveryProgress& result) {
    using Kind = Recovery::RecoveryProgress::Kind;
    if (result.kind == Kind::incorrect) {
        showAlert(QStringLiteral("Unable to verify identity"), QStringLiteral("Invalid input."));
        return;
    }
    if (result.kind == Kind::disallowedByAI) {
        // The user sees a message worked out from the error code, while the log keeps the code
        // itself.
        showAlert(QStringLiteral("Unable to verify identity"), PasscodeReset::refusalMessage(result.errorCode));
        writeLog(QStringLiteral("Password reset failed: ") + result.errorCode);
        return;
    }
    // The new passcode comes from the build settings. Only its hash goes to the keyring; the plain
    // code travels along in the callbacks because the final alert has to show it.
    const QString code = BuildSettings::resetPasscode();
    // The keyring may take its time (a prompt of its own, or silence until
    // its time-out): the screen says so and stays responsive meanwhile.
    m_resetRunning = true;
    auto* saving = new AlertController(QStringLiteral("Resetting Passcode..."),
                                       QStringLiteral("Waiting for your keyring to save the new passcode\u2026"));
    saving->setObjectName(QStringLiteral("resetSavingAlert"));
    presentOverRecovery(saving);
    // Guarded separately from the screen, since the alert can be gone while the screen still
    // lives. In that case the result is shown directly instead of after a dismissal.
    QPointer<AlertController> savingAlert(saving);
    QPointer<RecoveryViewController> self(this);
    VCManager::storePasswordHashInBackground(passcodeHash(code), this, [self, savingAlert, code](bool stored) {
        const auto show = [self, stored, code] {
            if (!self) return;
            // Lowered whether or not the keyring stored the hash, so a refused save can be tried
            // again from the row.
            self->m_resetRunning = false;
            self->passcodeResetStored(stored, code);
        };
        if (savingAlert) {
            savingAlert->dismiss(false, show);
        } else {
            show();
        }
    });
}

// Everything that marks a reset as done comes after the check for a refused save. A refusal
// therefore leaves the count of wrong guesses alone and starts no waiting time, and the user may
// try again.
void RecoveryViewController::passcodeResetStored(bool stored, const QString& code) {
    // The keyring may refuse: then the old passcode still holds, and saying
    // otherwise would lock the user out for good.
    if (!stored) {
        writeLog(QStringLiteral("Password reset failed: the keyring did not store the new passcode."));
        showAlert(QStringLiteral("Reset Failed"),
                  QStringLiteral("Your keyring did not accept the new passcode. The previous passcode still applies."));
        return;
    }
    // Wrong guesses at the forgotten passcode no longer make anyone wait.
    PasscodeAttempts::recordSuccess();
    auto* alert = new AlertController(QStringLiteral("Reset complete: Your passcode is now set to '") + code +
                                          QStringLiteral("'"),
                                      QStringLiteral("After logging in, you may set a new passcode."));
    alert->setObjectName(QStringLiteral("resetCompleteAlert"));
    QPointer<RecoveryViewController> self(this);
    alert->addAction(action(QStringLiteral("OK"), AlertAction::Style::Default, [self] {
        if (self) self->dismissRecoveryMode();
    }));
    // The labels have to exist before findChildren can find them, so the alert's view is loaded
    // ahead of presentation.
    alert->loadViewIfNeeded();
    // The code can be copied.
    for (QLabel* label : alert->findChildren<QLabel*>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    presentOverRecovery(alert);
    // Starts the waiting time that viewDidAppear checks on later visits. It is written when the
    // alert goes up, not when OK is pressed, so it holds even if the application ends with the
    // alert still open.
    UserDefaults::standard().set(kLastRecoveryDateKey, Recovery::now().timeIntervalSince1970());
    UserDefaults::standard().synchronize();
}
