// The shell's topmost screen, launch screen and interface style.

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "core/ui/ShellServices.h"
#include "platform/UiTestHelpers.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// Checks which screen counts as topmost, what is dismissed on the way to it, and how the stored
// dark mode setting reaches window and launch screen. Each test begins with empty defaults, no
// launch screen and newly registered services, so calls through ShellServices end in VCManager.
// The two helpers make screens that the tests present on one another, starting from the root that
// showWindow() returns.
ViewController* sheet() { return new ViewController; }
ViewController* fullScreen() {
    auto* vc = new ViewController;
    vc->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
    return vc;
}

class VCManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeAll();
        VCManager::setLaunchViewController(nullptr);
        VCManager::registerServices();
    }
    void TearDown() override {
        // The window, the launch screen and the services are shared state beyond one test, so all
        // are taken back; queued events run last, before the next test starts.
        window.reset();
        VCManager::setLaunchViewController(nullptr);
        ShellServices::uninstall();
        pumpEvents();
    }
    // The window is kept in the fixture because it must outlive this call. Events are pumped so
    // that it is really shown before a test asks for the topmost screen.
    ViewController* showWindow() {
        auto* root = new ViewController;
        window = std::make_unique<Window>();
        window->setRootViewController(root);
        window->show();
        pumpEvents();
        return root;
    }
    std::unique_ptr<Window> window;
};

TEST_F(VCManagerTest, TopmostScreenStartsAtTheKeyWindowElseTheLaunchScreen) {
    EXPECT_EQ(VCManager::topViewController(false), nullptr);
    EXPECT_EQ(ShellServices::topViewController(false), nullptr);

    ViewController launch;
    VCManager::setLaunchViewController(&launch);
    EXPECT_EQ(VCManager::topViewController(false), &launch);

    ViewController* root = showWindow();
    EXPECT_EQ(VCManager::topViewController(false), root);
    ViewController* first = sheet();
    ViewController* second = sheet();
    root->present(first);
    first->present(second);
    EXPECT_EQ(VCManager::topViewController(false), second);
    EXPECT_EQ(ShellServices::topViewController(false), second);
}

TEST_F(VCManagerTest, DismissingTakesTheFirstScreenThatIsNotFullScreen) {
    ViewController* root = showWindow();
    ViewController* cover = fullScreen();
    ViewController* form = sheet();
    ViewController* alert = sheet();
    root->present(cover);
    cover->present(form);
    form->present(alert);

    // The chain is root, cover, form, alert. Only cover is full screen, so form goes together with
    // the alert on it, and cover is the answer.
    ViewController* top = VCManager::topViewController(true);
    EXPECT_EQ(cover->presentedViewController(), nullptr);
    EXPECT_EQ(top, cover);
    writeLog(std::nullopt);
    EXPECT_TRUE(testsupport::readFile(logURL()).contains("Dismissing non-fullscreen modal: ViewController"));

    // Only full-screen screens left: nothing more is dismissed.
    EXPECT_EQ(VCManager::topViewController(true), cover);
    EXPECT_EQ(root->presentedViewController(), cover);
}

TEST_F(VCManagerTest, InterfaceStyleFollowsTheStoredDarkModeSetting) {
    const struct {
        std::optional<bool> darkMode;
        UserInterfaceStyle expected;
    } cases[] = {{true, UserInterfaceStyle::Dark},
                 {false, UserInterfaceStyle::Light},
                 {std::nullopt, UserInterfaceStyle::Unspecified}};
    showWindow();
    ViewController launch;
    VCManager::setLaunchViewController(&launch);
    for (const auto& c : cases) {
        // Cleared first: the last row stores nothing, and without this it would still see the
        // false of the row before.
        SettingsV3::reset(SettingsV3::Key::shouldUseDarkMode);
        if (c.darkMode) SettingsV3::set(SettingsV3::Key::shouldUseDarkMode, *c.darkMode);
        ShellServices::applyInterfaceStyle();
        EXPECT_EQ(window->overrideUserInterfaceStyle(), c.expected);
        EXPECT_EQ(launch.overrideUserInterfaceStyle(), c.expected);
    }
}

TEST_F(VCManagerTest, ThemesSeeHowTheLaunchScreenLooks) {
    EXPECT_FALSE(ThemesV3::systemIsDark());
    {
        // The block ends this screen's life while it is still registered, which is the case
        // checked after it.
        ViewController launch;
        VCManager::setLaunchViewController(&launch);
        EXPECT_EQ(ShellServices::launchViewController(), &launch);
        launch.setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
        EXPECT_TRUE(ThemesV3::systemIsDark());
        launch.setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
        EXPECT_FALSE(ThemesV3::systemIsDark());
    }
    // A launch screen that is gone is none.
    EXPECT_EQ(VCManager::launchViewController(), nullptr);
    EXPECT_FALSE(ThemesV3::systemIsDark());
}

}  // namespace
