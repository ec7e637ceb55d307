/*
 * Asks for an account password on a sheet and reports a single yes or no to the requester. The
 * installed prompt opens a dialog over the presenter's screen; authenticate() hands the typed
 * bytes to the check, and answered() ends the dialog or allows another try. Success, cancelling,
 * the last failure and destruction all pass through finishOnce(), where m_finished lets the first
 * outcome win. The widgets exist only once viewDidLoad() has run, so checks and status changes
 * must come after it.
 */
#include "platform/ui/DeviceOwnerPasswordDialog.h"

#include "platform/ui/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

// What the field held goes before the string's memory is given back.
void wipeTypedPassword(QString& text) {
    text.detach();
    // explicit_bzero is not optimised away, as a memset just before clear() could be. It counts
    // bytes and a QChar takes two, so 8 characters mean 16 bytes.
    if (!text.isEmpty()) explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

}  // namespace

DeviceOwnerPasswordDialog::DeviceOwnerPasswordDialog(const QString& localizedReason, const QString& userName,
                                                     DeviceOwnerAuthentication::PasswordCheck check,
                                                     std::function<void(bool)> finish, QWidget* parent)
    : ViewController(parent),
      m_reason(localizedReason),
      m_userName(userName),
      m_check(std::move(check)),
      m_finish(std::move(finish)) {
    setModalPresentationStyle(ModalPresentationStyle::Sheet);
    setTitle(QStringLiteral("Authenticate"));
    setPreferredContentSize(QSize(420, 210));
}

// A sheet destroyed without an answer still reports false; after an earlier outcome this does
// nothing.
DeviceOwnerPasswordDialog::~DeviceOwnerPasswordDialog() { finishOnce(false); }

void DeviceOwnerPasswordDialog::installAsPasswordPrompt(std::function<ViewController*()> presenter) {
    DeviceOwnerAuthentication::setPasswordPrompt(
        [presenter](const QString& reason, const QString& userName, DeviceOwnerAuthentication::PasswordCheck check,
                    std::function<void(bool)> finish) {
            ViewController* over = presenter ? presenter() : nullptr;
            // There is no dialog to report the outcome, so the request is answered here; otherwise
            // it would stay open.
            if (!over) {
                finish(false);
                return;
            }
            over->present(new DeviceOwnerPasswordDialog(reason, userName, std::move(check), std::move(finish)));
        });
}

void DeviceOwnerPasswordDialog::viewDidLoad() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);

    auto* titleLabel = new QLabel(QStringLiteral("Authenticate"), this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    titleLabel->setFont(bold);
    titleLabel->setAccessibleName(QStringLiteral("Authenticate"));
    layout->addWidget(titleLabel);

    auto* reasonLabel = new QLabel(m_reason, this);
    reasonLabel->setWordWrap(true);
    reasonLabel->setAccessibleName(m_reason);
    layout->addWidget(reasonLabel);

    const QString prompt = QStringLiteral("Password for ") + m_userName;
    auto* promptLabel = new QLabel(prompt, this);
    promptLabel->setAccessibleName(prompt);
    layout->addSpacing(4);
    layout->addWidget(promptLabel);

    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setAccessibleName(prompt);
    m_field->setToolTip(QStringLiteral("The password you log in to this computer with"));
    promptLabel->setBuddy(m_field);
    layout->addWidget(m_field);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setAccessibleName(QStringLiteral("Status"));
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setAccessibleName(QStringLiteral("Cancel"));
    m_cancelButton->setToolTip(QStringLiteral("Stop without authenticating (Escape)"));
    m_cancelButton->setAutoDefault(false);
    m_authenticateButton = new QPushButton(QStringLiteral("Authenticate"), this);
    m_authenticateButton->setAccessibleName(QStringLiteral("Authenticate"));
    m_authenticateButton->setToolTip(QStringLiteral("Check the password (Return)"));
    m_authenticateButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_authenticateButton);
    layout->addLayout(buttons);

    // Cancel was created first, so by default Tab would reach it before Authenticate.
    setTabOrder(m_field, m_authenticateButton);
    setTabOrder(m_authenticateButton, m_cancelButton);

    connect(m_field, &QLineEdit::returnPressed, this, &DeviceOwnerPasswordDialog::authenticate);
    connect(m_authenticateButton, &QPushButton::clicked, this, &DeviceOwnerPasswordDialog::authenticate);
    connect(m_cancelButton, &QPushButton::clicked, this, &DeviceOwnerPasswordDialog::cancel);
}

