#pragma once

// Puts the passcode screens into the storyboard "MainV3". Called once at
// start-up, before any screen is made.
namespace PasscodeStoryboard {

void registerScreens();

}  // namespace PasscodeStoryboard
