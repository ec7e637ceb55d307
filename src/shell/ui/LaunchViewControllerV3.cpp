/*
 * Takes the application from the first appearance of its root screen to a timeline or the journal
 * picker. The first appearance passes the crash prompt, waits for a paint and then enters
 * prepareAndOpenJournal(), which the button, the shortcuts and the keyring's answer enter again.
 * That method starts from the top on each call and decides by flags how far it gets: first-launch
 * tasks done, keyring asked, journal wanted. Waits are callbacks, so it returns early and a later
 * call goes on. setLoading() keeps the label, bar, button and shortcuts in step. Screen changes
 * are queued through performSegueLater().
 */
#include "shell/ui/LaunchViewControllerV3.h"

#include "core/Functions.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/EntryV3.h"
#include "entrystore/LegacyDataConversion.h"
#include "entrystore/OpenWeatherAPI.h"
#include "platform/SystemImage.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AccessibilityCustomAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Storyboard.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/AppLifecycleMonitor.h"
#include "shell/ui/ShellStoryboard.h"
#include "shell/ui/VCManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kProductName = QStringLiteral("Penmoor");
const QString kCrashString = QStringLiteral("crashString");
// Seconds since 1970, the unit of now(); a missing value is read as 0, which cannot excuse a crash
// as a false alarm.
const QString kLastActiveTime = QStringLiteral("applicationLastActiveTime");
const QString kSafeModeFailed = QStringLiteral("safe_mode_failed");
const QString kLaunchRecoveryTitle = QStringLiteral("Launch Recovery Mode");
const QString kLaunchNormallyTitle = QStringLiteral("Launch app normally");
// A window that does not paint (hidden, minimised) starts the first launch after this.
constexpr int kFirstPaintWaitMs = 200;

// Without a monitor the application counts as being in front, so the first launch goes on by
// itself.
bool applicationInBackground() {
    AppLifecycleMonitor* monitor = AppLifecycleMonitor::current();
    return monitor && monitor->isInBackground();
}

}  // namespace

LaunchViewControllerV3::LaunchViewControllerV3(QWidget* parent) : ViewController(parent) {
    setObjectName(QStringLiteral("launchScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addStretch(3);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setPixmap(SystemImage::named(QStringLiteral("book")).pixmap(72, 72));
    m_iconLabel->setAccessibleName(kProductName);
    layout->addWidget(m_iconLabel);

    m_mainLabel = new QLabel(kProductName, this);
    m_mainLabel->setObjectName(QStringLiteral("mainLabel"));
    m_mainLabel->setAlignment(Qt::AlignCenter);
    m_mainLabel->setWordWrap(true);
    QFont titleFont = m_mainLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setWeight(QFont::DemiBold);
    m_mainLabel->setFont(titleFont);
    layout->addWidget(m_mainLabel);
    layout->addSpacing(16);

    m_activityIndicator = new QProgressBar(this);
    m_activityIndicator->setObjectName(QStringLiteral("mainActivityIndicator"));
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    m_activityIndicator->setRange(0, 0);
    m_activityIndicator->setTextVisible(false);
    m_activityIndicator->setFixedSize(180, 6);
    m_activityIndicator->setAccessibleName(tr("Loading"));
    layout->addWidget(m_activityIndicator, 0, Qt::AlignHCenter);

    m_openButton = new QPushButton(tr("Open Journal (Ctrl+Return)"), this);
    m_openButton->setObjectName(QStringLiteral("openButton"));
    m_openButton->setAccessibleName(tr("Open Journal"));
    m_openButton->setToolTip(tr("Open the journal (Ctrl+Return)"));
    m_openButton->setMinimumHeight(36);
    m_openButton->setMinimumWidth(m_openButton->sizeHint().width() + 40);
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, [this] { prepareAndOpenJournal(); });
    layout->addWidget(m_openButton, 0, Qt::AlignHCenter);
    layout->addStretch(4);

    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setAlignment(Qt::AlignCenter);
    m_versionLabel->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_versionLabel);

    // The shortcuts start disabled and follow updateKeyCommands(). They work only while this
    // screen or a child has the focus, which is one reason setLoading() focuses the button.
    // Without auto-repeat, a key held down starts one run, not several.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Return)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(false);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, &LaunchViewControllerV3::kbDoOpen);
        m_shortcuts << shortcut;
    }
}

