#pragma once

#include <functional>
#include <optional>

class ViewController;

// The passcode screen as the lock service sees it. The screen lives in the
// passcode subsystem, which builds on the shell, so that subsystem installs
// these hooks at start-up. Until then nothing is presented (a locked diary
// with a passcode stays locked) and the questions are answered with none.
// Main thread.
class PasscodeScreen {
public:
    // authentication: unlocking. modification: setting, changing or removing
    // the passcode from the settings.
    enum class Mode { authentication, modification };
    // true after an unlock or a completed change; false when cancelled.
    using Completion = std::function<void(bool)>;

    struct Hooks {
        // Presents a new passcode screen full screen over the given screen.
        std::function<void(ViewController* over, Mode mode, bool autoTriggerBiometrics, bool animated,
                           Completion completion)>
            present;
        // The passcode screen on display, none when none is.
        std::function<ViewController*()> visibleInstance;
        std::function<Mode(ViewController* screen)> mode;
        // The completion the screen was presented with.
        std::function<Completion(ViewController* screen)> completionHandler;
        std::function<void(ViewController* screen)> attemptBiometricUnlock;
    };

    PasscodeScreen() = delete;

    static void install(Hooks hooks);
    static void uninstall();
    static bool isInstalled();

    // Without the screen: logs and does nothing; the completion is not called.
    static void present(ViewController* over, Mode mode, bool autoTriggerBiometrics, bool animated,
                        Completion completion = {});
    static ViewController* visibleInstance();
    // The mode of a screen (none without the hooks or without a screen).
    static std::optional<Mode> mode(ViewController* screen);
    static Completion completionHandler(ViewController* screen);
    static void attemptBiometricUnlock(ViewController* screen);
};