void DeviceOwnerPasswordDialog::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    m_field->setFocus(Qt::OtherFocusReason);
}

// Goes through cancel() so that false is reported before the sheet closes.
void DeviceOwnerPasswordDialog::dismissRequestedByUser() { cancel(); }

void DeviceOwnerPasswordDialog::authenticate() {
    if (m_busy || m_finished || !m_check) return;
    QString typed = m_field->text();
    QByteArray password = typed.toUtf8();
    wipeTypedPassword(typed);
    // Busy is set before the check starts: a check that answers at once runs answered() inside the
    // call below, and setting it afterwards would leave the field disabled.
    setBusy(true);
    // The check may outlast the dialog. The pointer is then null and the answer is dropped, the
    // destructor having already reported false.
    QPointer<DeviceOwnerPasswordDialog> self(this);
    m_check(std::move(password), [self](bool accepted) {
        if (self) self->answered(accepted);
    });
}

// Works during a check too: the outcome is settled here, and answered() ignores the reply that
// comes later.
void DeviceOwnerPasswordDialog::cancel() {
    if (m_finished) return;
    finishOnce(false);
    dismiss(true);
}

// Cancel stays enabled throughout, so a slow check can be abandoned.
void DeviceOwnerPasswordDialog::setBusy(bool busy) {
    m_busy = busy;
    m_field->setEnabled(!busy);
    m_authenticateButton->setEnabled(!busy);
    if (busy) {
        showStatus(QStringLiteral("Checking…"), false);
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void DeviceOwnerPasswordDialog::answered(bool accepted) {
    if (m_finished) return;
    setBusy(false);
    m_field->clear();
    if (accepted) {
        showStatus(QString(), false);
        finishOnce(true);
        dismiss(true);
        return;
    }
    // With a limit of 3, failures 1 and 2 allow another try and failure 3 ends the dialog with
    // false.
    if (++m_failures >= maximumAttempts) {
        finishOnce(false);
        dismiss(true);
        return;
    }
    showStatus(QStringLiteral("Wrong password. Try again."), true);
    // The field lost the keyboard focus when setBusy() disabled it.
    m_field->setFocus(Qt::OtherFocusReason);
}

void DeviceOwnerPasswordDialog::finishOnce(bool success) {
    if (m_finished) return;
    // Set before the callback runs, so a callback that comes back through cancel() finds the
    // dialog finished and cannot cause a second report.
    m_finished = true;
    if (m_finish) m_finish(success);
}

void DeviceOwnerPasswordDialog::showStatus(const QString& text, bool isError) {
    m_statusIsError = isError;
    m_statusLabel->setText(text);
    m_statusLabel->setAccessibleDescription(text);
    QPalette palette = m_statusLabel->palette();
    // The normal colour is taken from the dialog, since the label's own palette may still hold the
    // red of an earlier error.
    palette.setColor(QPalette::WindowText, isError ? SystemColors::systemRed(traitCollection().userInterfaceStyle)
                                                   : this->palette().color(QPalette::WindowText));
    m_statusLabel->setPalette(palette);
}

void DeviceOwnerPasswordDialog::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    // The label's colour was set explicitly for the old style, so it is worked out again with the
    // same text and error flag. Before viewDidLoad() there is no label to update.
    if (m_statusLabel) showStatus(m_statusLabel->text(), m_statusIsError);
}
