/*
 * Finds the launch interface by a cross-cast, so null or an unrelated screen gives null.
 */
#include "shell/ui/LaunchScreen.h"

#include "platform/ui/ViewController.h"
#include "shell/ui/VCManager.h"

LaunchScreen* LaunchScreen::registered() { return of(VCManager::launchViewController()); }

LaunchScreen* LaunchScreen::of(ViewController* controller) { return dynamic_cast<LaunchScreen*>(controller); }
