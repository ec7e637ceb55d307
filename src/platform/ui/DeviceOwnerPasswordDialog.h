#pragma once

#include "platform/DeviceOwnerAuthentication.h"
#include "platform/ui/ViewController.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks the person at the computer for the password of the account Penmoor
// runs under, as a sheet. Each password is checked by the system (PAM); a
// wrong one clears the field and may be tried again, twice. The finish
// callback runs exactly once: true after an accepted password, false after
// Cancel, Escape or the third wrong password.
class DeviceOwnerPasswordDialog : public ViewController {
    Q_OBJECT
public:
    static constexpr int maximumAttempts = 3;

    DeviceOwnerPasswordDialog(const QString& localizedReason, const QString& userName,
                              DeviceOwnerAuthentication::PasswordCheck check, std::function<void(bool)> finish,
                              QWidget* parent = nullptr);
    ~DeviceOwnerPasswordDialog() override;

    // Makes this dialog the system's password prompt; it opens over the
    // screen that presenter names when asked (none: the evaluation fails).
    static void installAsPasswordPrompt(std::function<ViewController*()> presenter);

    QLineEdit* passwordField() const { return m_field; }
    QPushButton* authenticateButton() const { return m_authenticateButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* statusLabel() const { return m_statusLabel; }
    bool isBusy() const { return m_busy; }

    void authenticate();
    void cancel();

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void dismissRequestedByUser() override;
    void traitCollectionDidChange(const std::optional<TraitCollection>& previous) override;

private:
    void setBusy(bool busy);
    void answered(bool accepted);
    void finishOnce(bool success);
    void showStatus(const QString& text, bool isError);

    QString m_reason;
    QString m_userName;
    DeviceOwnerAuthentication::PasswordCheck m_check;
    std::function<void(bool)> m_finish;
    int m_failures = 0;
    bool m_busy = false;
    bool m_finished = false;
    bool m_statusIsError = false;
    QLineEdit* m_field = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_authenticateButton = nullptr;
};
