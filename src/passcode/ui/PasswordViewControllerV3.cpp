/*
 * Runs the screen that asks for the passcode, either to unlock the app or to change the passcode.
 * Digits from the keypad, the keyboard and the text field gather in m_keyPassword, and tapDone
 * compares their hash with the last keyring answer or waits for a fresh one, which confirmWith
 * handles. Keyring answers arrive later, so input is closed during such a wait, and late answers
 * are checked against m_finished and isAppeared. finishWith ends the screen and reports to the
 * completion handler. Mode and handler must be set before the screen appears, because the
 * appearance steps act on them.
 */
#include "passcode/ui/PasswordViewControllerV3.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "core/ui/ShakeAnimation.h"
#include "passcode/PasscodeAttempts.h"
#include "passcode/ui/CenterView.h"
#include "passcode/ui/KeypadButton.h"
#include "passcode/ui/PasswordLabel.h"
#include "passcode/ui/PasswordVCTextField.h"
#include "platform/Biometrics.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/AppDelegate.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QString kWasChangingPassword = QStringLiteral("WasChangingPassword");
const QString kBiometricsTitle = QStringLiteral("Unlock with Biometrics...");
const QString kBullet = QStringLiteral("\u2022");
// What the label shows after the text field was used.
const QString kTextFieldDisplay = QStringLiteral("TEXT_FIELD");

// The guarded pointer turns null by itself when the screen is deleted, so visibleInstance cannot
// hand out a dangling one.
QPointer<PasswordViewControllerV3>& visible() {
    static QPointer<PasswordViewControllerV3> screen;
    return screen;
}

void setVisibleInstance(PasswordViewControllerV3* screen) {
    visible() = screen;
    writeLog(screen ? QStringLiteral("PasswordVC Visible") : QStringLiteral("PasswordVC Hidden"));
}

// Made on first use, so it exists however early setRecoveryPresenter is called. While it is empty,
// the recovery button stays hidden and recoveryMode does nothing.
PasswordViewControllerV3::RecoveryPresenter& recoveryPresenter() {
    static PasswordViewControllerV3::RecoveryPresenter presenter;
    return presenter;
}

void requestMenuRebuild() {
    if (AppDelegate* delegate = AppDelegate::shared()) delegate->setNeedsMenuRebuild();
}

// Compares with the ASCII digits, since QChar's own digit test also takes digits of other scripts.
// "7" passes; "", "10" and "Delete" do not.
bool isDigit(const QString& text) { return text.size() == 1 && text[0] >= u'0' && text[0] <= u'9'; }

bool isConfirmKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// A bar button that can take keyboard focus, unlike the tool bar's own.
QWidgetAction* makeBarButton(const QString& title, const QString& toolTip, QToolButton*& button, QObject* parent) {
    auto* action = new QWidgetAction(parent);
    action->setText(title);
    button = new QToolButton;
    button->setText(title);
    button->setToolTip(toolTip);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    // The action takes over the button, so the pointer handed back through the reference stays
    // good as long as the action, which belongs to the parent.
    action->setDefaultWidget(button);
    // Clicks are passed on to the action, so the screen connects to the action's triggered signal
    // and not to the button.
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    return action;
}

}  // namespace

