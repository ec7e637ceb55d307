// Dark mode switched on or off while the window is narrow (the split view
// shows one column, the other is hidden), then the window widened: both
// columns, their bars and the screens in them paint in the style now chosen,
// never a mix of light and dark in one window.

#include "MainWindowTestSupport.h"

#include "core/ui/MyNavigationController.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/SplitViewController.h"
#include "timeline/ui/TimelineViewControllerV3.h"

namespace {

constexpr QSize kWide{1280, 800};
constexpr QSize kNarrow{360, 640};

class StyleSwitchNarrowWideTest : public MainWindowFixture {
protected:
    SplitViewController* split() const { return window->findChild<SplitViewController*>(); }
    void resizeWindow(QSize size) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        pumpEvents(6);
        ASSERT_EQ(split()->isCollapsed(), size == kNarrow);
    }
    // As the program switches: the setting, then every stack on screen.
    static void useDarkMode(bool dark) {
        UserDefaults::standard().set(QStringLiteral("darkMode"), dark);
        VCManager::applyAppearanceToNavigationControllers(false);
        pumpEvents(6);
    }
    // Every shown stack, its bar and its screen read in `style`.
    void expectEverythingIn(UserInterfaceStyle style) {
        const QPalette expected = style == UserInterfaceStyle::Dark ? InterfaceStyle::darkPalette()
                                                                    : InterfaceStyle::lightPalette();
        const QColor window = expected.color(QPalette::Window);
        int shown = 0;
        for (auto* stack : this->window->findChildren<MyNavigationController*>()) {
            if (!stack->isVisible()) continue;
            ++shown;
            ViewController* screen = stack->topViewController();
            SCOPED_TRACE(screen ? screen->metaObject()->className() : "empty stack");
            EXPECT_EQ(stack->traitCollection().userInterfaceStyle, style);
            EXPECT_EQ(stack->palette().color(QPalette::Window), window);
            EXPECT_EQ(stack->navigationBar()->palette().color(QPalette::WindowText),
                      expected.color(QPalette::WindowText));
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->traitCollection().userInterfaceStyle, style);
            EXPECT_EQ(screen->palette().color(QPalette::Window), window);
        }
        EXPECT_EQ(shown, 2) << "the timeline and the pages beside it";
        auto* timeline = this->window->findChild<TimelineViewControllerV3*>();
        ASSERT_NE(timeline, nullptr);
        EXPECT_EQ(timeline->palette().color(QPalette::Text), expected.color(QPalette::Text));
    }
};

TEST_F(StyleSwitchNarrowWideTest, BothColumnsFollowADarkModeSwitchMadeWhileNarrow) {
    const struct {
        bool entryOpen;  // the page in front while narrow; else the list
        bool darkBefore;
        const char* name;
    } cases[] = {
        {true, false, "entry open, dark mode turned on"},
        {true, true, "entry open, dark mode turned off"},
        {false, false, "list in front, dark mode turned on"},
        {false, true, "list in front, dark mode turned off"},
    };
    openJournal(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resizeWindow(kWide);
        if (c.entryOpen)
            selectEntry(0);
        else
            model().selectEntry(std::nullopt);
        pumpEvents(6);
        useDarkMode(c.darkBefore);
        expectEverythingIn(c.darkBefore ? UserInterfaceStyle::Dark : UserInterfaceStyle::Light);

        resizeWindow(kNarrow);
        ASSERT_EQ(split()->collapsedColumn(), c.entryOpen ? SplitViewController::CollapsedColumn::secondary
                                                          : SplitViewController::CollapsedColumn::primary);
        useDarkMode(!c.darkBefore);
        resizeWindow(kWide);
        expectEverythingIn(c.darkBefore ? UserInterfaceStyle::Light : UserInterfaceStyle::Dark);
    }
}

}  // namespace
