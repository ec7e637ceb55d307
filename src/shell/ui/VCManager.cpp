#include "shell/ui/VCManager.h"

#include "core/KeychainService.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "core/ui/AlertView.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/ShellServices.h"
#include "entrystore/EntryV3.h"
#include "platform/Analytics.h"
#include "platform/Biometrics.h"
#include "platform/GlobalQueue.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentationDialog.h"
#include "platform/ui/SealedScreens.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/OpenJournalModel.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/LaunchScreen.h"
#include "shell/ui/LegacyFunctions.h"
#include "shell/ui/PasscodeScreen.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

const QString kSettingsIdentifier = QStringLiteral("SettingsMainVC");
const QString kPasswordEnabled = QStringLiteral("password_enabled");

std::atomic<bool> locked{true};
std::atomic<bool> biometricsBusy{false};

QPointer<ViewController>& launchScreen() {
    static QPointer<ViewController> screen;
    return screen;
}

// The one keyring alert on screen (or queued), so it is never stacked.
QPointer<AlertView>& keyringAlert() {
    static QPointer<AlertView> alert;
    return alert;
}

// Where both walks start: the key window's root, else the launch screen.
ViewController* startingPoint() {
    if (Window* window = Window::keyWindow())
        if (ViewController* root = window->rootViewController()) return root;
    return launchScreen();
}

QString describe(const ViewController* controller) {
    QString text = QString::fromLatin1(controller->metaObject()->className());
    if (!controller->objectName().isEmpty()) text += QStringLiteral(" \"%1\"").arg(controller->objectName());
    if (!controller->storyboardIdentifier().isEmpty()) text += QStringLiteral(" (%1)").arg(controller->storyboardIdentifier());
    return text;
}

// The controller that was presented and holds this one (itself, or the
// navigation stack it is the root of).
ViewController* presentedContainer(ViewController* controller) {
    for (ViewController* p = controller; p; p = p->parentViewController())
        if (p->presentingViewController()) return p;
    return nullptr;
}

// Locked behind a passcode screen, every screen is sealed but the one that
// holds the passcode screen and those presented above it (its alerts, the
// recovery mode); the screens it covers hold the open journal.
bool sealedWhileLocked(QWidget* screen) {
    if (!VCManager::appLocked()) return false;
    ViewController* passcode = PasscodeScreen::visibleInstance();
    ViewController* host = passcode ? presentedContainer(passcode) : nullptr;
    auto* controller = qobject_cast<ViewController*>(screen);
    if (!host || !controller) return false;
    if (screen == host || screen->isAncestorOf(host)) return false;
    for (ViewController* p = controller; p;) {
        ViewController* presenter = p->presentingViewController();
        if (!presenter) break;
        if (presenter == host || host->isAncestorOf(presenter)) return false;
        p = presentedContainer(presenter);
    }
    return true;
}

// The screen the passcode screen covers: the one under the alerts in front,
// which stay there, over it, until answered. Alerts of a sheet are the
// sheet's: they wait, hidden with it, beneath the passcode screen.
ViewController* beneathAlerts(ViewController* top) {
    ViewController* beneath = top;
    while (qobject_cast<AlertController*>(beneath) && beneath->presentingViewController())
        beneath = beneath->presentingViewController();
    return qobject_cast<PresentationDialog*>(beneath->window()) ? top : beneath;
}

void stampPasswordModification() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("lastModifiedPassword"), QDateTime::currentMSecsSinceEpoch() / 1000.0);
    defaults.synchronize();
}

