#pragma once

#include "platform/ui/AlertAction.h"
#include "platform/ui/ViewController.h"
#include "shell/ui/PasscodeScreen.h"
#include "shell/ui/VCManager.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class AlertController;
class CenterView;
class KeypadButton;
class PasswordLabel;
class PasswordVCTextField;
class QAbstractButton;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QWidgetAction;

// The one screen through which the diary is unlocked (authentication) and its
// passcode set, changed or removed (modification). It keeps no passcode: the
// digits typed are hashed and handed to the lock service, which keeps the
// hash in the keyring. Digits, Return, Enter, Backspace, Ctrl+Return and, in
// modification mode, Escape work from the keyboard; while a screen reader
// runs a text field replaces the keypad. Made by the storyboard as the root
// of the navigation stack "PasswordView". Main thread.
class PasswordViewControllerV3 : public ViewController {
    Q_OBJECT
public:
    using PasswordMode = PasscodeScreen::Mode;
    // Only modification mode moves through the stages. `new_` because `new`
    // is taken by the language.
    enum class PasswordStage { current, new_, newConfirm };
    using Completion = PasscodeScreen::Completion;
    using RecoveryPresenter = std::function<void(ViewController* over)>;

    static inline const QString kStoryboardName = QStringLiteral("MainV3");
    static inline const QString kStoryboardIdentifier = QStringLiteral("PasswordView");

    explicit PasswordViewControllerV3(QWidget* parent = nullptr);
    ~PasswordViewControllerV3() override;

    // Makes "PasswordView", hands it the mode, the flag and the completion
    // and presents it full screen over the given screen.
    static void present(ViewController* over, PasswordMode mode, bool autoTriggerBiometrics, bool animated,
                        Completion completionHandler);
    // The passcode screen on display, or none.
    static PasswordViewControllerV3* visibleInstance();
    // Makes this screen the lock service's passcode screen (PasscodeScreen).
    static void installAsPasscodeScreen();
    // Recovery mode opens itself over the screen through this; until it is
    // set the recovery button stays hidden.
    static void setRecoveryPresenter(RecoveryPresenter presenter);
    static bool hasRecoveryPresenter();
    // "Keyring Unavailable": what the keyring's silence means for the diary
    // (authentication: it stays locked) or for its passcode (it stays as it is).
    static QString keyringUnavailableMessage(bool authentication);
    // What the screen says while wrong passcodes cost time.
    static QString attemptWaitMessage(int seconds);

    PasswordMode mode() const { return m_mode; }
    void setMode(PasswordMode mode) { m_mode = mode; }
    PasswordStage stage() const { return m_stage; }
    Completion completionHandler() const { return m_completionHandler; }
    void setCompletionHandler(Completion completion) { m_completionHandler = std::move(completion); }
    bool autoTriggerBiometrics() const { return m_autoTriggerBiometrics; }
    void setAutoTriggerBiometrics(bool trigger) { m_autoTriggerBiometrics = trigger; }
    bool recoveryLaunched() const { return m_recoveryLaunched; }

    // The right bar button: "Done", "Next" or "Set None".
    QAction* doneBarButtonItem() const;

    // Asks the lock service for a biometric unlock, when allowed in the
    // settings and the application is active.
    virtual void attemptBiometricUnlock();

    // The actions of the controls.
    virtual void tapButton(QAbstractButton* sender);  // a digit key
    void tapDelete();
    virtual void tapDone();  // confirmation
    void tapCancel();
    void authenticateUserBiometrics();
    void recoveryMode();

    virtual void updateView();
    virtual void updateDoneButton();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // A key press: true when the screen used it.
    virtual bool tapKeyboardKey(QKeyEvent* event);
    virtual void textFieldDidChange(const QString& text);

private:
    using StoredPasswordHash = VCManager::StoredPasswordHash;

