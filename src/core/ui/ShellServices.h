#pragma once

#include <functional>

class ViewController;

// What the application shell offers the screens below it: the topmost screen,
// the light or dark interface style and the launch screen. The shell builds on
// this library, so it installs these at start-up; until then the answers are
// "none" and applying the style does nothing.
class ShellServices {
public:
    struct Hooks {
        std::function<ViewController*(bool dismissingNonFullScreenModals)> topViewController;
        std::function<void()> applyInterfaceStyle;
        std::function<ViewController*()> launchViewController;
    };

    ShellServices() = delete;

    // Replaces all hooks; also lets the themes see how the launch screen looks.
    static void install(Hooks hooks);
    static void uninstall();

    static ViewController* topViewController(bool dismissingNonFullScreenModals);
    static void applyInterfaceStyle();
    static ViewController* launchViewController();
};
