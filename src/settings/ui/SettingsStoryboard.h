#pragma once

// Puts the settings screens into the storyboard "MainV3": the sheet
// "SettingsMainVC" with the home at its root, the page "SettingsSubmenuView"
// and the home's segue "showSubmenu" to it, the tip jar, the tutorial and the
// acknowledgements. Called once at start-up.
namespace SettingsStoryboard {

void registerScreens();

}  // namespace SettingsStoryboard
