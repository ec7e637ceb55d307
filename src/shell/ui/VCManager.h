#pragma once

#include "platform/TraitCollection.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class LaunchScreen;
class QObject;
class QWidget;
class ViewController;

// The application's lock and window-level service (static members only): the
// lock state, the passcode hash in the keyring, biometric unlock, the root
// launch screen, the topmost screen, opening the settings, closing the open
// journal, the light or dark interface style and the window toolbar.
// registerServices() hands some of these to the screens below the shell.
// Main thread, except where a member says otherwise.
class VCManager {
public:
    // What the keyring says about the passcode. A failed read means "a
    // passcode may be set": every caller must treat it so, never as none.
    struct StoredPasswordHash {
        enum class Status { found, none, failed };
        Status status = Status::failed;
        QString hash;          // found: the hash, trimmed
        QString errorMessage;  // failed: the keyring's message

        bool found() const { return status == Status::found; }
        bool none() const { return status == Status::none; }
        bool failed() const { return status == Status::failed; }
    };

    VCManager() = delete;

    // The root launch screen, once it has loaded; none before (and after it
    // was deleted). It registers itself here (LaunchScreen).
    static ViewController* launchViewController();
    static void setLaunchViewController(ViewController* controller);

    // Locked at start. Readable from any thread.
    static bool appLocked();
    // Stores the state, asks for a menu rebuild and sends the "app_lock"
    // event, also when the state does not change.
    static void setAppLocked(bool locked);

    // Runs `then` on the main thread while `context` lives, at once when the
    // diary is unlocked, else once it is and its passcode screen has gone:
    // work that ended beneath the lock shows its outcome to the person who
    // unlocked. Main thread.
    static void whenUnlocked(QObject* context, std::function<void()> then);

    // Shows the passcode screen while locked, or unlocks when no passcode is
    // stored. Nothing happens before the launch screen finished its first
    // launch or while unlocked. When the keyring cannot be read the diary
    // stays locked behind the passcode screen (without one, behind an alert
    // that offers to try again).
    static void authenticateIfNeeded(bool autoTriggerBiometrics, bool animated);

    // Biometric unlock. onAvailability(false, none) when biometrics cannot be
    // used or a request ran less than 2 s ago; otherwise onAvailability(true,
    // method name) at once and completion(success, error) later on the main
    // thread, after the unlock when successful.
    static void authenticateWithBiometrics(
        std::function<void(bool available, const std::optional<QString>& methodName)> onAvailability,
        std::function<void(bool success, const std::optional<QString>& error)> completion);
    static bool biometricsInProgress();

    // The passcode hash in the keyring, read anew each call. Without an item a
    // passcode kept in clear by old versions is moved into the keyring first.
    // Any thread; it waits on the keyring, which may be showing its own
    // prompt, so screens ask through the members below instead.
    static StoredPasswordHash storedPasswordHash();