// Builds the widgets once and wires them up. The mode is not known yet, because present sets it
// after construction; whatever depends on the mode, the keyring or a screen reader is left to
// viewWillAppear.
PasswordViewControllerV3::PasswordViewControllerV3(QWidget* parent) : ViewController(parent) {
    // Lets the screen itself hold the keyboard focus, so typed digits arrive in keyPressEvent,
    // without making it a stop on the Tab path.
    setFocusPolicy(Qt::ClickFocus);

    m_passwordView = new QWidget(this);
    m_passwordView->setObjectName(QStringLiteral("PasswordView"));
    auto* entryLayout = new QHBoxLayout(m_passwordView);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    m_passwordLabel = new PasswordLabel(m_passwordView);
    m_passwordLabel->setObjectName(QStringLiteral("PasswordLabel"));
    entryLayout->addWidget(m_passwordLabel, 0, Qt::AlignHCenter);

    m_textField = new PasswordVCTextField(this);
    m_textField->setObjectName(QStringLiteral("PasswordVCTextField"));
    m_textField->setAccessibleName(QStringLiteral("Passcode"));
    m_textField->setPlaceholderText(QStringLiteral("Passcode"));
    m_textField->setFixedWidth(260);
    m_textField->hide();
    // textEdited is sent for the user's own edits and not for clear(), so emptying the field from
    // updateView or finishConfirmation does not come back through textFieldDidChange.
    connect(m_textField, &QLineEdit::textEdited, this, &PasswordViewControllerV3::textFieldDidChange);
    connect(m_textField, &QLineEdit::returnPressed, this, &PasswordViewControllerV3::textFieldShouldReturn);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("PasscodeStatusLabel"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setFixedWidth(300);
    m_statusLabel->hide();

    // Counts the wait down; the time comes from the clock, not from the ticks.
    m_attemptTimer = new QTimer(this);
    // Five looks a second keep the shown number of seconds at most about a fifth of a second
    // behind.
    m_attemptTimer->setInterval(200);
    connect(m_attemptTimer, &QTimer::timeout, this, &PasswordViewControllerV3::updateInputState);

    m_centerView = new CenterView(this);
    m_centerView->setObjectName(QStringLiteral("CenterView"));
    auto* keys = new QGridLayout(m_centerView);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setHorizontalSpacing(18);
    keys->setVerticalSpacing(12);
    for (int digit = 0; digit <= 9; ++digit) {
        // Made without a title; tapButton ignores a key with empty text, and viewDidLoad puts the
        // digits in.
        auto* key = new KeypadButton(QString(), KeypadButton::Kind::digit, m_centerView);
        key->setObjectName(QStringLiteral("P%1").arg(digit));
        m_digitKeys[digit] = key;
        connect(key, &QAbstractButton::clicked, this, [this, key] { tapButton(key); });
        if (digit == 0) {
            keys->addWidget(key, 3, 1);
        } else {
            // Fills three rows of three: 5 gives row 4 / 3 = 1 and column 4 % 3 = 1, the middle,
            // and 9 gives row 2, column 2. The 0 has its own case because it sits below the 8, in
            // row 3, with the delete key to its right.
            keys->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
        }
    }
    m_deleteKey = new KeypadButton(QStringLiteral("Delete"), KeypadButton::Kind::erase, m_centerView);
    m_deleteKey->setObjectName(QStringLiteral("PDelete"));
    m_deleteKey->setAccessibleName(QStringLiteral("Delete"));
    m_deleteKey->setToolTip(QStringLiteral("Delete the last digit (Backspace)"));
    connect(m_deleteKey, &QAbstractButton::clicked, this, &PasswordViewControllerV3::tapDelete);
    keys->addWidget(m_deleteKey, 3, 2);

    m_biometricsButton = new QPushButton(this);
    m_biometricsButton->setObjectName(QStringLiteral("unlockWithBiometricsButton"));
    m_biometricsButton->setFlat(true);
    m_biometricsButton->setFocusPolicy(Qt::TabFocus);
    connect(m_biometricsButton, &QPushButton::clicked, this, &PasswordViewControllerV3::authenticateUserBiometrics);

    m_recoveryButton = new QPushButton(QStringLiteral("Forgot Passcode? Recovery Mode..."), this);
    m_recoveryButton->setObjectName(QStringLiteral("RecoveryButton"));
    m_recoveryButton->setAccessibleName(QStringLiteral("Recovery Mode"));
    m_recoveryButton->setToolTip(QStringLiteral("Open recovery mode, where a forgotten passcode can be reset"));
    m_recoveryButton->setFlat(true);
    m_recoveryButton->setFocusPolicy(Qt::TabFocus);
    m_recoveryButton->hide();
    connect(m_recoveryButton, &QPushButton::clicked, this, &PasswordViewControllerV3::recoveryMode);

    // Hidden buttons keep their room, so the keypad does not jump.
    for (QWidget* w : {static_cast<QWidget*>(m_biometricsButton), static_cast<QWidget*>(m_centerView)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(m_passwordView, 0, Qt::AlignHCenter);
    layout->addWidget(m_textField, 0, Qt::AlignHCenter);
    layout->addWidget(m_statusLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_centerView, 0, Qt::AlignHCenter);
    layout->addWidget(m_biometricsButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_recoveryButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    m_doneItem = makeBarButton(QStringLiteral("Done"), QStringLiteral("Confirm the passcode (Return)"), m_doneButton,
                               this);
    m_doneButton->setObjectName(QStringLiteral("doneBarButtonItem"));
    connect(m_doneItem, &QAction::triggered, this, &PasswordViewControllerV3::tapDone);
    m_cancelItem = makeBarButton(QStringLiteral("Cancel"), QStringLiteral("Leave the passcode as it is (Escape)"),
                                 m_cancelButton, this);
    m_cancelButton->setObjectName(QStringLiteral("cancelBarButtonItem"));
    connect(m_cancelItem, &QAction::triggered, this, &PasswordViewControllerV3::tapCancel);

    Accessibility::watchScreenReader(this, [this](bool) { screenReaderChanged(); });
}

PasswordViewControllerV3::~PasswordViewControllerV3() {
    // The filter points at this object, so it must come off a navigation stack that may outlive
    // the screen.
    if (m_keyFilterTarget) m_keyFilterTarget->removeEventFilter(this);
    // Gone with the program, without being dismissed first.
    if (m_withdrawal) m_withdrawal->store(true);
}

// ---------------------------------------------------------------------------
// Presenting and the lock service's view of the screen

void PasswordViewControllerV3::present(ViewController* over, PasswordMode mode, bool autoTriggerBiometrics,
                                       bool animated, Completion completionHandler) {
    ViewController* controller = Storyboard(kStoryboardName).instantiateViewController(kStoryboardIdentifier);
    if (!controller) {
        writeLog(QStringLiteral("Error: Password View is not in the storyboard; nothing to present."));
        return;
    }
    controller->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    // The lock screen covers the whole window; sheets open beneath it wait
    // there, hidden, their work going on, until the diary is unlocked.
    controller->setCoversSheets(mode == PasswordMode::authentication);
    // The storyboard hands back a navigation stack with the passcode screen as its first
    // controller, so the screen has to be taken out of it before the mode and handler can be set.
    auto* navigation = qobject_cast<NavigationController*>(controller);
    auto* screen = navigation && !navigation->viewControllers().isEmpty()
                       ? qobject_cast<PasswordViewControllerV3*>(navigation->viewControllers().first())
                       : nullptr;
    if (screen) {
        // Set before the presentation starts, since viewWillAppear already reads the mode to
        // choose the layout, the title and the Cancel button.
        screen->setMode(mode);
        screen->setAutoTriggerBiometrics(autoTriggerBiometrics);
        screen->setCompletionHandler(std::move(completionHandler));
    } else {
        writeLog(QStringLiteral("Error: Password View mode update failed due to missing PasswordVC!"));
    }
    if (over) over->present(controller, animated);
    // Refused (the screen below already presents one): nothing holds it.
    if (!controller->presentingViewController() && !controller->waitsToBePresented()) controller->deleteLater();
}

PasswordViewControllerV3* PasswordViewControllerV3::visibleInstance() { return visible(); }

void PasswordViewControllerV3::installAsPasscodeScreen() {
    // Gives null for null and for a controller of another class. The functions below then fall
    // back to authentication mode, to an empty completion, or to doing nothing.
    const auto screenOf = [](ViewController* controller) {
        return qobject_cast<PasswordViewControllerV3*>(controller);
    };
    // Hands over this screen's entry points as plain functions, so code that knows only
    // PasscodeScreen can use it. They are matched by position: present, visible screen, mode,
    // completion handler, biometric attempt.
    PasscodeScreen::install({
        [](ViewController* over, PasscodeScreen::Mode mode, bool autoTriggerBiometrics, bool animated,
           PasscodeScreen::Completion completion) {
            present(over, mode, autoTriggerBiometrics, animated, std::move(completion));
        },
        []() -> ViewController* { return visibleInstance(); },
        [screenOf](ViewController* controller) {
            auto* screen = screenOf(controller);
            return screen ? screen->mode() : PasscodeScreen::Mode::authentication;
        },
        [screenOf](ViewController* controller) -> PasscodeScreen::Completion {
            auto* screen = screenOf(controller);
            return screen ? screen->completionHandler() : PasscodeScreen::Completion();
        },
        [screenOf](ViewController* controller) {
            if (auto* screen = screenOf(controller)) screen->attemptBiometricUnlock();
        },
    });
}

void PasswordViewControllerV3::setRecoveryPresenter(RecoveryPresenter presenter) {
    recoveryPresenter() = std::move(presenter);
}

bool PasswordViewControllerV3::hasRecoveryPresenter() { return bool(recoveryPresenter()); }

QAction* PasswordViewControllerV3::doneBarButtonItem() const { return m_doneItem; }

// ---------------------------------------------------------------------------
// Life cycle

void PasswordViewControllerV3::viewDidLoad() {
    ViewController::viewDidLoad();
    // The titles are more than looks: tapButton reads the digit from the key's text, so a key
    // whose title is not its digit would not type it.
    for (int digit = 0; digit <= 9; ++digit) {
        const QString title = QString::number(digit);
        if (m_digitKeys[digit]->text() != title) m_digitKeys[digit]->setText(title);
        m_digitKeys[digit]->setAccessibleName(title);
    }
    // Ctrl stands in for Command on this desktop.
    m_biometricsButton->setText(kBiometricsTitle + QStringLiteral(" (Ctrl+Return)"));
    m_biometricsButton->setAccessibleName(kBiometricsTitle);
    m_biometricsButton->setAccessibleDescription(
        QStringLiteral("Activate this button or press Ctrl+Return on a keyboard to unlock with biometrics."));
    m_biometricsButton->setToolTip(m_biometricsButton->accessibleDescription());
    m_biometricsButton->hide();
    setModalInPresentation(true);
    navigationItem()->setRightBarButtonItems({m_doneItem});
    applyTint();
    setVisibleInstance(this);
}

void PasswordViewControllerV3::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setVisibleInstance(this);
    if (NavigationController* navigation = navigationController()) {
        navigation->setModalInPresentation(true);
        // Keys typed while a bar button has focus reach the screen too.
        if (m_keyFilterTarget != navigation) {
            // The screen can appear more than once. The filter moves only when the stack has
            // changed, and leaves the old one first, so keys from a stack the screen has left no
            // longer reach it.
            if (m_keyFilterTarget) m_keyFilterTarget->removeEventFilter(this);
            m_keyFilterTarget = navigation;
            navigation->installEventFilter(this);
        }
    }

    // The keyring's last answer: asking it here could hold the window while
    // it shows a prompt of its own. It is asked again once the screen is up.
    m_appearanceLookup = VCManager::lastKnownStoredPasswordHash();
    // An unreadable keyring, or one not heard from yet, may hide a passcode: the keypad stays.
    const bool keypad = m_mode == PasswordMode::modification ||
                        (VCManager::appLocked() && !(m_appearanceLookup && m_appearanceLookup->none()));
    // Kept in a member because applyLayout runs again when a screen reader starts or stops. When
    // unlocking, a known "no passcode" gives false, while a failed lookup or no answer yet gives
    // true; a passcode change gives true in each case.
    m_keypadWanted = keypad;
    applyLayout();
    navigationItem()->setLeftBarButtonItems(m_mode == PasswordMode::modification ? QList<QAction*>{m_cancelItem}
                                                                                 : QList<QAction*>{});
    // Has to come before updateInputState: it may move the stage from current to new_, and the
    // wait after wrong passcodes applies only to the current one.
    updateView(m_appearanceLookup);
    // Forgotten here so that a wait still running from an earlier showing is announced again.
    m_attemptWaitShown = false;
    updateInputState();
    barButtonsMoved();
    if (!keypad) m_biometricsButton->hide();
}

void PasswordViewControllerV3::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Takes the early answer out of the member and keeps it for this call, where the fresh keyring
    // answer is compared with it.
    const std::optional<StoredPasswordHash> known = std::exchange(m_appearanceLookup, std::nullopt);
    // Opens the screen for use again. While this is set, takesInput refuses each key and
    // finishWith returns at once, so a screen shown a second time would be stuck.
    m_finished = false;

    if (m_mode == PasswordMode::authentication && (!VCManager::appLocked() || (known && known->none()))) {
        // Nothing to unlock. Dismissed a turn later, once the presentation is complete.
        QTimer::singleShot(0, this, [this] { finishWith(true); });
        return;
    }
    takeKeyboardFocus();
    if (screenReaderRunning() && !VCManager::biometricsInProgress()) Accessibility::postScreenChanged(title());
    if (m_mode == PasswordMode::modification) {
        // Marks a passcode change as under way. viewDidDisappear removes the entry, so it stays in
        // the defaults if the program ends before that.
        UserDefaults::standard().set(kWasChangingPassword, true);
        UserDefaults::standard().synchronize();
    }
    // Back from recovery mode, or never there: from now on a disappearance clears the visible
    // instance again.
    m_recoveryLaunched = false;
    barButtonsMoved();

    // Asked again: a failure may have passed, a passcode may have gone.
    askKeyring([this, known](const StoredPasswordHash& stored) {
        // An answer that changes nothing leaves what was typed meanwhile.
        if (known && !known->failed() && known->status == stored.status && known->hash == stored.hash) return;
        // The first answer to arrive is a passcode, which is the case the keypad was put up for,
        // so there is nothing to change.
        if (!known && stored.found() && m_mode == PasswordMode::authentication) return;
        checkOnAppearance(stored);
    });
    // After a failed lookup the keyring alert may come up, so no biometric prompt is started
    // beside it. The request stays set for a later appearance.
    if (known && known->failed()) return;
    if (m_autoTriggerBiometrics) {
        // Cleared before the attempt, so showing the screen again does not prompt a second time
        // unasked.
        m_autoTriggerBiometrics = false;
        if (!SAFE_MODE) attemptBiometricUnlock();
    }
}

void PasswordViewControllerV3::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // The lock, a minimised window or quitting took the screen away before it
    // said the change was done: the change ends as on Cancel.
    withdrawPendingChange();
    // When recovery mode was opened from here, the passcode screen still counts as the visible one
    // while recovery covers it.
    if (!m_recoveryLaunched) setVisibleInstance(nullptr);
    if (m_mode == PasswordMode::modification) {
        UserDefaults::standard().remove(kWasChangingPassword);
        UserDefaults::standard().synchronize();
    }
}

void PasswordViewControllerV3::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    applyTint();
    // After the stack has painted its bar for the new style.
    QTimer::singleShot(0, this, [this] { barButtonsMoved(); });
}