    bool isScreenKey(const QKeyEvent* event) const;
    void textFieldShouldReturn();
    void updateView(const std::optional<StoredPasswordHash>& known);
    void finishConfirmation(bool incorrect, bool announce);
    // A passcode checked against the stored one: counted, and a wrong one
    // may start a wait.
    void passcodeGuessed(bool right);
    void removePasscode();
    void passcodeRemoved(const std::optional<StoredPasswordHash>& before);
    void storeNewPasscode();
    // Gives up the change or the check of a typed passcode the keyring
    // still waits on, if one is out.
    void withdrawPendingChange();
    void checkOnAppearance(const StoredPasswordHash& stored);
    // The passcode typed is checked once the keyring answers.
    void checkOnceTheKeyringAnswers();
    // Done with the keyring's answer: the current passcode checked, or the
    // diary unlocked.
    void confirmWith(const StoredPasswordHash& stored);
    // The keyring asked on a worker, `then` with its answer while this screen
    // lives.
    void askKeyring(std::function<void(const StoredPasswordHash&)> then);
    // Dismisses the stack and hands the result to the completion afterwards;
    // when unlocking, unlocks once the screen is gone.
    void finishWith(bool result, bool unlocking = false);
    void showKeyringUnavailable(std::function<void()> tryAgain);
    // One alert at a time over the stack: none while one shows.
    AlertController* presentAlert(const QString& title, const QString& message);
    void addAlertAction(AlertController* alert, const QString& title, AlertAction::Style style,
                        std::function<void()> then);
    void showAlert(AlertController* alert);
    void setNavigationTitle(const QString& title);
    void updateBiometricsButton();
    void applyTint();
    void applyTabOrder();
    void barButtonsMoved();
    // The text field under a screen reader, else the screen (for its keys).
    void takeKeyboardFocus();
    ViewController* presentedContainer();
    bool biometricsOffered() const;
    bool screenReaderRunning() const;
    // The keypad and its label, or the text field while a screen reader runs.
    void applyLayout();
    void screenReaderChanged();
    // The seconds before the next try counts; only a passcode asked for
    // (unlock, or the current one) waits.
    int attemptWaitLeft() const;
    // Input on or off, and what the status line says, by the keyring's
    // answer still out and the wait after wrong passcodes.
    void updateInputState();
    void beginKeyringWait(const QString& message);
    void endKeyringWait();
    // Keys, digits and confirmations are taken.
    bool takesInput() const;

    PasswordMode m_mode = PasswordMode::authentication;
    PasswordStage m_stage = PasswordStage::current;
    Completion m_completionHandler;
    bool m_recoveryLaunched = false;
    bool m_autoTriggerBiometrics = false;
    bool m_finished = false;  // dismissing: no more input
    bool m_keypadWanted = true;
    // A keyring change is out; its message while it is.
    bool m_waitingForKeyring = false;
    // A passcode typed waits for the keyring's answer to be checked.
    bool m_checkingWithKeyring = false;
    // Set to give up the change the keyring waits on.
    VCManager::Withdrawal m_withdrawal;
    QString m_keyringWaitMessage;
    bool m_attemptWaitShown = false;
    // What the keyring last said as the screen came up, for viewDidAppear;
    // none when it has not answered yet.
    std::optional<StoredPasswordHash> m_appearanceLookup;

    // What has been typed, never stored or logged.
    QString m_keyPassword;
    QString m_newPassword;
    QString m_displayPassword;

    std::array<KeypadButton*, 10> m_digitKeys{};  // P0 … P9
    KeypadButton* m_deleteKey = nullptr;          // PDelete
    PasswordLabel* m_passwordLabel = nullptr;
    PasswordVCTextField* m_textField = nullptr;
    QWidget* m_passwordView = nullptr;
    CenterView* m_centerView = nullptr;
    QLabel* m_statusLabel = nullptr;
    QTimer* m_attemptTimer = nullptr;
    QPushButton* m_biometricsButton = nullptr;    // unlockWithBiometricsButton
    QPushButton* m_recoveryButton = nullptr;
    QWidgetAction* m_doneItem = nullptr;
    QWidgetAction* m_cancelItem = nullptr;
    QToolButton* m_doneButton = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QPointer<AlertController> m_alert;
    QPointer<ViewController> m_keyFilterTarget;
};
