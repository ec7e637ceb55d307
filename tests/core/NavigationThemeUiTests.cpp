// Themed navigation stacks and the base table screen.

#include "CoreUiTestSupport.h"
#include "core/SettingsV3.h"
#include "core/ThemesV3.h"
#include "core/ui/MyNavigationController.h"
#include "core/ui/MyStaticTableViewController.h"
#include "platform/UserDefaults.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"

#include <gtest/gtest.h>

namespace {

using TStyle = ThemesV3::TStyle;
using TColor = ThemesV3::TColor;
using Background = BarAppearance::Background;

// Defaults to the light palette, which suits the table test below, where each window is pinned to
// Light.
QColor sysColor(ThemesV3::SystemColor c, UserInterfaceStyle s = UserInterfaceStyle::Light) {
    return ThemesV3::systemColor(c, s);
}

// Counts how often it is re-styled.
class CountingNavigation : public MyNavigationController {
public:
    using MyNavigationController::MyNavigationController;
    // Goes up once per call, before the base class does the work, so restyles the controller
    // starts itself through the virtual call count as well as direct ones.
    int updates = 0;
    void updateAppearance(bool animated) override {
        ++updates;
        MyNavigationController::updateAppearance(animated);
    }
};

class NavigationThemeTest : public ::testing::Test {
protected:
    // The stored defaults are cleared before the shell is installed, so settings left by an
    // earlier test are gone by the time the shell is in place.
    void SetUp() override {
        UserDefaults::standard().removeAll();
        shell.install();
    }
    // A window showing a themed stack with one screen.
    CountingNavigation* showStack(Window& window, ViewController* root = nullptr) {
        // A null root is replaced by a plain screen. Nothing here deletes the stack, so tests use
        // the returned pointer only while the window exists.
        auto* nav = new CountingNavigation(root ? root : new ViewController);
        window.setRootViewController(nav);
        window.resize(700, 500);
        window.show();
        // Lets queued events run, so the stack has been through its appearance callbacks and a
        // first styling when the pointer is handed back.
        pumpEvents();
        return nav;
    }
    // GoogleTest builds a new fixture for each test, so the shell's request counter does not carry
    // over from one test to the next.
    TestShell shell;
};

TEST_F(NavigationThemeTest, BarsTakeTheThemeColours) {
    const struct {
        const char* name;
        ThemesV3::Theme theme;
        // Changes the bars even when the theme stays the same: minimal blue expects Default and
        // Transparent with false, but Opaque for both with true.
        bool prefersOpaque;
        Background standard, scrollEdge;
        // An invalid QColor() in a row means the bar must carry no colour of its own. For the
        // title, the same is said with nullopt.
        QColor background;
        std::optional<QColor> title;
        QColor barTint, toolbarTint;
    } cases[] = {
        {"vibrant red", {TStyle::vibrantLight, TColor::red}, false, Background::Opaque, Background::Opaque,
         sysColor(ThemesV3::SystemColor::red), QColor(Qt::white), QColor(Qt::white), QColor()},
        {"minimal blue", {TStyle::minimalLight, TColor::blue}, false, Background::Default, Background::Transparent,
         QColor(), std::nullopt, sysColor(ThemesV3::SystemColor::blue), sysColor(ThemesV3::SystemColor::blue)},
        {"minimal blue, opaque bars", {TStyle::minimalLight, TColor::blue}, true, Background::Opaque,
         Background::Opaque, QColor(), std::nullopt, sysColor(ThemesV3::SystemColor::blue),
         sysColor(ThemesV3::SystemColor::blue)},
        {"pastel light gray", {TStyle::pastelLight, TColor::gray}, false, Background::Opaque, Background::Opaque,
         QColor::fromRgbF(0.9f, 0.9f, 0.9f), QColor(Qt::black), QColor(Qt::black), QColor()},
    };
    for (const auto& c : cases) {
        ThemesV3::setLightTheme(c.theme);
        Window window;
        // Pins the style so that the light theme set above applies whatever style the desktop
        // uses.
        window.setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
        CountingNavigation* nav = showStack(window);
        nav->setPrefersOpaqueBars(c.prefersOpaque);
        // Showing the window has already styled the bars with the old preference, so the new one
        // is checked only after another update.
        nav->updateAppearance(false);
        const NavigationBar* bar = nav->navigationBar();
        EXPECT_EQ(bar->standardAppearance().background, c.standard) << c.name;
        // Has to be an ASSERT, because the next line dereferences the optional. A failure ends the
        // whole test, including the remaining rows.
        ASSERT_TRUE(bar->scrollEdgeAppearance().has_value());
        EXPECT_EQ(bar->scrollEdgeAppearance()->background, c.scrollEdge) << c.name;
        EXPECT_EQ(bar->standardAppearance().backgroundColor, c.background) << c.name;
        EXPECT_EQ(bar->standardAppearance().titleColor, c.title) << c.name;
        EXPECT_EQ(bar->tintColor(), c.barTint) << c.name;
        EXPECT_FALSE(bar->compactAppearance().has_value());
        EXPECT_EQ(nav->toolbar()->tintColor(), c.toolbarTint) << c.name;
        // The toolbar background follows the opaque preference and not the theme: vibrant red has
        // an opaque navigation bar but still a Default toolbar.
        EXPECT_EQ(nav->toolbar()->standardAppearance().background,
                  c.prefersOpaque ? Background::Opaque : Background::Default);
    }
}

TEST_F(NavigationThemeTest, VisibleScreenThatInsistsOnDarkMakesTheStackDark) {
    ThemesV3::setDarkTheme(ThemesV3::Theme{TStyle::pastelDark, TColor::pink});
    auto* screen = new ViewController;
    // Only the screen asks for Dark; the window is left alone. The stack has to take the style
    // over from its root and then pick the dark theme's colour.
    screen->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    Window window;
    CountingNavigation* nav = showStack(window, screen);
    EXPECT_EQ(nav->overrideUserInterfaceStyle(), UserInterfaceStyle::Dark);
    EXPECT_EQ(nav->navigationBar()->standardAppearance().backgroundColor, QColor::fromRgbF(0.2f, 0.1f, 0.2f));
}

// Both themes are set up front with different colours, so the bar's background tells which of the
// two was used: green for Dark, pale blue for Light.
TEST_F(NavigationThemeTest, StacksFollowTheirWindowsStyle) {
    ThemesV3::setDarkTheme(ThemesV3::Theme{TStyle::vibrantDark, TColor::green});
    ThemesV3::setLightTheme(ThemesV3::Theme{TStyle::pastelLight, TColor::blue});
    Window window;
    window.setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    CountingNavigation* nav = showStack(window);
    EXPECT_EQ(nav->traitCollection().userInterfaceStyle, UserInterfaceStyle::Dark);
    EXPECT_EQ(nav->navigationBar()->standardAppearance().backgroundColor, QColor::fromRgbF(0.0f, 0.75f, 0.0f));

    window.setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    nav->updateAppearance(true);
    // The stack carries the window's style as its own override, so after the switch this must read
    // Light and no longer Dark.
    EXPECT_EQ(nav->overrideUserInterfaceStyle(), UserInterfaceStyle::Light);
    EXPECT_EQ(nav->navigationBar()->standardAppearance().backgroundColor, QColor::fromRgbF(0.9f, 0.95f, 1.0f));
}

TEST_F(NavigationThemeTest, ThemeChangeRestylesEveryVisibleStack) {
    ThemesV3::setLightTheme(ThemesV3::Theme{TStyle::vibrantLight, TColor::red});
    Window first;
    Window second;
    Window hidden;
    first.setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    second.setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    hidden.setOverrideUserInterfaceStyle(UserInterfaceStyle::Light);
    CountingNavigation* a = showStack(first);
    CountingNavigation* b = showStack(second);
    CountingNavigation* gone = showStack(hidden);
    // The stack still exists after this, but its window is no longer shown, which must be enough
    // to take it out of the visible set.
    hidden.hide();
    pumpEvents();
    // The list comparison depends on order: the stacks are expected in the order they were shown.
    EXPECT_EQ(MyNavigationController::visibleInstances(), (QList<MyNavigationController*>{a, b}));

    // What the shell does after the theme settings page changed the theme.
    ThemesV3::setLightTheme(TStyle(TStyle::vibrantLight), TColor(TColor::purple));
    for (MyNavigationController* stack : MyNavigationController::visibleInstances()) stack->updateAppearance(true);

    const QColor purple = sysColor(ThemesV3::SystemColor::purple);
    EXPECT_EQ(a->navigationBar()->standardAppearance().backgroundColor, purple);
    EXPECT_EQ(b->navigationBar()->standardAppearance().backgroundColor, purple);
    // The hidden stack was not in the loop, so it keeps the red it got when it was first shown.
    EXPECT_EQ(gone->navigationBar()->standardAppearance().backgroundColor, sysColor(ThemesV3::SystemColor::red));
}

TEST_F(NavigationThemeTest, LifecycleAsksForTheInterfaceStyleAndSizeChangesDoNotRestyle) {
    Window window;
    CountingNavigation* nav = showStack(window);
    EXPECT_EQ(shell.interfaceStyleRequests, 3);  // load, will appear, did appear
    // Taken after the window is up, so the restyles that belong to showing it do not count below.
    const int updates = nav->updates;
    window.resize(400, 300);  // compact now: a trait change that keeps the style
    pumpEvents();
    EXPECT_EQ(nav->traitCollection().horizontalSizeClass, UserInterfaceSizeClass::Compact);
    EXPECT_EQ(nav->updates, updates);
    // Picks the opposite of the system style, so this is a real change on a light and on a dark
    // desktop alike.
    window.setOverrideUserInterfaceStyle(InterfaceStyle::systemStyle() == UserInterfaceStyle::Dark
                                             ? UserInterfaceStyle::Light
                                             : UserInterfaceStyle::Dark);
    // No events are pumped in between, so the restyle has to happen within the setter call. The
    // number of updates is left open; at least one is required.
    EXPECT_GT(nav->updates, updates);
}

TEST_F(NavigationThemeTest, StacksLeaveTheVisibleSetWhenTheyGo) {
    {
        // The inner scope destroys the window while the test goes on, so the set can be looked at
        // afterwards.
        Window window;
        showStack(window);
        EXPECT_EQ(MyNavigationController::visibleInstances().size(), 1);
    }
    pumpEvents();
    EXPECT_TRUE(MyNavigationController::visibleInstances().isEmpty());
}

// Supplies only a row count, the same for any section, so the other values the test reads come
// from the base screen.
class Rows : public MyStaticTableViewController {
public:
    int numberOfRows(const TableView*, int) const override { return 3; }
};

TEST_F(NavigationThemeTest, TableScreenReloadsOnceWhenResized) {
    auto* rows = new Rows;
    Window window;
    window.setRootViewController(rows);
    window.resize(500, 400);
    window.show();
    pumpEvents();
    EXPECT_EQ(rows->tableView()->numberOfRows(0), 3);
    EXPECT_EQ(rows->tableView()->estimatedSectionFooterHeight(), 44);
    EXPECT_EQ(rows->heightForFooter(rows->tableView(), 0), TableView::automaticDimension);
    // Read after the first layout, so reloads caused by showing the window are left out of the
    // comparison.
    const int before = rows->tableView()->reloadCount();
    // Two size changes arrive before events are handled, and together they may cause one reload
    // only, not one each.
    window.resize(520, 420);
    window.resize(560, 430);
    pumpEvents();
    EXPECT_EQ(rows->tableView()->reloadCount(), before + 1);
}

}  // namespace