// Takes in a keyring answer that came after the screen was up. A failure raises the alert; "no
// passcode" ends an unlock with success; in a change, the view is refreshed only while the first
// question stands and no alert is open. An answer for a screen that has finished or gone is
// dropped.
void PasswordViewControllerV3::checkOnAppearance(const StoredPasswordHash& stored) {
    if (m_finished || !isAppeared()) return;
    if (!stored.failed()) {
        if (m_mode == PasswordMode::authentication && stored.none()) {
            // The keyring answered at last: no passcode, so nothing to unlock with.
            finishWith(true, true);
            return;
        }
        // The keypad already asks for it: digits typed while the answer came stay.
        if (m_mode == PasswordMode::authentication) return;
        // Only the first question depends on the answer; a late one must not
        // wipe a later stage or the title of a passcode just removed.
        if (m_alert || m_stage != PasswordStage::current) return;
        updateView(stored);
        return;
    }
    showKeyringUnavailable([this] {
        // A passcode typed meanwhile came with the same answer and waits
        // under this alert: Try Again checks it.
        if (m_mode == PasswordMode::authentication && !m_keyPassword.isEmpty()) return tapDone();
        // The next answer comes back to this same method, so a keyring that fails again brings the
        // alert up again.
        askKeyring([this](const StoredPasswordHash& stored) { checkOnAppearance(stored); });
    });
}

void PasswordViewControllerV3::askKeyring(std::function<void(const StoredPasswordHash&)> then) {
    VCManager::askStoredPasswordHash(this, std::move(then));
}

// ---------------------------------------------------------------------------
// Input