// Another launch screen may have registered since, and its registration must survive this one's
// end.
LaunchViewControllerV3::~LaunchViewControllerV3() {
    if (VCManager::launchViewController() == this) VCManager::setLaunchViewController(nullptr);
}

double LaunchViewControllerV3::now() const {
    return m_clock ? m_clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void LaunchViewControllerV3::viewDidLoad() {
    ViewController::viewDidLoad();
    VCManager::setLaunchViewController(this);
    VCManager::applyInterfaceStyle();
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral("?.?");
    QString versionText = QStringLiteral("v") + version;
    QString spoken = QStringLiteral("Version ") + version;
    if (Functions::isDevelopmentOrBetaBuild()) {
        versionText += QStringLiteral(" beta");
        spoken += QStringLiteral(" beta");
    }
    m_versionLabel->setText(versionText);
    m_versionLabel->setAccessibleName(spoken);
    startLoading();
}

void LaunchViewControllerV3::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    startLoading();
    const QString version = m_versionLabel->text();
    // This runs at each appearance, so the text is checked first: "v2.1" becomes "Safe Mode, v2.1"
    // once and does not gather a second prefix.
    if (SAFE_MODE && !version.isEmpty() && !version.contains(QStringLiteral("Safe Mode")))
        m_versionLabel->setText(QStringLiteral("Safe Mode, ") + version);
}

// Also called directly, by the crash prompt's "launch normally" and by a missing recovery screen,
// to take up the launch where the prompt held it. While the prompt stands,
// m_firstLaunchHandlingMode is still true, so prepareAndOpenJournal() does nothing. Later
// appearances only renew the toolbar, shortcuts and menu.
void LaunchViewControllerV3::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (showCrashPromptIfNeeded()) {
        startLoading();
        return;
    }
    installMainToolbar();
    m_setKeyCommands = true;
    updateKeyCommands();
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
    if (!m_firstLaunchHandlingMode) return;
    // Must be cleared before continueFirstLaunch() runs, because prepareAndOpenJournal() returns
    // at once while it is set.
    m_firstLaunchHandlingMode = false;
    // The window shows its first frame before the first launch reads the disk.
    m_firstLaunchPending = true;
    // Asks for a new paint even if the screen was painted before the flag was set; the timer
    // covers a window that gets none.
    update();
    QTimer::singleShot(kFirstPaintWaitMs, this, &LaunchViewControllerV3::continueFirstLaunch);
}

// The call is queued, not made here, so that this frame is finished before the slow work begins.
// Several paints may each queue one; continueFirstLaunch() lets only the first through.
void LaunchViewControllerV3::paintEvent(QPaintEvent* event) {
    ViewController::paintEvent(event);
    if (m_firstLaunchPending)
        QMetaObject::invokeMethod(this, &LaunchViewControllerV3::continueFirstLaunch, Qt::QueuedConnection);
}

// Reached from the timer and from paints, in either order. Clearing the flag before the work makes
// the first arrival do it and the others return.
void LaunchViewControllerV3::continueFirstLaunch() {
    if (!m_firstLaunchPending) return;
    m_firstLaunchPending = false;
    EntryV3::benchmark();
    QPointer<LaunchViewControllerV3> self(this);
    // When this returns true the screen goes idle with its button shown, and the launch sequence
    // is left to the callback or the person. The callback may outlive this screen, hence the
    // guarded pointer.
    if (Functions::presentICloudDataLoadFailedAlert(this, [self] {
            if (self) self->prepareAndOpenJournal();
        })) {
        stopLoading();
        return;
    }
    // Protected data is always available here: files are guarded by their modes, not by a screen lock.
    if (!applicationInBackground()) {
        prepareAndOpenJournal();
    } else {
        // In the background nothing is opened; the person starts the sequence with the button
        // later.
        stopLoading();
    }
}

