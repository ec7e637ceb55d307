/*
 * Forwards calls from the screens to functions the shell has installed, held in one static set. An
 * absent hook yields null or does nothing, as calling an empty std::function would throw.
 */
#include "core/ui/ShellServices.h"

#include "core/ThemesV3.h"
#include "platform/ui/ViewController.h"

namespace {
// Set at start-up and read on the main thread.
ShellServices::Hooks& hooks() {
    static ShellServices::Hooks installed;
    return installed;
}
}  // namespace

void ShellServices::install(Hooks newHooks) {
    hooks() = std::move(newHooks);
    // The provider looks the launch screen up at each call instead of keeping a pointer, so it
    // follows later changes. No launch screen gives nullopt rather than a guessed style.
    ThemesV3::setLaunchScreenStyleProvider([]() -> std::optional<UserInterfaceStyle> {
        ViewController* launch = launchViewController();
        if (!launch) return std::nullopt;
        return launch->traitCollection().userInterfaceStyle;
    });
}

// Clears the provider along with the hooks, so the themes stop asking for a launch screen.
void ShellServices::uninstall() {
    hooks() = {};
    ThemesV3::setLaunchScreenStyleProvider({});
}

ViewController* ShellServices::topViewController(bool dismissingNonFullScreenModals) {
    return hooks().topViewController ? hooks().topViewController(dismissingNonFullScreenModals) : nullptr;
}

void ShellServices::applyInterfaceStyle() {
    if (hooks().applyInterfaceStyle) hooks().applyInterfaceStyle();
}

ViewController* ShellServices::launchViewController() {
    return hooks().launchViewController ? hooks().launchViewController() : nullptr;
}
