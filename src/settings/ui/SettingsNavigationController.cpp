/*
 * Routes a user's request to close the settings sheet through the first screen of the stack.
 */
#include "settings/ui/SettingsNavigationController.h"

#include "settings/ui/SettingsTableViewControllerV3.h"

SettingsNavigationController::SettingsNavigationController(SettingsTableViewControllerV3* home, QWidget* parent)
    : MyNavigationController(home, parent) {}

SettingsTableViewControllerV3* SettingsNavigationController::home() const {
    // Gives null for an empty stack and also when the first screen is of another type;
    // dismissRequestedByUser() then falls back to the base class's way of closing.
    const QList<ViewController*> screens = viewControllers();
    return screens.isEmpty() ? nullptr : qobject_cast<SettingsTableViewControllerV3*>(screens.first());
}

void SettingsNavigationController::dismissRequestedByUser() {
    if (SettingsTableViewControllerV3* settings = home()) settings->dismiss();
    else MyNavigationController::dismissRequestedByUser();
}