void showKeyringAlert(const QString& errorMessage, bool autoTriggerBiometrics, bool animated) {
    print(QStringLiteral("Keyring unavailable, the diary stays locked: ") + errorMessage);
    if (AlertView* shown = keyringAlert(); shown && shown->alertController()) return;
    if (keyringAlert()) keyringAlert()->deleteLater();
    QString message = QStringLiteral(
        "Penmoor could not read your passcode from the keyring, so the diary stays locked. Unlock your keyring, "
        "then choose Try Again.");
    if (!errorMessage.isEmpty()) message += QStringLiteral("\n\n") + errorMessage;
    auto* alert = new AlertView(QStringLiteral("Keyring Unavailable"), message, std::nullopt, qApp);
    alert->addButton(QStringLiteral("Try Again"), AlertView::Style::Default,
                     [autoTriggerBiometrics, animated](const AlertAction&) {
                         if (keyringAlert()) keyringAlert()->deleteLater();
                         keyringAlert() = nullptr;
                         // Asked for by the person: the keyring may show its unlock prompt again.
                         SecretStore::askUnlockAgain();
                         VCManager::authenticateIfNeeded(autoTriggerBiometrics, animated);
                     });
    alert->addButton(QStringLiteral("Quit"), AlertView::Style::Destructive, [](const AlertAction&) {
        if (keyringAlert()) keyringAlert()->deleteLater();
        keyringAlert() = nullptr;
        QMetaObject::invokeMethod(qApp, &QApplication::closeAllWindows, Qt::QueuedConnection);
    });
    keyringAlert() = alert;
    alert->show();
}

QString biometricMethodName(Biometrics::BiometryType type) {
    switch (type) {
    case Biometrics::BiometryType::none: return QStringLiteral("Watch");
    case Biometrics::BiometryType::touchID: return QStringLiteral("Fingerprint");
    case Biometrics::BiometryType::faceID: return QStringLiteral("Face");
    }
    return QStringLiteral("Biometrics");
}

}  // namespace

ViewController* VCManager::launchViewController() { return launchScreen(); }

void VCManager::setLaunchViewController(ViewController* controller) { launchScreen() = controller; }

bool VCManager::appLocked() { return locked.load(); }

void VCManager::setAppLocked(bool value) {
    locked.store(value);
    SealedScreens::apply();
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
    Analytics::logEvent(QStringLiteral("app_lock"), {{QStringLiteral("state"), value}});
    // The lock opens after its screen has gone, so the timeline that showed
    // meanwhile left a new entry asked for while locked parked: it is made now.
    AppDelegate* delegate = AppDelegate::shared();
    if (!value && delegate && delegate->pendingNewEntryMetadata()) {
        QTimer::singleShot(0, delegate, [delegate] {
            if (!appLocked() && delegate->pendingNewEntryMetadata()) emit delegate->newEntryRequestParked();
        });
    }
}

namespace {

QList<QPair<QPointer<QObject>, std::function<void()>>>& waitingForUnlock() {
    static QList<QPair<QPointer<QObject>, std::function<void()>>> waiting;
    return waiting;
}

// Looks again a moment later while anything waits for the unlock.
void runWhatWaitsForUnlock() {
    static bool queued = false;
    if (waitingForUnlock().isEmpty() || std::exchange(queued, true)) return;
    QTimer::singleShot(100, qApp, [] {
        queued = false;
        if (VCManager::appLocked() || PasscodeScreen::visibleInstance()) {
            runWhatWaitsForUnlock();
            return;
        }
        const auto waiting = std::exchange(waitingForUnlock(), {});
        for (const auto& [context, then] : waiting)
            if (context && then) then();
    });
}

}  // namespace

void VCManager::whenUnlocked(QObject* context, std::function<void()> then) {
    if (!appLocked() && !PasscodeScreen::visibleInstance()) {
        if (then) then();
        return;
    }
    waitingForUnlock().append({QPointer<QObject>(context), std::move(then)});
    runWhatWaitsForUnlock();
}