    // The last answer the keyring gave in this process (read or stored),
    // without asking it. None before the first answer, and while a passcode
    // kept in clear by old versions waits to be moved.
    static std::optional<StoredPasswordHash> lastKnownStoredPasswordHash();
    // By the last answer: a passcode is set, or may be (the keyring could
    // not be read, or has not answered yet).
    static bool passcodeMayBeSet();
    // Asks the keyring on a worker; `then` gets the answer on the main thread
    // while `context` lives. Questions asked while one is out share its
    // answer, unless a passcode was stored since. Main thread.
    static void askStoredPasswordHash(QObject* context,
                                      std::function<void(const StoredPasswordHash&)> then = {});
    // Every answer from then on, asked or stored, goes to `changed` on the
    // main thread while `context` lives. Main thread.
    static void watchStoredPasswordHash(QObject* context, std::function<void(const StoredPasswordHash&)> changed);
    // Reads the keyring on a worker now, as the program starts, so that the
    // launch road's question finds the answer instead of waiting on the
    // keyring on the main thread. Asking again replaces an earlier answer.
    static void askStoredPasswordHashAhead();
    // The answer asked ahead, waited for while it is still coming, once;
    // reads anew when none was asked, when it is older than a few seconds
    // or when a passcode was stored since it was asked.
    static StoredPasswordHash storedPasswordHashAskedAhead();
    // The same answer without taking it, for others starting beside the
    // launch road; none when no fresh answer is coming (then ask yourself).
    static std::optional<StoredPasswordHash> storedPasswordHashAskedAheadUntaken();
    // For tests: the answer asked ahead has come and is not taken yet.
    static bool storedPasswordHashAnsweredAhead();
    // Whether the passcode matches; none matches exactly when no passcode is
    // set. False for every input while the keyring cannot be read.
    static bool verifyPassword(const std::optional<QString>& passcode);
    // Stores a hash, or with none removes it; stamps "lastModifiedPassword"
    // only when the keyring took the change, and then asks for a menu
    // rebuild. True when it did.
    static bool storePasswordHash(const std::optional<QString>& hash);
    // The same on a worker, for the screens: the keyring may take its time
    // (a prompt of its own, a locked or silent keyring until its time-out).
    // `then` gets whether it took the change, on the main thread while
    // `context` lives; the stamp and the menu follow either way. Main thread.
    //
    // The change can be withdrawn while the keyring waits, by setting the
    // flag returned: `then` then gets false, and the passcode stays what it
    // was even should the keyring take the change later. A change that did
    // not go through is undone in the background once the keyring answers.
    using Withdrawal = std::shared_ptr<std::atomic<bool>>;
    static Withdrawal storePasswordHashInBackground(const std::optional<QString>& hash, QObject* context,
                                                    std::function<void(bool stored)> then);
    // Undoes, on a worker and again every few seconds until the keyring
    // answers, a passcode change that did not go through (this run or an
    // earlier one). Main thread.
    static void settlePasswordHashInBackground();
    // For tests: no passcode change is out with the keyring, and none that
    // did not go through waits to be undone.
    static bool passwordHashChangesSettled();

    // Unloads the open journal, clears the current journal and hands the
    // launch screen (when one is registered) to the continuation.
    static void closeCurrentJournal(const std::function<void(LaunchScreen&)>& then);

    // The last screen of the presented chain from the key window's root (else
    // the launch screen); none without either. When asked, first starts the
    // dismissal of the first screen in that chain that is not full screen.
    static ViewController* topViewController(bool dismissingNonFullScreenModals);
    static void dismissFirstNonFullScreenModal();
    // Closes every sheet and alert over the full-screen screens at once, as
    // their Close does (what they changed is kept), then runs the command.
    static void dismissSheetsThen(const std::function<void()>& command);

    // Presents the settings home one turn later, unless locked or already shown.
    static void openSettings(const std::optional<QString>& autoNavigateTo = std::nullopt);
    // A navigation stack made as the settings home ("SettingsMainVC").
    static bool isSettingsNavigationController(const ViewController* controller);
    // Makes the settings home, asks its first screen to open the page of the
    // given cell, and presents it; a log line when the settings are not there.
    static void presentSettings(const std::optional<QString>& autoNavigateTo, ViewController* over);

    // Dark when "darkMode" is stored true, light when stored false; else dark
    // on a dim screen and otherwise as the desktop is. Applied to the key
    // window and the launch screen.
    static void applyInterfaceStyle();
    // The style applyInterfaceStyle() applies.
    static UserInterfaceStyle interfaceStyle();
    // The style, then every navigation stack on screen re-painted in the theme.
    static void applyAppearanceToNavigationControllers(bool animated);

    // The window manager owns the title, so only the window's toolbar
    // "mainViewToolbar" is shown or hidden: shown while the native-toolbar
    // setting is on and visible is true.
    static void setTitleBarToolbarVisible(bool visible, QWidget* view);

    // Installs the shell's answers for the lower layers (ShellServices).
    static void registerServices();

private:
    // authenticateIfNeeded() once the keyring's answer is there.
    static void authenticateWith(const StoredPasswordHash& stored, ViewController* top, bool autoTriggerBiometrics,
                                 bool animated);
};
