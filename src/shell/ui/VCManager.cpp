#include "shell/ui/VCManager.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/ShellServices.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QPointer>

namespace {

QPointer<ViewController>& launchScreen() {
    static QPointer<ViewController> screen;
    return screen;
}

// Where both walks start: the key window's root, else the launch screen.
ViewController* startingPoint() {
    if (Window* window = Window::keyWindow())
        if (ViewController* root = window->rootViewController()) return root;
    return launchScreen();
}

QString describe(const ViewController* controller) {
    QString text = QString::fromLatin1(controller->metaObject()->className());
    if (!controller->objectName().isEmpty()) text += QStringLiteral(" \"%1\"").arg(controller->objectName());
    if (!controller->storyboardIdentifier().isEmpty()) text += QStringLiteral(" (%1)").arg(controller->storyboardIdentifier());
    return text;
}

}  // namespace

ViewController* VCManager::launchViewController() { return launchScreen(); }

void VCManager::setLaunchViewController(ViewController* controller) { launchScreen() = controller; }

void VCManager::dismissFirstNonFullScreenModal() {
    ViewController* start = startingPoint();
    if (!start) return;
    for (ViewController* p = start->presentedViewController(); p; p = p->presentedViewController()) {
        if (p->modalPresentationStyle() != ViewController::ModalPresentationStyle::FullScreen) {
            print(QStringLiteral("Dismissing non-fullscreen modal: ") + describe(p));
            // Through its presenter, so the modal goes with whatever it presents.
            p->presentingViewController()->dismiss(true);
            return;
        }
    }
}

ViewController* VCManager::topViewController(bool dismissingNonFullScreenModals) {
    if (dismissingNonFullScreenModals) dismissFirstNonFullScreenModal();
    ViewController* top = startingPoint();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

UserInterfaceStyle VCManager::interfaceStyle() {
    if (const std::optional<bool> dark = SettingsV3::optionalBool(SettingsV3::Key::shouldUseDarkMode))
        return *dark ? UserInterfaceStyle::Dark : UserInterfaceStyle::Light;
    return ThemesV3::brightnessForcesDarkMode(ThemesV3::mainScreenBrightness()) ? UserInterfaceStyle::Dark
                                                                                 : UserInterfaceStyle::Unspecified;
}

void VCManager::applyInterfaceStyle() {
    const UserInterfaceStyle style = interfaceStyle();
    if (Window* window = Window::keyWindow()) window->setOverrideUserInterfaceStyle(style);
    if (ViewController* launch = launchScreen()) launch->setOverrideUserInterfaceStyle(style);
}

void VCManager::applyAppearanceToNavigationControllers(bool animated) {
    applyInterfaceStyle();
    for (MyNavigationController* navigation : MyNavigationController::visibleInstances())
        navigation->updateAppearance(animated);
}

void VCManager::registerServices() {
    ShellServices::install({&VCManager::topViewController, &VCManager::applyInterfaceStyle,
                            &VCManager::launchViewController});
}