void VCManager::authenticateIfNeeded(bool autoTriggerBiometrics, bool animated) {
    LaunchScreen* launch = LaunchScreen::registered();
    if (!launch || !launch->firstLaunchComplete() || !appLocked()) return;

    if (ViewController* visible = PasscodeScreen::visibleInstance()) {
        if (PasscodeScreen::mode(visible) == PasscodeScreen::Mode::modification) {
            // A passcode change in progress gives way to the lock screen.
            const PasscodeScreen::Completion completion = PasscodeScreen::completionHandler(visible);
            const auto continuation = [completion, autoTriggerBiometrics, animated] {
                if (completion) completion(false);
                authenticateIfNeeded(autoTriggerBiometrics, animated);
            };
            if (ViewController* presented = presentedContainer(visible)) {
                presented->dismiss(animated, continuation);
            } else {
                continuation();
            }
        } else if (autoTriggerBiometrics) {
            PasscodeScreen::attemptBiometricUnlock(visible);
        }
        return;
    }

    ViewController* top = topViewController(false);
    if (!top) return;
    // The keyring may be slow to answer, or showing a prompt of its own: the
    // last answer decides. Without one a passcode may be set, so the passcode
    // screen comes up at once and asks the keyring itself; only without that
    // screen is the keyring asked first, on a worker, the diary locked meanwhile.
    const std::optional<StoredPasswordHash> known = lastKnownStoredPasswordHash();
    if (known && (!known->failed() || PasscodeScreen::isInstalled())) {
        authenticateWith(*known, top, autoTriggerBiometrics, animated);
        return;
    }
    if (PasscodeScreen::isInstalled()) {
        authenticateWith(StoredPasswordHash{}, top, autoTriggerBiometrics, animated);
        return;
    }
    askStoredPasswordHash(qApp, [autoTriggerBiometrics, animated](const StoredPasswordHash& stored) {
        LaunchScreen* launch = LaunchScreen::registered();
        if (!launch || !launch->firstLaunchComplete() || !appLocked() || PasscodeScreen::visibleInstance()) return;
        if (ViewController* top = topViewController(false))
            authenticateWith(stored, top, autoTriggerBiometrics, animated);
    });
}

void VCManager::authenticateWith(const StoredPasswordHash& stored, ViewController* top, bool autoTriggerBiometrics,
                                 bool animated) {
    top = beneathAlerts(top);
    if (stored.failed() && !PasscodeScreen::isInstalled()) {
        showKeyringAlert(stored.errorMessage, autoTriggerBiometrics, animated);
        return;
    }
    // An unreadable keyring may hide a passcode: the lock screen comes up and
    // tells why it cannot check one yet.
    if (stored.found() || stored.failed()) {
        QPointer<ViewController> over(top);
        PasscodeScreen::present(top, PasscodeScreen::Mode::authentication, autoTriggerBiometrics, animated,
                                [over](bool) {
                                    if (!over || launchViewController() != over) return;
                                    if (LaunchScreen* l = LaunchScreen::registered()) l->prepareAndOpenJournal();
                                });
        return;
    }
    setAppLocked(false);
    if (top == launchViewController())
        if (LaunchScreen* launch = LaunchScreen::registered()) launch->prepareAndOpenJournal();
}

void VCManager::authenticateWithBiometrics(
    std::function<void(bool, const std::optional<QString>&)> onAvailability,
    std::function<void(bool, const std::optional<QString>&)> completion) {
    const auto available = [&](bool value, const std::optional<QString>& name) {
        if (onAvailability) onAvailability(value, name);
    };
    if (biometricsBusy.load() || !Biometrics::isAvailable()) {
        available(false, std::nullopt);
        return;
    }
    biometricsBusy.store(true);
    const QString name = biometricMethodName(Biometrics::biometryType());
    Biometrics::evaluate(
        QStringLiteral("authenticate your identity for app access"),
        [completion](bool success, std::optional<QString> error) {
            // The reply comes on a pool thread; its effects belong on the main thread.
            QMetaObject::invokeMethod(
                qApp,
                [completion, success, error] {
                    if (success) {
                        setAppLocked(false);
                        if (completion) completion(true, std::nullopt);
                        print(QStringLiteral("Authentication successful."));
                    } else {
                        if (completion) completion(false, error);
                        print(error.value_or(QStringLiteral("No error found")));
                    }
                    QTimer::singleShot(2000, qApp, [] { biometricsBusy.store(false); });
                },
                Qt::QueuedConnection);
        });
    print(QStringLiteral("Biometrics unlock via ") + name + QStringLiteral(" triggered."));
    available(true, name);
}

bool VCManager::biometricsInProgress() { return biometricsBusy.load(); }

