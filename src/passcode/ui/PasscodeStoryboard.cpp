#include "passcode/ui/PasscodeStoryboard.h"

#include "core/ui/MyNavigationController.h"
#include "passcode/ui/DebugFileBrowserViewController.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "passcode/ui/RecoveryViewController.h"
#include "shell/ui/ShellStoryboard.h"
#include "platform/ui/Storyboard.h"

namespace PasscodeStoryboard {

void registerScreens() {
    DebugFileBrowserStoryboard::registerScreens();
    // "PasswordView": the passcode screen as the root of its own stack, full
    // screen and not dismissable by the user (only by its own buttons).
    Storyboard::registerViewController(PasswordViewControllerV3::kStoryboardName,
                                       PasswordViewControllerV3::kStoryboardIdentifier, [] {
                                           auto* screen = new PasswordViewControllerV3;
                                           auto* navigation = new MyNavigationController(screen);
                                           navigation->setModalPresentationStyle(
                                               ViewController::ModalPresentationStyle::FullScreen);
                                           navigation->setModalInPresentation(true);
                                           return navigation;
                                       });
    // "recoveryView": recovery mode in its own stack, full screen, left only
    // through its exit button.
    Storyboard::registerViewController(ShellStoryboard::name, ShellStoryboard::recoveryIdentifier, [] {
        auto* navigation = new MyNavigationController(new RecoveryViewController);
        navigation->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        navigation->setModalInPresentation(true);
        return navigation;
    });
}

}  // namespace PasscodeStoryboard