void LaunchViewControllerV3::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Cleared before stopLoading(), which shows the button and updates the shortcuts: in the other
    // order they would stay enabled behind the next screen.
    m_setKeyCommands = false;
    stopLoading();
}

// isHidden() reads the button's own state, not whether the window is on screen, so the shortcuts
// follow setLoading() even in a window not yet shown.
bool LaunchViewControllerV3::keyCommandsEnabled() const { return m_setKeyCommands && !m_openButton->isHidden(); }

void LaunchViewControllerV3::updateKeyCommands() {
    const bool enabled = keyCommandsEnabled();
    for (QShortcut* shortcut : m_shortcuts) shortcut->setEnabled(enabled);
}

void LaunchViewControllerV3::kbDoOpen() {
    if (keyCommandsEnabled()) prepareAndOpenJournal();
}

// Each call puts the product name back and makes the label and bar audible again, so a caller with
// its own progress text, such as "Loading...", must set it afterwards. The shortcuts are updated
// after the button because they depend on whether it is hidden.
void LaunchViewControllerV3::setLoading(bool loading) {
    hideBehindSheet(false);
    m_mainLabel->setText(kProductName);
    m_activityIndicator->setVisible(loading);
    m_openButton->setHidden(loading);
    updateKeyCommands();
    if (!loading && isVisible()) m_openButton->setFocus(Qt::OtherFocusReason);
}

void LaunchViewControllerV3::startLoading() { setLoading(true); }

void LaunchViewControllerV3::hideBehindSheet(bool hidden) {
    // The picker in front lists the journals: a screen reader must not go on
    // hearing that they are being retrieved.
    for (QWidget* part : {static_cast<QWidget*>(m_mainLabel), static_cast<QWidget*>(m_activityIndicator)})
        AccessibilityCustomAction::setHidden(part, hidden);
}

void LaunchViewControllerV3::stopLoading() { setLoading(false); }

// Runs at each appearance. The crash record and the last active time are rewritten and saved
// before the person answers, so the viewDidAppear() call made by an answer finds no record and
// goes on with the launch.
bool LaunchViewControllerV3::showCrashPromptIfNeeded() {
    UserDefaults& defaults = UserDefaults::standard();
    bool shown = false;
    if (const std::optional<QString> crash = defaults.stringValue(kCrashString)) {
        const double lastActive = defaults.doubleValue(kLastActiveTime).value_or(0.0);
        // With the window of 150 seconds, a last active time 200 seconds back is only logged,
        // while one 100 seconds back, exactly 150 back or never stored brings the prompt.
        if (lastActive != 0.0 && now() - lastActive > crashPromptWindowSeconds) {
            writeLog(QStringLiteral("Crash occured but false alarm is assumed."));
        } else {
            writeLog(QStringLiteral("Prompting user about crash."));
            // An empty crash text still counts as a crash; only the error line is left out.
            const QString detail =
                crash->isEmpty() ? QString() : QStringLiteral("\n\nError: '") + *crash + QStringLiteral("'");
            QString advice;
            if (defaults.boolValue(kSafeModeFailed).value_or(false)) {
                // Removed as it is used, so the advice that Safe Mode did not help is given for
                // one prompt. A false alarm leaves the mark in place.
                defaults.remove(kSafeModeFailed);
                defaults.synchronize();
                advice = QStringLiteral(
                    "\n\nUnfortunately, Safe Mode cannot resolve this issue automatically. Please seek help and report "
                    "the error via Recovery Mode.");
            } else {
                advice = QStringLiteral(
                    "\n\nPlease report the error via Recovery Mode if this issue persists. Entering Recovery Mode will "
                    "also enable Safe Mode.");
            }
            auto* alert = new AlertController(
                QStringLiteral("Sorry, something went wrong :("),
                QStringLiteral("Don't worry, your work should be saved and intact.") + detail + advice);
            alert->setObjectName(QStringLiteral("crashPrompt"));
            QPointer<LaunchViewControllerV3> self(this);
            alert->addAction(AlertAction(kLaunchRecoveryTitle, AlertAction::Style::Default, [self](const AlertAction&) {
                if (self) self->presentRecoveryMode();
            }));
            alert->addAction(AlertAction(kLaunchNormallyTitle, AlertAction::Style::Cancel, [self](const AlertAction&) {
                if (self) self->viewDidAppear(false);
            }));
            present(alert, true);
            shown = true;
        }
    }
    defaults.remove(kCrashString);
    defaults.set(kLastActiveTime, now());
    defaults.synchronize();
    return shown;
}