VCManager::StoredPasswordHash VCManager::storedPasswordHash() {
    const KeychainService::LoadResult loaded = KeychainService::loadPasswordHash();
    if (loaded.found()) {
        Analytics::setUserProperty(QStringLiteral("true"), kPasswordEnabled);
        return {StoredPasswordHash::Status::found, loaded.text->trimmed(), {}};
    }
    if (loaded.failed()) {
        // Unknown, not "none": the legacy passcode stays and nothing unlocks.
        return {StoredPasswordHash::Status::failed, {}, loaded.errorMessage};
    }

    LegacyFunctions::repairLegacyPasscode();
    const std::optional<QString> legacy = LegacyFunctions::legacyPasscode();
    if (!legacy || legacy->isEmpty()) {
        LegacyFunctions::takeLegacyPasscode();  // drops an empty one
        Analytics::setUserProperty(QStringLiteral("false"), kPasswordEnabled);
        return {StoredPasswordHash::Status::none, {}, {}};
    }
    const QString hash = passcodeHash(*legacy);
    print(QStringLiteral("Updated bad password to hash."));
    if (KeychainService::savePasswordHash(hash)) {
        // Only now is the passcode safe in the keyring.
        LegacyFunctions::takeLegacyPasscode();
        stampPasswordModification();
    } else {
        print(QStringLiteral("Keeping the old passcode until the keyring can store its hash."));
    }
    Analytics::setUserProperty(QStringLiteral("true"), kPasswordEnabled);
    return {StoredPasswordHash::Status::found, hash, {}};
}

bool VCManager::verifyPassword(const std::optional<QString>& passcode) {
    const StoredPasswordHash stored = storedPasswordHash();
    if (stored.failed()) return false;
    if (!passcode) return stored.none();
    return stored.found() && stored.hash == passcodeHash(*passcode);
}

namespace {

constexpr qint64 kAskedAheadFreshMs = 5000;

struct AskedAhead {
    std::mutex mutex;
    std::condition_variable answered;
    quint64 generation = 0;  // of the question that may still be answered
    bool pending = false;
    std::optional<VCManager::StoredPasswordHash> answer;
    QElapsedTimer askedAt;

    void drop() {
        {
            std::lock_guard lock(mutex);
            ++generation;
            pending = false;
            answer.reset();
        }
        answered.notify_all();
    }
};

AskedAhead& askedAhead() {
    static AskedAhead a;
    return a;
}

}  // namespace

void VCManager::askStoredPasswordHashAhead() {
    AskedAhead& a = askedAhead();
    quint64 generation = 0;
    {
        std::lock_guard lock(a.mutex);
        generation = ++a.generation;
        a.pending = true;
        a.answer.reset();
        a.askedAt.start();
    }
    GlobalQueue::async(QualityOfService::userInitiated, [generation] {
        StoredPasswordHash stored = storedPasswordHash();
        AskedAhead& a = askedAhead();
        {
            std::lock_guard lock(a.mutex);
            if (a.generation != generation) return;  // replaced or dropped meanwhile
            a.answer = std::move(stored);
        }
        a.answered.notify_all();
    });
}

namespace {

// The answer asked ahead, waited for while it is still coming; taken when
// `take`. None when no fresh question is pending or it was dropped meanwhile.
std::optional<VCManager::StoredPasswordHash> answerAskedAhead(bool take) {
    AskedAhead& a = askedAhead();
    std::unique_lock lock(a.mutex);
    if (!a.pending || a.askedAt.elapsed() >= kAskedAheadFreshMs) return std::nullopt;
    const quint64 generation = a.generation;
    a.answered.wait(lock, [&] { return a.answer.has_value() || a.generation != generation; });
    if (a.generation != generation) return std::nullopt;
    if (!take) return a.answer;
    a.pending = false;
    return std::exchange(a.answer, std::nullopt);
}

}  // namespace

VCManager::StoredPasswordHash VCManager::storedPasswordHashAskedAhead() {
    if (std::optional<StoredPasswordHash> answer = answerAskedAhead(true)) return *answer;
    return storedPasswordHash();
}

std::optional<VCManager::StoredPasswordHash> VCManager::storedPasswordHashAskedAheadUntaken() {
    return answerAskedAhead(false);
}

bool VCManager::storedPasswordHashAnsweredAhead() {
    AskedAhead& a = askedAhead();
    std::lock_guard lock(a.mutex);
    return a.pending && a.answer.has_value();
}

