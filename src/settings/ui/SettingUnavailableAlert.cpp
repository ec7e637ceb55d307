/*
 * Tells the user through an alert with a single OK button that a setting cannot be opened; the
 * button carries no handler, and a null screen means nothing is shown.
 */
#include "settings/ui/SettingUnavailableAlert.h"

#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"

void presentSettingUnavailable(ViewController* over) {
    if (!over) return;
    auto* alert = new AlertController(
        QStringLiteral("Setting Unavailable"),
        QStringLiteral("This setting is currently unavailable for use in the current build of the app. Contact the "
                       "developer for information."));
    alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Cancel));
    over->present(alert, true);
}
