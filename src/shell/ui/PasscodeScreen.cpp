/*
 * Forwards each request to whichever hook is installed, and answers with an empty result when that
 * hook is absent. All calls share one set of hooks, replaced as a whole by installing and emptied
 * by uninstalling.
 */
#include "shell/ui/PasscodeScreen.h"

#include "core/Log.h"

namespace {
// Installed at start-up and read on the main thread.
PasscodeScreen::Hooks& hooks() {
    static PasscodeScreen::Hooks installed;
    return installed;
}
}  // namespace

void PasscodeScreen::install(Hooks newHooks) { hooks() = std::move(newHooks); }

void PasscodeScreen::uninstall() { hooks() = {}; }

// Presenting alone decides this; the other hooks may be absent and are checked one by one where
// they are used.
bool PasscodeScreen::isInstalled() { return bool(hooks().present); }

void PasscodeScreen::present(ViewController* over, Mode mode, bool autoTriggerBiometrics, bool animated,
                             Completion completion) {
    if (!hooks().present) {
        print(QStringLiteral("Passcode screen is not available; the diary stays locked."));
        return;
    }
    // A copy: presenting may install or uninstall hooks.
    const auto presentHook = hooks().present;
    presentHook(over, mode, autoTriggerBiometrics, animated, std::move(completion));
}

ViewController* PasscodeScreen::visibleInstance() {
    return hooks().visibleInstance ? hooks().visibleInstance() : nullptr;
}

std::optional<PasscodeScreen::Mode> PasscodeScreen::mode(ViewController* screen) {
    if (!screen || !hooks().mode) return std::nullopt;
    return hooks().mode(screen);
}

PasscodeScreen::Completion PasscodeScreen::completionHandler(ViewController* screen) {
    // The empty function returned here must be tested before use, since calling an empty
    // std::function throws.
    if (!screen || !hooks().completionHandler) return {};
    return hooks().completionHandler(screen);
}

void PasscodeScreen::attemptBiometricUnlock(ViewController* screen) {
    if (screen && hooks().attemptBiometricUnlock) {
        // Copied for the same reason as when presenting: the call may replace the hooks while it
        // runs.
        const auto attempt = hooks().attemptBiometricUnlock;
        attempt(screen);
    }
}
