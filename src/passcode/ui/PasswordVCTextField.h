#pragma once

#include <QLineEdit>

// The passcode entry used instead of the keypad while a screen reader runs:
// masked, decimal digits only (no sign, no spaces). Return and Enter are
// taken here, so the screen confirms once; Ctrl+Return goes on to the screen.
class PasswordVCTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordVCTextField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
