// Focused editing in the real split view over a real journal: typing hides the
// pager's bar and the timeline column when the setting is on, ending the edit
// brings both back; the window toolbar mode leaves the bar alone.

#include "MainWindowTestSupport.h"

#include "entrypages/ui/EntryContentViewControllerV3.h"
#include "entrypages/ui/EntryPageViewControllerV3.h"
#include "entrypages/ui/MyTextView.h"
#include "platform/ui/NavigationController.h"
#include "timeline/ui/TimelineViewControllerV3.h"

namespace {

// One row holds the two settings to apply and what must then be seen. There is no value for the
// list after the edit, because the timeline is visible again in every mode.
struct FocusedEditingCase {
    const char* name;
    bool focusedEditing;
    bool toolbarMode;
    bool barHiddenWhileEditing;
    bool listHiddenWhileEditing;
    bool barHiddenAfter;
};

// With both settings on, the toolbar mode wins over focused editing for the list, which stays
// visible while typing.
const FocusedEditingCase kCases[] = {
    {"FocusedEditing", true, false, true, true, false},
    {"FocusedEditingOff", false, false, false, false, false},
    // The toolbar stands in for the bar, which stays hidden throughout.
    {"WindowToolbar", true, true, true, false, true},
};

class FocusedEditingTest : public MainWindowFixture,
                                       public ::testing::WithParamInterface<FocusedEditingCase> {};

// Each row opens a journal, starts an edit with a click, ends it with Escape, and checks the bar
// and the list after both steps.
TEST_P(FocusedEditingTest, TypingHidesTheBarAndTheListOnlyWhenAsked) {
    const FocusedEditingCase& c = GetParam();
    {
        // Both settings are stored before the journal opens, so the window is built with them in
        // force.
        SettingsV3::set(SettingsV3::Key::prefersFullScreenEditing, c.focusedEditing);
        SettingsV3::set(SettingsV3::Key::prefersMacNativeToolbar, c.toolbarMode);
        openJournal(2);
        auto* split = qobject_cast<MainSplitViewControllerV3*>(launch->presentedViewController());
        ASSERT_NE(split, nullptr);
        auto* pager = qobject_cast<EntryPageViewControllerV3*>(split->entryPager());
        ASSERT_NE(pager, nullptr);
        auto* timeline = window->findChild<TimelineViewControllerV3*>();
        ASSERT_NE(timeline, nullptr);
        model().selectEntry(0);
        // Page 0 must be in place and both turning flags down before the click, or it could land
        // on a page that is still moving.
        ASSERT_TRUE(waitUntil([&] {
            auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
            return page && page->refIndex == 0 && !pager->isTurning() && !pager->pageViewControllerAnimating;
        }));
        pumpEvents(6);
        auto* page = qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0));
        NavigationController* navigation = pager->navigationController();
        ASSERT_NE(navigation, nullptr);

        // A Qt scroll area takes its mouse events through the viewport, so the click goes there
        // and not to the text view itself.
        QTest::mouseClick(page->contentTextView()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        ASSERT_TRUE(waitUntil([&] { return page->contentTextView()->isFirstResponder(); }));
        pumpEvents(6);
        EXPECT_EQ(navigation->isNavigationBarHidden(), c.barHiddenWhileEditing);
        EXPECT_EQ(!timeline->isVisible(), c.listHiddenWhileEditing);
        // The hidden list is checked a second way, through the split view's mode, so that the
        // widget and the layout agree.
        EXPECT_EQ(split->preferredDisplayMode() == SplitViewController::DisplayMode::secondaryOnly,
                  c.listHiddenWhileEditing);

        // Escape goes to whichever widget holds the focus, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !page->contentTextView()->isFirstResponder(); }));
        pumpEvents(6);
        // This tells the modes apart: the bar returns after focused editing but stays hidden with
        // the window toolbar.
        EXPECT_EQ(navigation->isNavigationBarHidden(), c.barHiddenAfter);
        EXPECT_TRUE(timeline->isVisible());
    }
}

// The row names become part of the test names, so each must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, FocusedEditingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
