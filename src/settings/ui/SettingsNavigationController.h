#pragma once

#include "core/ui/MyNavigationController.h"

class SettingsTableViewControllerV3;

// The stack of the settings sheet ("SettingsMainVC"). The sheet's close
// button and Escape close the settings through the home, so that a change
// that needs the journal reopened is acted on however the sheet goes.
class SettingsNavigationController : public MyNavigationController {
    Q_OBJECT
public:
    explicit SettingsNavigationController(SettingsTableViewControllerV3* home, QWidget* parent = nullptr);

    SettingsTableViewControllerV3* home() const;

protected:
    void dismissRequestedByUser() override;
};