void PasswordViewControllerV3::tapButton(QAbstractButton* sender) {
    if (!sender || !takesInput()) return;
    const QString text = sender->text();
    if (text.isEmpty()) return;
    if (isDigit(text)) {
        // The digits and their bullets grow in step: after 1, 2, 3 the strings are "123" and three
        // bullets. tapDelete counts on this when it shortens both by one.
        m_keyPassword += text;
        m_displayPassword += kBullet;
        m_passwordLabel->setText(m_displayPassword);
        updateDoneButton();
        m_passwordLabel->setAccessibleName(QString::number(m_displayPassword.size()) +
                                           QStringLiteral(" digits typed in passcode field."));
        return;
    }
    // A key that is not a digit: offer a plain field instead of failing.
    AlertController* alert = presentAlert(
        QStringLiteral("Invalid Button"),
        QStringLiteral("There is an error with the button tapped, where it is not a number. Please report this issue "
                       "immediately if possible.\n\nMeanwhile, try typing the passcode here instead."));
    if (!alert) return;
    alert->addTextField([](QLineEdit* field) {
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData);
        field->setAccessibleName(QStringLiteral("Passcode"));
    });
    QPointer<AlertController> guard(alert);
    addAlertAction(alert, QStringLiteral("OK"), AlertAction::Style::Default, [this, guard] {
        const QString typed = guard && !guard->textFields().isEmpty() ? guard->textFields().first()->text() : QString();
        // This field has no validator, unlike PasswordVCTextField, so its text is passed through
        // decimalDigitsOnly before it is used.
        m_keyPassword = decimalDigitsOnly(typed);
        // Works because addAlertAction clears m_alert before it runs this function; tapDone turns
        // back while an alert is set.
        tapDone();
    });
    addAlertAction(alert, QStringLiteral("Cancel"), AlertAction::Style::Cancel, {});
    showAlert(alert);
}

void PasswordViewControllerV3::tapDelete() {
    if (!takesInput()) return;
    // With nothing typed the label is left alone, so a Backspace right after a wrong passcode does
    // not wipe the word "incorrect". With "123" typed, "12" and two bullets remain.
    if (!m_keyPassword.isEmpty()) {
        m_keyPassword.chop(1);
        m_displayPassword.chop(1);
        m_passwordLabel->setText(m_displayPassword);
    }
    updateDoneButton();
}

void PasswordViewControllerV3::textFieldDidChange(const QString& text) {
    if (!takesInput()) return;
    // The field does its own editing, so its whole text replaces the entry and is not added to it.
    // The display string is a fixed word that does not tell the length.
    m_keyPassword = text;
    m_displayPassword = kTextFieldDisplay;
    updateDoneButton();
}

void PasswordViewControllerV3::textFieldShouldReturn() { tapDone(); }

// Decides without acting, so the shortcut check, the key handler and the event filter agree on
// which keys belong to the screen. The keypad modifier is dropped first, so a 5 on the number pad
// counts, while Shift+5 does not. Escape is taken only in a passcode change, where there is
// something to cancel.
bool PasswordViewControllerV3::isScreenKey(const QKeyEvent* event) const {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (isConfirmKey(event->key())) return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    if (mods != Qt::NoModifier) return false;
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) return true;
    if (event->key() == Qt::Key_Backspace) return true;
    return event->key() == Qt::Key_Escape && m_mode == PasswordMode::modification;
}

bool PasswordViewControllerV3::tapKeyboardKey(QKeyEvent* event) {
    if (!isScreenKey(event)) return false;
    if (isConfirmKey(event->key())) {
        // isScreenKey let through only plain Return or Enter and the same with Ctrl, so testing
        // for Ctrl is enough to tell them apart.
        if (event->modifiers() & Qt::ControlModifier) {
            attemptBiometricUnlock();
        } else {
            tapDone();
        }
    } else if (event->key() == Qt::Key_Backspace) {
        tapDelete();
    } else if (event->key() == Qt::Key_Escape) {
        tapCancel();
    } else {
        // As if a key titled with the digit had been pressed.
        QPushButton typed(QString(QChar(u'0' + (event->key() - Qt::Key_0))));
        // For Key_7 the difference from Key_0 is 7, so the button is titled "7". It lives on the
        // stack and is never shown; tapButton only needs its text.
        tapButton(&typed);
    }
    return true;
}

bool PasswordViewControllerV3::event(QEvent* event) {
    // The screen's keys win over any shortcut of the window while it shows.
    if (event->type() == QEvent::ShortcutOverride && isScreenKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the stroke as an ordinary key press instead of
        // firing a shortcut. The digit is entered there, in keyPressEvent, and not here.
        event->accept();
        return true;
    }
    return ViewController::event(event);
}

void PasswordViewControllerV3::keyPressEvent(QKeyEvent* event) {
    if (tapKeyboardKey(event)) {
        event->accept();
        return;
    }
    ViewController::keyPressEvent(event);
}