namespace {

using PasscodeAnswer = VCManager::StoredPasswordHash;
using PasscodeAnswerCallback = std::function<void(const PasscodeAnswer&)>;

// The questions to the keyring asked through askStoredPasswordHash() and
// those who wait for every answer. Main thread.
struct PasscodeQuestions {
    bool asking = false;
    // Changes handed to a worker and not answered yet: a read meanwhile
    // could give what the keyring held before them.
    int storing = 0;
    // A passcode was stored while the question was out: its answer may be old.
    bool outdated = false;
    QList<QPair<QPointer<QObject>, PasscodeAnswerCallback>> waiting;
    QList<QPair<QPointer<QObject>, PasscodeAnswerCallback>> watchers;
};

PasscodeQuestions& passcodeQuestions() {
    static PasscodeQuestions q;
    return q;
}

void tellWatchers(const PasscodeAnswer& stored) {
    auto& watchers = passcodeQuestions().watchers;
    watchers.removeIf([](const auto& watcher) { return !watcher.first; });
    // A watcher may add another while being told.
    const auto current = watchers;
    for (const auto& [context, changed] : current)
        if (context && changed) changed(stored);
}

void askKeyringInBackground();

void passcodeAnswered(PasscodeAnswer stored) {
    // A failed read while the last answer is not a failure: a passcode was
    // stored while the read was out, and that is what the keyring holds now.
    if (stored.failed())
        if (const std::optional<PasscodeAnswer> known = VCManager::lastKnownStoredPasswordHash(); known && !known->failed())
            stored = *known;
    PasscodeQuestions& q = passcodeQuestions();
    q.asking = false;
    if (std::exchange(q.outdated, false)) {
        askKeyringInBackground();
        return;
    }
    const auto waiting = std::exchange(q.waiting, {});
    for (const auto& [context, then] : waiting)
        if (context && then) then(stored);
    tellWatchers(stored);
}

void askKeyringInBackground() {
    PasscodeQuestions& q = passcodeQuestions();
    if (q.asking) return;
    if (q.storing > 0) {
        // Asked once the change is answered.
        q.outdated = true;
        return;
    }
    q.asking = true;
    GlobalQueue::async(QualityOfService::userInitiated, [] {
        PasscodeAnswer stored = VCManager::storedPasswordHash();
        GlobalQueue::mainAsync([stored = std::move(stored)] { passcodeAnswered(stored); });
    });
}

void storeAnswered(bool stored) {
    PasscodeQuestions& q = passcodeQuestions();
    --q.storing;
    if (stored) {
        stampPasswordModification();
        // The menu's Lock item follows whether a passcode is set.
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
    }
    if (const std::optional<PasscodeAnswer> known = VCManager::lastKnownStoredPasswordHash()) tellWatchers(*known);
    if (q.storing == 0 && !q.asking && (std::exchange(q.outdated, false) || !q.waiting.isEmpty()))
        askKeyringInBackground();
}

}  // namespace

std::optional<VCManager::StoredPasswordHash> VCManager::lastKnownStoredPasswordHash() {
    const std::optional<KeychainService::LoadResult> known = KeychainService::lastKnownPasswordHash();
    if (!known) return std::nullopt;
    if (known->found()) return StoredPasswordHash{StoredPasswordHash::Status::found, known->text->trimmed(), {}};
    if (known->failed()) return StoredPasswordHash{StoredPasswordHash::Status::failed, {}, known->errorMessage};
    // No item, but a passcode kept in clear may still have to move in.
    if (const std::optional<QString> legacy = LegacyFunctions::legacyPasscode(); legacy && !legacy->isEmpty())
        return std::nullopt;
    return StoredPasswordHash{StoredPasswordHash::Status::none, {}, {}};
}

bool VCManager::passcodeMayBeSet() {
    const std::optional<StoredPasswordHash> known = lastKnownStoredPasswordHash();
    return !known || !known->none();
}

void VCManager::askStoredPasswordHash(QObject* context, std::function<void(const StoredPasswordHash&)> then) {
    if (then) passcodeQuestions().waiting.append({QPointer<QObject>(context), std::move(then)});
    askKeyringInBackground();
}

void VCManager::watchStoredPasswordHash(QObject* context, std::function<void(const StoredPasswordHash&)> changed) {
    passcodeQuestions().watchers.append({QPointer<QObject>(context), std::move(changed)});
}