void LaunchViewControllerV3::presentRecoveryMode() {
    // Set before the recovery screen is made, and it stays set if that screen is missing and the
    // launch goes on.
    SAFE_MODE = true;
    const Storyboard board(ShellStoryboard::name);
    if (ViewController* recovery = board.instantiateViewController(ShellStoryboard::recoveryIdentifier)) {
        recovery->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
        present(recovery, true);
        return;
    }
    // Only a program without its passcode screens gets here.
    print(QStringLiteral("Recovery Mode is not registered; continuing in Safe Mode."));
    viewDidAppear(false);
}

// Runs once, before the first lock check in prepareAndOpenJournal(). Its last step decides whether
// a journal is wanted, which that method reads right afterwards.
void LaunchViewControllerV3::performFirstLaunchTasks(const VCManager::StoredPasswordHash& stored) {
    if (m_firstLaunchComplete) return;
    // Set before the work, so a call arriving during the tasks cannot start them again.
    m_firstLaunchComplete = true;

    // Only a definite "no passcode" unlocks; a keyring that cannot be read keeps the lock.
    if (VCManager::appLocked() && stored.none()) VCManager::setAppLocked(false);

    // A failed conversion is logged and the launch goes on. The two entry store errors give their
    // localized description, other standard exceptions their what() text.
    try {
        convertLegacyData();
    } catch (const EntryV3::GroupActionError& error) {
        writeLog(QStringLiteral("Error: Automatic legacy data conversion failed! ") + error.localizedDescription());
    } catch (const EntryV3::IllegalGroupNameError& error) {
        writeLog(QStringLiteral("Error: Automatic legacy data conversion failed! ") + error.localizedDescription());
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("Error: Automatic legacy data conversion failed! ") + QString::fromUtf8(error.what()));
    }
    Functions::convertLegacyDefaults();

    if (SettingsV3::boolValue(SettingsV3::Key::autoWeatherSelection)) {
        OpenWeatherAPI& weather = openWeatherAPI();
        // Said once the weather is in, not as the update begins: it may yet
        // find no key, no location or no answer, and says so itself.
        const QMetaObject::Connection told = connect(
            &weather, &OpenWeatherAPI::weatherUpdateEnded, this,
            [](bool updated) {
                if (updated) writeLog(QStringLiteral("Weather update successful"));
            },
            Qt::SingleShotConnection);
        if (!weather.updateCurrentWeatherIfNecessarySilently()) {
            disconnect(told);
            writeLog(QStringLiteral("Weather update not performed, update unnecessary."));
        }
    }

    // Reopening the most recent journal leaves the current group as it is. Otherwise the preferred
    // group replaces it, and with neither the group is cleared and the flag stays false, which
    // leads to the picker unless a journal is autoselected.
    if (SettingsV3::boolValue(SettingsV3::Key::autoReopenMostRecentDiaryGroup)) {
        m_prepareOpenDiaryGroup = true;
    } else if (const std::optional<QString> preferred =
                   UserDefaults::standard().stringValue(QStringLiteral("preferredDiaryGroup"))) {
        EntryV3::setCurrentDiaryGroup(*preferred);
        m_prepareOpenDiaryGroup = true;
    } else {
        EntryV3::setCurrentDiaryGroup(std::nullopt);
    }
}

