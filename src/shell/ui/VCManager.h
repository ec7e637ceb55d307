#pragma once

#include "platform/TraitCollection.h"

class ViewController;

// The shell's window-level services (static members only): the root launch
// screen, the topmost screen and the light or dark interface style. Main
// thread. registerServices() hands these to the screens below the shell.
class VCManager {
public:
    VCManager() = delete;

    // The root launch screen, once it has loaded; none before (and after it
    // was deleted).
    static ViewController* launchViewController();
    static void setLaunchViewController(ViewController* controller);

    // The last screen of the presented chain from the key window's root (else
    // the launch screen); none without either. When asked, first starts the
    // dismissal of the first screen in that chain that is not full screen.
    static ViewController* topViewController(bool dismissingNonFullScreenModals);
    static void dismissFirstNonFullScreenModal();

    // Dark when "darkMode" is stored true, light when stored false; else dark
    // on a dim screen and otherwise as the desktop is. Applied to the key
    // window and the launch screen.
    static void applyInterfaceStyle();
    // The style applyInterfaceStyle() applies.
    static UserInterfaceStyle interfaceStyle();
    // The style, then every navigation stack on screen re-painted in the theme.
    static void applyAppearanceToNavigationControllers(bool animated);

    // Installs the shell's answers for the lower layers (ShellServices).
    static void registerServices();
};
