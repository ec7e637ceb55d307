// The application delegate's life-cycle handlers and the new-entry requests
// from outside (notification action, quick action).

#include "core/Log.h"
#include "entrystore/EntryV3.h"
#include "platform/UserDefaults.h"
#include "platform/WatchLink.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/BlurOverlay.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/VCManager.h"

#include <QDateTime>
#include <QTimer>

const QString AppDelegate::addEntryActionType = QStringLiteral("ADD_ENTRY_ACTION");

namespace {

void storeApplicationIsActive(bool active) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("applicationIsActive"), active);
    defaults.synchronize();
}

// By the keyring's last answer; one that cannot be read may hold a passcode.
bool passcodeMayBeSet() { return VCManager::passcodeMayBeSet(); }

}  // namespace

double AppDelegate::now() const {
    return m_clock ? m_clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void AppDelegate::reopenJournal() {
    ViewController* launch = VCManager::launchViewController();
    if (!launch) return;
    // Locked, the lock screen stays: the launch sequence or the timeline
    // showing again after the unlock takes the request.
    if (VCManager::appLocked()) return;
    ViewController* journal = launch->presentedViewController();
    if (journal && isCurrentJournalLoaded()) {
        // A journal is open: the entry is made in it, never in whichever
        // journal a fresh launch would pick. Sheets over it close as on Close.
        const auto offer = [] {
            if (AppDelegate* delegate = shared()) emit delegate->newEntryRequestParked();
        };
        if (journal->presentedViewController())
            journal->dismiss(true, offer);
        else
            offer();
        return;
    }
    const auto closeAndReopen = [] {
        VCManager::closeCurrentJournal([](LaunchScreen& screen) { screen.prepareAndOpenJournal(); });
    };
    // dismiss() never calls its completion when nothing is presented.
    if (launch->presentedViewController()) {
        launch->dismiss(true, closeAndReopen);
    } else {
        closeAndReopen();
    }
}

bool AppDelegate::performQuickAction(const QString& type) {
    if (type != addEntryActionType) return false;
    // Only the time is parked: nothing that came from outside.
    setPendingNewEntryMetadata(QVariantMap{{QStringLiteral("dateSecFrom1970"), now()}});
    print(QStringLiteral("Home screen quick actions initiated create entry action"));
    reopenJournal();
    return true;
}

void AppDelegate::applicationWillResignActive() {
    writeLog(QStringLiteral("APP BECAME INACTIVE"), true, true);
    // "applicationIsActive" stays true: Penmoor keeps running unfocused, and
    // only an orderly end may clear the crash flag.
    stopHeartbeat();
}

void AppDelegate::applicationDidEnterBackground() {
    writeLog(QStringLiteral("APP ENTERED BACKGROUND"), true, true);
    const std::optional<VCManager::StoredPasswordHash> known = VCManager::lastKnownStoredPasswordHash();
    if (passcodeMayBeSet()) BlurOverlay::add(window());
    if (known && known->found()) VCManager::setAppLocked(true);
    VCManager::setAppLocked(true);
    // Sheets stay open, hidden beneath the passcode screen, which covers the
    // whole window: an export or import under way goes on.
    VCManager::authenticateIfNeeded(false, false);
    if (BlurOverlay* overlay = BlurOverlay::find(window())) overlay->raise();
}

void AppDelegate::applicationWillEnterForeground() {
    writeLog(QStringLiteral("APP ENTERED FOREGROUND"), true, true);
    storeApplicationIsActive(true);
    EntryV3::assertCloudTokenUnchanged();
    VCManager::authenticateIfNeeded(false, false);
    if (WatchLink::isSupported() && WatchLink::defaultLink().activationState() != WatchLink::ActivationState::activated) {
        WatchLink::defaultLink().setDelegate(this);
        WatchLink::defaultLink().activate();
    }
    BlurOverlay::remove(window());
}

void AppDelegate::applicationDidBecomeActive() {
    writeLog(QStringLiteral("APP BECAME ACTIVE"), true, true);
    if (!isHeartbeatRunning()) {
        updateAppActivityGivenActive();
        startHeartbeatIfNeeded();
    }
    if (ViewController* passcode = PasscodeScreen::visibleInstance();
        passcode && PasscodeScreen::mode(passcode) == PasscodeScreen::Mode::authentication) {
        print(QStringLiteral("Attempting biometrics auto-trigger"));
        QTimer::singleShot(250, this, [] { VCManager::authenticateIfNeeded(true, true); });
    }
    storeApplicationIsActive(true);
}

void AppDelegate::applicationWillTerminate() {
    if (passcodeMayBeSet()) BlurOverlay::add(window());
    writeLog(QStringLiteral("APP TERMINATED"), true, false);
    storeApplicationIsActive(false);
}