// Safe to call repeatedly: each call checks the conditions afresh and returns at the first one
// that must wait.
void LaunchViewControllerV3::prepareAndOpenJournal() {
    if (m_firstLaunchHandlingMode) return;
    startLoading();
    m_mainLabel->setText(QStringLiteral("Loading..."));
    if (!m_firstLaunchComplete) {
        // "Passcode screen first?" waits for the keyring, which the program
        // asked as it started; this screen shows meanwhile.
        std::optional<VCManager::StoredPasswordHash> known = VCManager::lastKnownStoredPasswordHash();
        if (!known) {
            // The question is already out and its answer will resume the sequence; asking again
            // would resume it twice.
            if (m_waitingForKeyring) return;
            m_waitingForKeyring = true;
            VCManager::askStoredPasswordHash(this, [this](const VCManager::StoredPasswordHash& stored) {
                m_waitingForKeyring = false;
                // Another call may have found the answer known and done the tasks meanwhile; that
                // call has carried the sequence on, so this one stops.
                if (m_firstLaunchComplete) return;
                performFirstLaunchTasks(stored);
                prepareAndOpenJournal();
            });
            return;
        }
        performFirstLaunchTasks(*known);
    }

    // A locked run ends here. Journals are validated and loaded only by another call that finds
    // the application unlocked.
    if (VCManager::appLocked()) {
        m_mainLabel->setText(QStringLiteral("Authenticating..."));
        VCManager::authenticateIfNeeded(true, true);
        return;
    }

    // Both validations come before currentDiaryGroup() is read below, so the decision rests on the
    // checked group.
    EntryV3::validatePreferredDiaryGroup();
    EntryV3::validateCurrentDiaryGroup();

    if (!SettingsV3::boolValue(SettingsV3::Key::shouldAllowMultiJournal) && EntryV3::autoselectCurrentDiaryGroup())
        m_prepareOpenDiaryGroup = true;

    // Both are needed: a wanted journal without a group, or a group nobody asked to open, goes to
    // the picker.
    if (m_prepareOpenDiaryGroup && EntryV3::currentDiaryGroup()) {
        if (!OpenJournalModel::isInstalled()) {
            // Nothing could load the journal, so the screen does not wait for it.
            print(QStringLiteral("The open-journal model is not available; the journal stays closed."));
            stopLoading();
            return;
        }
        EntryV3::triggerCloudGroupDownload(std::nullopt);
        startLoading();
        m_mainLabel->setText(QStringLiteral("Preparing entries..."));
        QPointer<LaunchViewControllerV3> self(this);
        OpenJournalModel::loadEntries(false, [self] {
            if (self) self->openTimeline();
        });
        return;
    }
    showJournalPicker();
}

// The group and the flag are set first because the sequence reads both; with the flag left false,
// it could show the picker instead.
void LaunchViewControllerV3::reopenJournal(const QString& group) {
    EntryV3::setCurrentDiaryGroup(group);
    m_prepareOpenDiaryGroup = true;
    prepareAndOpenJournal();
}

void LaunchViewControllerV3::openTimeline() {
    // The wish is used up once the entries are loaded. A later run opens a journal directly only
    // if reopenJournal(), the picker or the autoselection sets it again.
    m_prepareOpenDiaryGroup = false;
    performSegueLater(SettingsV3::boolValue(SettingsV3::Key::prefersSplitView) ? ShellStoryboard::showTimeline
                                                                                 : ShellStoryboard::showTimelineFullScreen);
}

void LaunchViewControllerV3::showJournalPicker() {
    startLoading();
    m_mainLabel->setText(QStringLiteral("Retrieving journals..."));
    // Clearing the group while setting the flag prepares the next run: once a group has been
    // chosen, prepareAndOpenJournal() finds both and loads it.
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    m_prepareOpenDiaryGroup = true;
    performSegueLater(ShellStoryboard::showJournals);
}

// Queued so that the caller, often a completion callback, returns before the screen changes. If
// the segue fails, the loading state ends and the button comes back, so the person is not left
// with an endless bar.
void LaunchViewControllerV3::performSegueLater(const QString& identifier) {
    QPointer<LaunchViewControllerV3> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, identifier] {
            if (!self) return;
            if (!self->performSegue(identifier, self)) {
                print(QStringLiteral("Cannot show \"") + identifier + QStringLiteral("\": its screen is not available."));
                self->stopLoading();
            } else if (identifier == ShellStoryboard::showJournals) {
                // Done after the segue succeeded, since startLoading() made these parts audible
                // again; the next setLoading() undoes it.
                self->hideBehindSheet(true);
            }
        },
        Qt::QueuedConnection);
}
