/*
 * Keeps a QLineEdit to masked digits and sorts the confirm keys, so plain Return ends here while
 * Ctrl+Return goes on to the parent widget.
 */
#include "passcode/ui/PasswordVCTextField.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

PasswordVCTextField::PasswordVCTextField(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setAlignment(Qt::AlignCenter);
    setContextMenuPolicy(Qt::NoContextMenu);
}

void PasswordVCTextField::keyPressEvent(QKeyEvent* event) {
    const bool confirmKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (confirmKey && (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // QLineEdit emits returnPressed but leaves the key unaccepted; without this it would reach the
    // parent and confirm again.
    if (confirmKey) event->accept();
}