bool VCManager::storePasswordHash(const std::optional<QString>& hash) {
    // An answer asked before this change would be out of date.
    askedAhead().drop();
    if (passcodeQuestions().asking) passcodeQuestions().outdated = true;
    const bool stored = KeychainService::savePasswordHash(hash ? std::optional<QString>(hash->trimmed()) : std::nullopt);
    if (stored) {
        stampPasswordModification();
        // The menu's Lock item follows whether a passcode is set.
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
    }
    if (const std::optional<StoredPasswordHash> known = lastKnownStoredPasswordHash()) tellWatchers(*known);
    return stored;
}

VCManager::Withdrawal VCManager::storePasswordHashInBackground(const std::optional<QString>& hash, QObject* context,
                                                              std::function<void(bool stored)> then) {
    // An answer asked before this change would be out of date.
    askedAhead().drop();
    PasscodeQuestions& q = passcodeQuestions();
    if (q.asking) q.outdated = true;
    ++q.storing;
    const std::optional<QString> trimmed = hash ? std::optional<QString>(hash->trimmed()) : std::nullopt;
    // What applied before, should the change be withdrawn after it went through.
    const std::optional<StoredPasswordHash> before = lastKnownStoredPasswordHash();
    auto withdrawn = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> guard(context);
    const bool withContext = context != nullptr;
    GlobalQueue::async(QualityOfService::userInitiated, [trimmed, guard, withContext, withdrawn, before,
                                                         then = std::move(then)] {
        const bool stored = KeychainService::savePasswordHash(trimmed, withdrawn.get());
        GlobalQueue::mainAsync([stored, guard, withContext, withdrawn, before, then] {
            storeAnswered(stored);
            if (!stored) settlePasswordHashInBackground();
            if (stored && withdrawn->load() && before && !before->failed()) {
                // Withdrawn just after the keyring took it: put back what applied.
                storePasswordHashInBackground(before->found() ? std::optional<QString>(before->hash) : std::nullopt,
                                              nullptr, {});
                return;
            }
            if (then && (!withContext || guard)) then(stored && !withdrawn->load());
        });
    });
    return withdrawn;
}

namespace {
// The undoing of a change that did not go through. Main thread.
bool settling = false;
bool settleRetryQueued = false;
}  // namespace

bool VCManager::passwordHashChangesSettled() {
    return passcodeQuestions().storing == 0 && !settling && !settleRetryQueued &&
           !KeychainService::passwordHashUnsettled();
}

void VCManager::settlePasswordHashInBackground() {
    if (settling || !KeychainService::passwordHashUnsettled()) return;
    settling = true;
    GlobalQueue::async(QualityOfService::utility, [] {
        const bool settled = KeychainService::settlePasswordHash();
        GlobalQueue::mainAsync([settled] {
            settling = false;
            if (settled) {
                // What the keyring holds now, for those who show it.
                if (const std::optional<StoredPasswordHash> known = lastKnownStoredPasswordHash()) tellWatchers(*known);
                return;
            }
            if (std::exchange(settleRetryQueued, true)) return;
            QTimer::singleShot(3000, qApp, [] {
                settleRetryQueued = false;
                settlePasswordHashInBackground();
            });
        });
    });
}

void VCManager::closeCurrentJournal(const std::function<void(LaunchScreen&)>& then) {
    OpenJournalModel::unloadEntries();
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    if (LaunchScreen* launch = LaunchScreen::registered(); launch && then) then(*launch);
}

void VCManager::dismissFirstNonFullScreenModal() {
    ViewController* start = startingPoint();
    if (!start) return;
    for (ViewController* p = start->presentedViewController(); p; p = p->presentedViewController()) {
        if (p->modalPresentationStyle() != ViewController::ModalPresentationStyle::FullScreen) {
            print(QStringLiteral("Dismissing non-fullscreen modal: ") + describe(p));
            // Through its presenter, so the modal goes with whatever it presents.
            p->presentingViewController()->dismiss(true);
            return;
        }
    }
}

