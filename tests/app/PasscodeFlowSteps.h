#pragma once

// A person's steps on the passcode screens of a flow on the private X
// display: typing a code once a screen takes digits, the settings road to
// "Change App Passcode...", and the window taking the keyboard.

#include "XChildPhase.h"

#include "passcode/ui/PasswordViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

namespace appflow {

inline PasswordViewControllerV3* passcodeScreen(PasswordViewControllerV3::PasswordMode mode) {
    for (PasswordViewControllerV3* screen : visibleWidgets<PasswordViewControllerV3>())
        if (screen->mode() == mode) return screen;
    return nullptr;
}

inline PasswordViewControllerV3* lockScreen() {
    return passcodeScreen(PasswordViewControllerV3::PasswordMode::authentication);
}

inline PasswordViewControllerV3* changeScreen() {
    return passcodeScreen(PasswordViewControllerV3::PasswordMode::modification);
}

class PasscodeXChildPhase : public XChildPhase {
protected:
    using Step = XTestKeyboard::Step;

    // The window takes the X keyboard, as a window manager gives it on a click.
    void focusWindowOf(QWidget* widget) {
        QWidget* top = widget->window();
        keyboard->focus(top->winId());
        ASSERT_TRUE(waitUntil([&] { return top->isActiveWindow(); })) << "the window never took the keyboard";
    }
    // Types the digits and Return on the passcode screen shown, once it takes them.
    void enterCode(PasswordViewControllerV3* (*shown)(), const std::string& digits) {
        PasswordViewControllerV3* screen = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            screen = shown();
            return screen && screen->findChild<QWidget*>(QStringLiteral("CenterView"))->isEnabled();
        }, 30000)) << "the passcode screen takes no digits";
        ASSERT_NO_FATAL_FAILURE(focusWindowOf(screen));
        ASSERT_NO_FATAL_FAILURE(play(XTestKeyboard::typing(digits + XTestKeyboard::kReturn, 0, 20)));
    }
    void chord(char key) { ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::chord, key, 0, 0, 0}})); }
    void clickRow(const QString& nameOrText) {
        TableViewCell* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (row = settingsRow(nameOrText)) && row->isEnabled(); }, 15000))
            << "no row " << nameOrText.toStdString();
        const QPoint centre = row->mapToGlobal(row->rect().center());
        ASSERT_NO_FATAL_FAILURE(play({Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}}));
    }
    // Settings > Passcode > "Change App Passcode...", the current code typed.
    void openPasscodeChange(const std::string& current) {
        ASSERT_NO_FATAL_FAILURE(focusWindowOf(window));
        ASSERT_NO_FATAL_FAILURE(chord(','));
        ASSERT_TRUE(waitUntil([] { return !visibleWidgets<SettingsTableViewControllerV3>().isEmpty(); }));
        ASSERT_NO_FATAL_FAILURE(focusWindowOf(visibleWidgets<SettingsTableViewControllerV3>().first()));
        ASSERT_NO_FATAL_FAILURE(clickRow(QStringLiteral("Settings_SubmenuCell_Passcode")));
        ASSERT_NO_FATAL_FAILURE(clickRow(QStringLiteral("Change App Passcode...")));
        ASSERT_NO_FATAL_FAILURE(enterCode(changeScreen, current));
    }
    // Clicks the alert's button through the X server, as a person does.
    void clickAlertButton(AlertController* alert, const QString& name) {
        QPushButton* button = nullptr;
        for (QPushButton* candidate : alert->buttons())
            if (candidate->accessibleName() == name) button = candidate;
        ASSERT_NE(button, nullptr) << "no " << name.toStdString() << " on " << alert->title().toStdString();
        ASSERT_NO_FATAL_FAILURE(focusWindowOf(alert));
        ASSERT_NO_FATAL_FAILURE(clickAt(button));
    }
    static std::function<bool()> changeScreenTitled(const QString& title) {
        return [title] { return changeScreen() && changeScreen()->title() == title; };
    }
};

}  // namespace appflow