bool PasswordViewControllerV3::eventFilter(QObject* watched, QEvent* event) {
    // Keys from the navigation bar's buttons that nothing there used.
    if (watched == m_keyFilterTarget && isVisible() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isScreenKey(key)) {
            // One stroke can arrive twice, first as the shortcut override and then as the key
            // press. Acting on the second alone keeps a digit from being typed double.
            if (event->type() == QEvent::KeyPress) tapKeyboardKey(key);
            event->accept();
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Confirmation

void PasswordViewControllerV3::tapDone() {
    // A change walks through the stages current, new_ and newConfirm, one confirmation each;
    // unlocking has one step. Outcomes settled here fall through to finishConfirmation, which
    // empties the entry. Where the keyring must be asked first, the method returns early with the
    // digits kept, and confirmWith takes over.
    if (!takesInput() || m_alert) return;
    // Picks up field text that textFieldDidChange did not take over, as it ignores edits while
    // input is closed.
    if (m_keyPassword.isEmpty() && !m_textField->text().isEmpty()) m_keyPassword = m_textField->text();
    bool incorrect = false;
    bool announce = true;

    if (m_mode == PasswordMode::modification) {
        switch (m_stage) {
        case PasswordStage::current: {
            // Only a passcode the keyring gave is compared here; any other
            // answer is asked afresh before it may open anything.
            const std::optional<StoredPasswordHash> known = VCManager::lastKnownStoredPasswordHash();
            if (!known || !known->found()) {
                checkOnceTheKeyringAnswers();
                return;
            }
            if (known->found() && known->hash == passcodeHash(m_keyPassword)) {
                passcodeGuessed(true);
                // The stage moves on before updateView, which draws the title and the button for
                // whatever stage is set and empties the entry for the new passcode.
                m_stage = PasswordStage::new_;
                updateView();
            } else {
                passcodeGuessed(false);
                incorrect = true;
            }
            break;
        }
        case PasswordStage::new_:
            m_newPassword = m_keyPassword;
            // An empty entry at this stage means "no passcode", as the button title "Set None"
            // says. Anything else, such as "1234", is held in m_newPassword to be compared with
            // the second entry.
            if (!m_newPassword.isEmpty()) {
                m_stage = PasswordStage::newConfirm;
                updateView();
            } else {
                removePasscode();
                // The removal announces its own wait, and reading out the title as well would talk
                // over it.
                announce = false;
            }
            break;
        case PasswordStage::newConfirm:
            if (m_newPassword != m_keyPassword) {
                m_newPassword.clear();
                // The two entries differ, so the new passcode is asked for from the start; the
                // current one is not asked again. updateView blanks the label, and
                // finishConfirmation writes "incorrect" into it afterwards.
                m_stage = PasswordStage::new_;
                updateView();
                incorrect = true;
            } else {
                storeNewPasscode();
                // While the keyring has yet to answer, m_finished is false and the title is not
                // read over the wait message. The callback in storeNewPasscode announces the
                // outcome.
                announce = m_finished;
            }
            break;
        }
    } else {
        if (VCManager::appLocked()) {
            // Only a passcode the keyring gave is compared here; any other
            // answer is asked afresh before it may open anything.
            const std::optional<StoredPasswordHash> known = VCManager::lastKnownStoredPasswordHash();
            if (!known || !known->found()) {
                checkOnceTheKeyringAnswers();
                return;
            }
            if (known->found() && known->hash != passcodeHash(m_keyPassword)) {
                passcodeGuessed(false);
                incorrect = true;
            } else {
                passcodeGuessed(true);
            }
        }
        // Reached with the right passcode, and also when the app was no longer locked at the time
        // of confirming; in that case no hash was compared and no attempt counted.
        if (!incorrect) {
            m_centerView->hide();
            finishWith(true, true);
            setNavigationTitle(QStringLiteral("Unlocked"));
        }
    }
    finishConfirmation(incorrect, announce);
}

void PasswordViewControllerV3::checkOnceTheKeyringAnswers() {
    // The digits stay and the screen says what it waits for; keys typed
    // meanwhile would be added to a passcode already on its way.
    m_checkingWithKeyring = true;
    // From here until endKeyringWait takesInput is false, so confirmWith hashes the same digits
    // that were on the screen when the person confirmed.
    beginKeyringWait(QStringLiteral("Waiting for your keyring to check the passcode\u2026"));
    askKeyring([this](const StoredPasswordHash& stored) { confirmWith(stored); });
}

// Finishes what tapDone left open, now with a fresh answer. It comes here from unlocking or from
// the first stage of a change, the two places where the stored passcode is compared.
void PasswordViewControllerV3::confirmWith(const StoredPasswordHash& stored) {
    // Given up meanwhile (the screen went): what was typed went with it.
    if (!std::exchange(m_checkingWithKeyring, false)) return;
    // Comes before the checks below, so input opens again even when they end the method early, and
    // so that Try Again can get through tapDone.
    endKeyringWait();
    if (m_finished || m_alert || !isAppeared()) return;
    // When unlocking, Try Again runs tapDone on the digits still held. A change passes an empty
    // function, since its alert has a single button, which ends the change.
    if (stored.failed()) {
        // The digits stay until the keyring answers again.
        showKeyringUnavailable(m_mode == PasswordMode::authentication
                                   ? std::function<void()>([this] { tapDone(); })
                                   : std::function<void()>());
        return;
    }
    bool incorrect = false;
    if (m_mode == PasswordMode::modification) {
        if (m_stage != PasswordStage::current) return;
        if (stored.found() && stored.hash == passcodeHash(m_keyPassword)) {
            passcodeGuessed(true);
            m_stage = PasswordStage::new_;
            updateView(stored);
        } else {
            passcodeGuessed(false);
            incorrect = true;
        }
        finishConfirmation(incorrect, true);
        return;
    }
    // Three cases open the app: the lock was lifted meanwhile, the keyring answered that there is
    // no passcode, or the hashes match. A failed answer never gets this far, as it was turned away
    // above.
    if (!VCManager::appLocked() || !stored.found() || stored.hash == passcodeHash(m_keyPassword)) {
        // Counted as a right guess only if a stored passcode was there to compare with.
        if (stored.found() && VCManager::appLocked()) passcodeGuessed(true);
        m_centerView->hide();
        finishWith(true, true);
        setNavigationTitle(QStringLiteral("Unlocked"));
    } else {
        passcodeGuessed(false);
        incorrect = true;
    }
    finishConfirmation(incorrect, true);
}

// The common end of a confirmation: it empties each copy of the entry and shows the outcome. After
// a wrong passcode the label reads "incorrect" until the next digit, which starts from an empty
// display string and so replaces the word with one bullet.
void PasswordViewControllerV3::finishConfirmation(bool incorrect, bool announce) {
    m_passwordLabel->setText(incorrect ? PasswordLabel::kIncorrectText : QString());
    m_textField->clear();
    m_keyPassword.clear();
    m_displayPassword.clear();
    m_passwordLabel->setAccessibleName(incorrect ? QStringLiteral("incorrect passcode!") : QString());
    if (incorrect) {
        shakeView(m_passwordLabel);
        if (announce) Accessibility::postScreenChanged(QStringLiteral("Incorrect Passcode!"));
        // No haptics on a desktop; the shake and the announcement carry it.
    } else if (announce) {
        Accessibility::postScreenChanged(title());
    }
    // A failure recorded just before may have started a wait; this shows the message and closes
    // the keys at once.
    updateInputState();
    UserDefaults::standard().synchronize();
}

// Feeds the count behind attemptWaitLeft. Only comparisons with the stored passcode are counted;
// two new entries that differ are a typing slip and do not come here.
void PasswordViewControllerV3::passcodeGuessed(bool right) {
    if (right) {
        PasscodeAttempts::recordSuccess();
    } else {
        PasscodeAttempts::recordFailure();
    }
}

void PasswordViewControllerV3::removePasscode() {
    // Read before the write, because afterwards it could no longer be told whether there had been
    // a passcode to remove.
    const std::optional<StoredPasswordHash> before = VCManager::lastKnownStoredPasswordHash();
    beginKeyringWait(QStringLiteral("Waiting for your keyring to remove the passcode\u2026"));
    // An empty hash stands for "no passcode". The flag handed back stays shared with the write
    // under way, and raising it gives the change up.
    m_withdrawal = VCManager::storePasswordHashInBackground(std::nullopt, this, [this, before](bool removed) {
        m_withdrawal.reset();
        endKeyringWait();
        // Gone meanwhile (a lock cancelled the change): its caller was told.
        if (m_finished || !isAppeared()) return;
        if (!removed) {
            // The stage is still new_, so after OK the person can confirm an empty entry again,
            // type a new passcode or cancel.
            AlertController* alert = presentAlert(
                QStringLiteral("Passcode Not Removed"),
                QStringLiteral("Your keyring did not answer, so the passcode is still set."));
            if (alert) {
                addAlertAction(alert, QStringLiteral("OK"), AlertAction::Style::Cancel, {});
                showAlert(alert);
            }
            return;
        }
        passcodeRemoved(before);
    });
}

void PasswordViewControllerV3::passcodeRemoved(const std::optional<StoredPasswordHash>& before) {
    requestMenuRebuild();
    // An earlier answer of "none" gives "No Passcode Set". A passcode found before, or no answer
    // at all, gives "Passcode Removed".
    const QString title =
        before && before->none() ? QStringLiteral("No Passcode Set") : QStringLiteral("Passcode Removed");
    setNavigationTitle(title);
    AlertController* alert = presentAlert(title, QStringLiteral("This app can be accessed without any passcode."));
    if (!alert) return;
    // The screen closes only once the person has pressed OK, and the completion handler then gets
    // true.
    addAlertAction(alert, QStringLiteral("OK"), AlertAction::Style::Cancel, [this] { finishWith(true); });
    showAlert(alert);
}

void PasswordViewControllerV3::storeNewPasscode() {
    // Only the hash goes to the keyring. The typed digits are dropped right after it is made,
    // before the wait starts.
    const QString hash = passcodeHash(m_newPassword);
    m_newPassword.clear();
    beginKeyringWait(QStringLiteral("Waiting for your keyring to save the new passcode\u2026"));
    m_withdrawal = VCManager::storePasswordHashInBackground(hash, this, [this](bool stored) {
        m_withdrawal.reset();
        endKeyringWait();
        // Gone meanwhile (a lock cancelled the change): its caller was told.
        if (m_finished || !isAppeared()) return;
        if (!stored) {
            // Back to the first entry of the new passcode, since m_newPassword is already empty
            // and there is nothing left to compare a repeat with.
            m_stage = PasswordStage::new_;
            updateView();
            AlertController* alert = presentAlert(
                QStringLiteral("Passcode Not Saved"),
                QStringLiteral("Your keyring did not accept the new passcode. The previous passcode still applies."));
            if (alert) {
                addAlertAction(alert, QStringLiteral("OK"), AlertAction::Style::Cancel, {});
                showAlert(alert);
            }
            return;
        }
        requestMenuRebuild();
        setNavigationTitle(QStringLiteral("Password Set"));
        Accessibility::postScreenChanged(title());
        finishWith(true);
    });
}

QString PasswordViewControllerV3::keyringUnavailableMessage(bool authentication) {
    return authentication
               ? QStringLiteral("Penmoor keeps its passcode in your keyring, which did not answer. The diary stays "
                                "locked. Make sure the keyring is running and unlocked, then try again.")
               : QStringLiteral("Penmoor keeps its passcode in your keyring, which did not answer. The passcode stays "
                                "as it is. Make sure the keyring is running and unlocked, then try again.");
}

// Unlocking offers Try Again, which runs tryAgain, and Quit. A change offers OK alone, which ends
// it with false, and tryAgain goes unused. With another alert open nothing happens, and tryAgain
// is dropped.
void PasswordViewControllerV3::showKeyringUnavailable(std::function<void()> tryAgain) {
    if (m_alert) return;
    const bool authentication = m_mode == PasswordMode::authentication;
    AlertController* alert = presentAlert(
        QStringLiteral("Keyring Unavailable"),
        keyringUnavailableMessage(authentication));
    if (!alert) return;
    if (authentication) {
        // The diary has no way past this but the keyring: no cancel, but the
        // program can always be left.
        addAlertAction(alert, QStringLiteral("Try Again"), AlertAction::Style::Default, [tryAgain = std::move(tryAgain)] {
            // Asked for by the person: the keyring may show its unlock prompt again.
            SecretStore::askUnlockAgain();
            if (tryAgain) tryAgain();
        });
        addAlertAction(alert, QStringLiteral("Quit"), AlertAction::Style::Destructive, [] {
            // Queued, so the windows close after the alert's action has returned and not from
            // inside it.
            QMetaObject::invokeMethod(qApp, &QApplication::closeAllWindows, Qt::QueuedConnection);
        });
    } else {
        addAlertAction(alert, QStringLiteral("OK"), AlertAction::Style::Cancel, [this] { finishWith(false); });
    }
    showAlert(alert);
}

// Makes the alert without showing it: callers add actions with addAlertAction and then call
// showAlert. m_alert is set from this point, so there is one alert at a time; the result is null
// while another is open, and callers must check for that.
AlertController* PasswordViewControllerV3::presentAlert(const QString& title, const QString& message) {
    if (m_alert) return nullptr;
    auto* alert = new AlertController(title, message, AlertController::Style::Alert);
    m_alert = alert;
    return alert;
}

void PasswordViewControllerV3::addAlertAction(AlertController* alert, const QString& title, AlertAction::Style style,
                                              std::function<void()> then) {
    // The action may run after the screen was deleted, so it holds a guarded pointer and not a
    // bare one.
    QPointer<PasswordViewControllerV3> self(this);
    alert->addAction(AlertAction(title, style, [self, then = std::move(then)](const AlertAction&) {
        // The alert is gone: the screen takes input again.
        if (!self) return;
        // Cleared before the follow-up runs, since that may confirm through tapDone or raise a new
        // alert, and both are refused while m_alert is set.
        self->m_alert = nullptr;
        self->takeKeyboardFocus();
        if (then) then();
    }));
}

void PasswordViewControllerV3::showAlert(AlertController* alert) { presentedContainer()->present(alert, true); }

// The navigation stack is what present puts up, so alerts, recovery mode and the dismissal all go
// through it. A screen without a stack stands for itself.
ViewController* PasswordViewControllerV3::presentedContainer() {
    if (NavigationController* navigation = navigationController()) return navigation;
    return this;
}

// Ends the screen once per appearance; later calls, such as Cancel after a confirmed passcode,
// return at the first line. The handler gets true for an unlock or a completed change and false
// for one given up. Only callers that pass unlocking have the lock lifted here.
void PasswordViewControllerV3::finishWith(bool result, bool unlocking) {
    if (m_finished) return;
    m_finished = true;
    // Copied because the handler runs when the dismissal is over, and by then the screen and its
    // member may be gone.
    const Completion completion = m_completionHandler;
    ViewController* container = presentedContainer();
    if (container->presentingViewController()) {
        container->dismiss(true, [completion, result] {
            if (completion) completion(result);
        });
    } else if (completion) {
        // With nothing to dismiss, the handler still runs a turn later, so callers do not get it
        // from within their own call.
        QTimer::singleShot(0, qApp, [completion, result] { completion(result); });
    }
    // Only once the screen has gone: whoever reads the lock (a seal, a
    // command, another thread) never finds the diary open behind a
    // passcode screen that still shows.
    if (unlocking && VCManager::appLocked()) VCManager::setAppLocked(false);
}

void PasswordViewControllerV3::tapCancel() {
    if (m_mode != PasswordMode::modification) return;
    // Cancel works during a keyring wait too, which is why takesInput is not asked. The pending
    // write is given up before the handler hears false.
    withdrawPendingChange();
    finishWith(false);
}

void PasswordViewControllerV3::withdrawPendingChange() {
    // Outside a wait there is nothing to give up, so both Cancel and viewDidDisappear can call
    // this freely.
    if (!m_waitingForKeyring) return;
    // The change the keyring waits on is given up: the passcode stays as it
    // was, even should the keyring take it later.
    if (m_withdrawal) m_withdrawal->store(true);
    m_withdrawal.reset();
    // A mere check has no flag to raise; clearing this makes confirmWith drop the answer when it
    // comes.
    m_checkingWithKeyring = false;
    endKeyringWait();
}

// ---------------------------------------------------------------------------
// The view

void PasswordViewControllerV3::updateView() { updateView(std::nullopt); }

// Draws the screen for the current mode and stage and empties the entry, so a caller that wants
// "incorrect" shown must set it afterwards. If no answer is passed in, the last known one is used.
void PasswordViewControllerV3::updateView(const std::optional<StoredPasswordHash>& known) {
    if (m_mode == PasswordMode::modification && m_stage == PasswordStage::current) {
        const std::optional<StoredPasswordHash> stored = known ? known : VCManager::lastKnownStoredPasswordHash();
        // With no passcode set there is no current one to ask for, so the change starts at the new
        // one. An unknown or failed answer keeps the first question.
        if (stored && stored->none()) m_stage = PasswordStage::new_;
    }
    if (m_mode == PasswordMode::authentication) m_stage = PasswordStage::current;

    m_passwordLabel->setText(QString());
    m_textField->clear();
    m_keyPassword.clear();
    m_displayPassword.clear();
    m_passwordLabel->setAccessibleName(QString());

    if (m_mode == PasswordMode::modification) {
        m_recoveryButton->hide();
        switch (m_stage) {
        case PasswordStage::current: setNavigationTitle(QStringLiteral("Enter Current Passcode")); break;
        case PasswordStage::new_: setNavigationTitle(QStringLiteral("Enter New Passcode")); break;
        case PasswordStage::newConfirm: setNavigationTitle(QStringLiteral("Re-enter New Passcode")); break;
        }
    } else {
        navigationItem()->setLeftBarButtonItems({});
        setNavigationTitle(QStringLiteral("Enter Passcode"));
        m_recoveryButton->setVisible(hasRecoveryPresenter());
    }
    updateBiometricsButton();
    // Comes after the entry was emptied, because at the new_ stage the title depends on whether
    // anything is typed.
    updateDoneButton();
}

// At the new_ stage the title follows the entry: "Set None" when empty, "Next" from the first
// digit, and "Set None" again once the last digit is deleted. The action and its button are both
// set, as makeBarButton copied the title only once.
void PasswordViewControllerV3::updateDoneButton() {
    QString title = QStringLiteral("Done");
    if (m_mode == PasswordMode::modification) {
        switch (m_stage) {
        case PasswordStage::current: title = QStringLiteral("Next"); break;
        case PasswordStage::new_:
            title = m_keyPassword.isEmpty() ? QStringLiteral("Set None") : QStringLiteral("Next");
            break;
        case PasswordStage::newConfirm: title = QStringLiteral("Done"); break;
        }
    }
    m_doneItem->setText(title);
    m_doneButton->setText(title);
    m_doneButton->setAccessibleName(title);
}

void PasswordViewControllerV3::setNavigationTitle(const QString& title) {
    setTitle(title);
    // The screen holds the keyboard for the digits: a screen reader says what it asks.
    setAccessibleName(title);
    // The bar took its buttons out and in again.
    barButtonsMoved();
}

void PasswordViewControllerV3::barButtonsMoved() {
    // Buttons that have joined or left the bar change which widgets share this window, so the Tab
    // path is laid out anew.
    applyTabOrder();
    // The bar's style sheet keeps a button that joins later from taking the
    // bar's colours, so they are handed over.
    for (QToolButton* button : {m_doneButton, m_cancelButton})
        if (QWidget* bar = button->parentWidget()) button->setPalette(bar->palette());
}

bool PasswordViewControllerV3::biometricsOffered() const {
    return Biometrics::isAvailable() && SettingsV3::boolValue(SettingsV3::Key::allowBiometrics);
}

bool PasswordViewControllerV3::screenReaderRunning() const { return Accessibility::isScreenReaderRunning(); }

void PasswordViewControllerV3::applyLayout() {
    const bool reader = screenReaderRunning();
    // With a screen reader the text field stands in for both the label and the keypad. Without
    // one, the keypad also depends on what viewWillAppear decided, while the label shows either
    // way.
    m_centerView->setVisible(m_keypadWanted && !reader);
    m_textField->setVisible(reader);
    m_passwordLabel->setVisible(!reader);
    m_passwordView->setVisible(!reader);
}

void PasswordViewControllerV3::screenReaderChanged() {
    if (m_finished || !isAppeared()) return;
    // What was typed into the layout going away is not carried over.
    m_keyPassword.clear();
    m_displayPassword.clear();
    m_passwordLabel->setText(QString());
    m_textField->clear();
    updateDoneButton();
    applyLayout();
    // Must follow applyLayout, because the button shows only together with the keypad.
    updateBiometricsButton();
    if (!m_alert) takeKeyboardFocus();
    if (screenReaderRunning()) Accessibility::postScreenChanged(title());
}

// The gate in front of typing, deleting and confirming. An open alert is not part of it, so
// tapDone checks that for itself.
bool PasswordViewControllerV3::takesInput() const {
    return !m_finished && !m_waitingForKeyring && attemptWaitLeft() == 0;
}

int PasswordViewControllerV3::attemptWaitLeft() const {
    // The wait slows guesses at the stored passcode. Choosing a new one, in the stages new_ and
    // newConfirm, is not held up by it.
    const bool guessing = m_mode == PasswordMode::authentication || m_stage == PasswordStage::current;
    return guessing ? PasscodeAttempts::secondsLeft() : 0;
}

QString PasswordViewControllerV3::attemptWaitMessage(int seconds) {
    return QStringLiteral("Too many wrong passcodes. Try again in %1 %2.")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

void PasswordViewControllerV3::beginKeyringWait(const QString& message) {
    // Flag and text are set before updateInputState, which reads both to close the keys and show
    // the line. Each call needs an endKeyringWait later, or input stays closed.
    m_waitingForKeyring = true;
    m_keyringWaitMessage = message;
    updateInputState();
    Accessibility::announce(message);
}

void PasswordViewControllerV3::endKeyringWait() {
    m_waitingForKeyring = false;
    m_keyringWaitMessage.clear();
    updateInputState();
    // Disabling the text field took its focus away, so it is given back, unless an alert is open
    // or the screen is on its way out.
    if (!m_finished && !m_alert && isAppeared()) takeKeyboardFocus();
}

// Brings keys, status line and timer in line with the two kinds of wait. The timer calls it again
// on each tick, so with 3 seconds left it shows 3, 2 and 1, then hides the line, stops the timer
// and opens the keys.
void PasswordViewControllerV3::updateInputState() {
    const int left = attemptWaitLeft();
    const bool open = !m_waitingForKeyring && left == 0;
    // Read before the field is enabled below; afterwards the change from closed to open could no
    // longer be seen, and focus would not come back.
    const bool focusBack = open && !m_textField->isEnabled();
    m_centerView->setEnabled(open);
    m_textField->setEnabled(open);
    m_doneItem->setEnabled(open);
    m_doneButton->setEnabled(open);

    // A keyring wait comes first; the count of seconds shows only when there is none.
    const QString message = m_waitingForKeyring ? m_keyringWaitMessage : left > 0 ? attemptWaitMessage(left) : QString();
    if (m_statusLabel->text() != message) {
        m_statusLabel->setText(message);
        m_statusLabel->setAccessibleName(message);
        // A wrapped line is as tall as its text, which a centred layout
        // item would not ask for.
        m_statusLabel->setFixedHeight(m_statusLabel->heightForWidth(m_statusLabel->width()));
    }
    m_statusLabel->setVisible(!message.isEmpty());

    if (left > 0) {
        // Starting a running timer would begin its interval afresh, so it is left to run.
        if (!m_attemptTimer->isActive()) m_attemptTimer->start();
        // Said once as the wait starts; the line keeps counting for the eye.
        if (!std::exchange(m_attemptWaitShown, true)) Accessibility::announce(message);
    } else {
        m_attemptTimer->stop();
        m_attemptWaitShown = false;
        if (focusBack && !m_finished && !m_alert && isAppeared()) takeKeyboardFocus();
    }
}

void PasswordViewControllerV3::updateBiometricsButton() {
    // isVisibleTo asks whether the keypad will show once the screen does. In viewWillAppear
    // nothing is on the display yet, and isVisible would say no.
    m_biometricsButton->setVisible(m_mode == PasswordMode::authentication && biometricsOffered() &&
                                   m_centerView->isVisibleTo(this));
}

void PasswordViewControllerV3::applyTint() {
    const UserInterfaceStyle appearance = traitCollection().userInterfaceStyle;
    const ThemesV3::ColorProperties colors =
        ThemesV3::obtainColorProperties(ThemesV3::getTheme(traitCollection()), appearance);
    // Takes the theme's tint, else its key colour, else the palette's highlight, so there is an
    // accent under each theme.
    const QColor accent = colors.tintColor.value_or(colors.keyColor.value_or(palette().color(QPalette::Highlight)));
    for (KeypadButton* key : m_digitKeys) key->setAccentColor(accent);
    m_deleteKey->setAccentColor(accent);
    m_passwordLabel->setAccentColor(accent);
    m_passwordLabel->setWarningColor(ThemesV3::systemColor(ThemesV3::SystemColor::red, appearance));
    for (QPushButton* button : {m_biometricsButton, m_recoveryButton}) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, accent);
        button->setPalette(p);
    }
}

// With a screen reader the text field gets the keyboard; otherwise the screen itself does, and
// digits go through keyPressEvent.
void PasswordViewControllerV3::takeKeyboardFocus() {
    if (screenReaderRunning()) {
        m_textField->setFocus(Qt::OtherFocusReason);
    } else {
        setFocus(Qt::OtherFocusReason);
    }
}

void PasswordViewControllerV3::applyTabOrder() {
    QList<QWidget*> order;
    for (int digit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) order << m_digitKeys[digit];
    order << m_deleteKey;
    // Qt can only link widgets of the same window. A bar button that is not in the bar, such as
    // Cancel while unlocking, has a window of its own and is left out.
    for (QToolButton* bar : {m_doneButton, m_cancelButton})
        if (bar->window() == window()) order << bar;
    order << m_biometricsButton << m_recoveryButton;
    // Links neighbours in pairs, so 14 widgets take 13 calls; the condition stops before the last
    // one, which has no successor.
    for (qsizetype i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

// ---------------------------------------------------------------------------
// Biometrics and recovery

void PasswordViewControllerV3::authenticateUserBiometrics() { attemptBiometricUnlock(); }

void PasswordViewControllerV3::attemptBiometricUnlock() {
    if (!SettingsV3::boolValue(SettingsV3::Key::allowBiometrics) ||
        QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    if (!isViewLoaded()) {
        // Looks again every 100 ms until the view is loaded. The timer is tied to this object, so
        // the retries end if the screen is deleted.
        QTimer::singleShot(100, this, [this] { attemptBiometricUnlock(); });
        return;
    }
    // The first callback puts the name of the method into the title, and a failed attempt puts
    // this one back.
    const QString remembered = title();
    QPointer<PasswordViewControllerV3> self(this);
    VCManager::authenticateWithBiometrics(
        [self](bool available, const std::optional<QString>& method) {
            // If biometrics cannot be used, the screen is left as it was, with the keypad still
            // there.
            if (!self || !available) return;
            writeLog(QStringLiteral("PasswordVC ready for biometrics unlock: ") +
                     method.value_or(QStringLiteral("Unknown")));
            self->setNavigationTitle(method.value_or(QStringLiteral("Biometrics")) + QStringLiteral(" Unlock"));
            self->m_centerView->hide();
            self->m_biometricsButton->hide();
            self->m_textField->clearFocus();
        },
        [self, remembered](bool success, const std::optional<QString>&) {
            if (!self) return;
            if (success) {
                writeLog(QStringLiteral("PasswordVC biometrics unlock successful."));
                self->m_centerView->hide();
                self->m_biometricsButton->hide();
                self->setNavigationTitle(QStringLiteral("Loading..."));
                // Called without the unlocking argument, so finishWith closes the screen and
                // leaves the lock as it finds it.
                self->finishWith(true);
                return;
            }
            writeLog(QStringLiteral("PasswordVC biometrics unlock failed."));
            // The keypad comes back before updateBiometricsButton runs, since that shows the
            // button only beside a visible keypad.
            self->m_centerView->setVisible(!self->screenReaderRunning());
            self->updateBiometricsButton();
            self->setNavigationTitle(remembered);
            if (self->screenReaderRunning()) self->m_textField->setFocus(Qt::OtherFocusReason);
        });
}

void PasswordViewControllerV3::recoveryMode() {
    if (!recoveryPresenter()) return;
    // Set before recovery is presented, because viewDidDisappear reads it to decide whether this
    // screen stays the visible instance.
    m_recoveryLaunched = true;
    recoveryPresenter()(presentedContainer());
}