void VCManager::dismissSheetsThen(const std::function<void()>& command) {
    // The lowest sheet (any screen may present one): dismissing through its
    // presenter takes the ones above along.
    ViewController* lowest = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<PresentationDialog*>(top);
        if (!sheet || !sheet->isVisible() || qobject_cast<PresentationDialog*>(sheet->presenterWindow())) continue;
        ViewController* presented = sheet->presentedViewController();
        if (presented && presented->presentingViewController()) lowest = presented;
    }
    if (!lowest) {
        if (command) command();
        return;
    }
    lowest->presentingViewController()->dismiss(false, command);
}

ViewController* VCManager::topViewController(bool dismissingNonFullScreenModals) {
    if (dismissingNonFullScreenModals) dismissFirstNonFullScreenModal();
    ViewController* top = startingPoint();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

bool VCManager::isSettingsNavigationController(const ViewController* controller) {
    const auto* navigation = qobject_cast<const NavigationController*>(controller);
    return navigation && !navigation->viewControllers().isEmpty() &&
           navigation->storyboardIdentifier() == kSettingsIdentifier;
}

void VCManager::openSettings(const std::optional<QString>& autoNavigateTo) {
    ViewController* start = startingPoint();
    if (!start) return;
    for (ViewController* p = start; p; p = p->presentedViewController())
        if (isSettingsNavigationController(p)) return;
    ViewController* top = topViewController(false);
    if (!top || appLocked()) return;
    QPointer<ViewController> over(top);
    QTimer::singleShot(0, qApp, [over, autoNavigateTo] {
        if (over) presentSettings(autoNavigateTo, over);
    });
}

void VCManager::presentSettings(const std::optional<QString>& autoNavigateTo, ViewController* over) {
    if (!over) return;
    ViewController* settings = Storyboard(QStringLiteral("MainV3")).instantiateViewController(kSettingsIdentifier);
    if (!settings) {
        // The program registers the settings screens as it starts; without them the build is broken.
        writeLog(QStringLiteral("Settings screens are missing from this build (\"%1\")").arg(kSettingsIdentifier));
        return;
    }
    if (auto* navigation = qobject_cast<NavigationController*>(settings);
        navigation && !navigation->viewControllers().isEmpty()) {
        navigation->viewControllers().first()->setProperty(
            "autoNavigateToIdentifier", autoNavigateTo ? QVariant(*autoNavigateTo) : QVariant());
    }
    over->present(settings, true);
}

UserInterfaceStyle VCManager::interfaceStyle() {
    if (const std::optional<bool> dark = SettingsV3::optionalBool(SettingsV3::Key::shouldUseDarkMode))
        return *dark ? UserInterfaceStyle::Dark : UserInterfaceStyle::Light;
    return ThemesV3::brightnessForcesDarkMode(ThemesV3::mainScreenBrightness()) ? UserInterfaceStyle::Dark
                                                                                 : UserInterfaceStyle::Unspecified;
}

void VCManager::applyInterfaceStyle() {
    const UserInterfaceStyle style = interfaceStyle();
    if (Window* window = Window::keyWindow()) window->setOverrideUserInterfaceStyle(style);
    if (ViewController* launch = launchScreen()) launch->setOverrideUserInterfaceStyle(style);
}

void VCManager::applyAppearanceToNavigationControllers(bool animated) {
    applyInterfaceStyle();
    for (MyNavigationController* navigation : MyNavigationController::visibleInstances())
        navigation->updateAppearance(animated);
}

void VCManager::setTitleBarToolbarVisible(bool visible, QWidget* view) {
    if (!view) return;
    auto* window = qobject_cast<QMainWindow*>(view->window());
    if (!window) return;
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("mainViewToolbar"));
    if (!toolbar) return;
    toolbar->setVisible(SettingsV3::boolValue(SettingsV3::Key::prefersMacNativeToolbar, false) && visible);
}

void VCManager::registerServices() {
    // A change given up that the keyring takes at last is undone at once.
    SecretStore::setAbandonedCallEnded([] { GlobalQueue::mainAsync([] { settlePasswordHashInBackground(); }); });
    ShellServices::install({&VCManager::topViewController, &VCManager::applyInterfaceStyle,
                            &VCManager::launchViewController});
    SealedScreens::setRule(sealedWhileLocked);
}
