// The split view: two columns side by side, one column in a narrow window.

#include "platform/UiTestHelpers.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"

#include <QLabel>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A view controller holding one label that logs its appearance callbacks in order. The tests
// compare that log to see which transitions the split view sent, and the object name tells the
// columns apart.
class Column : public ViewController {
public:
    explicit Column(const QString& name) {
        setObjectName(name);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(name, this));
    }
    // Grows from the first showing on, so a test clears it before the step whose callbacks it
    // wants to compare.
    QStringList hooks;

protected:
    void viewWillAppear(bool) override { hooks << "willAppear"; }
    void viewDidAppear(bool) override { hooks << "didAppear"; }
    void viewWillDisappear(bool) override { hooks << "willDisappear"; }
    void viewDidDisappear(bool) override { hooks << "didDisappear"; }
};

// Answers the split view's question on collapsing with a preset value and counts how often it was
// asked. Returning true drops the secondary and leaves the primary in view; returning false keeps
// the secondary in front.
class Deciding : public SplitViewController::Delegate {
public:
    bool splitViewControllerCollapseSecondaryOntoPrimary(SplitViewController*, ViewController*,
                                                         ViewController*) override {
        ++asked;
        return dropSecondary;
    }
    bool dropSecondary = true;
    int asked = 0;
};

// Builds a window with a split view and two columns, starting wide at 900 pixels. Tests then cross
// the collapse threshold with resizeTo, where 500 is narrow enough for one column and 900 brings
// both back. The raw pointers are for access only; the window is the one object the fixture
// deletes itself.
class SplitViewTest : public ::testing::Test {
protected:
    // Searches the whole widget tree under the window and keeps what is really on screen:
    // isVisible is false for a widget whose ancestor is hidden, so the contents of a hidden column
    // do not count.
    template <class T>
    QList<T*> visibleOf() const {
        QList<T*> shown;
        for (T* widget : window->findChildren<T*>())
            if (widget->isVisible()) shown.append(widget);
        return shown;
    }
    void SetUp() override {
        window = std::make_unique<Window>();
        split = new SplitViewController;
        // Set before the window is shown, so that a question asked during the first layout would
        // be counted as well.
        split->setDelegate(&delegate);
        split->setBackTitle(QStringLiteral("Timeline"));
        primary = new Column(QStringLiteral("primary"));
        secondary = new Column(QStringLiteral("secondary"));
        split->setPrimaryViewController(primary);
        split->setSecondaryViewController(secondary);
        window->setRootViewController(split);
        window->resize(900, 700);
        window->show();
        pumpEvents();
    }
    // Pumps events after the resize because the tests read the collapsed state and the visibility
    // straight afterwards.
    void resizeTo(int width) {
        window->resize(width, 700);
        pumpEvents();
    }

    // Declared before the window and so destroyed after it: members go in reverse order, and the
    // split view's pointer to the delegate stays valid while the window is torn down.
    Deciding delegate;
    std::unique_ptr<Window> window;
    SplitViewController* split = nullptr;
    Column* primary = nullptr;
    Column* secondary = nullptr;
};

TEST_F(SplitViewTest, WideWindowShowsBothColumns) {
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_EQ(split->viewControllers(), (QList<ViewController*>{primary, secondary}));
    EXPECT_TRUE(primary->isVisible());
    EXPECT_TRUE(secondary->isVisible());
    EXPECT_TRUE(primary->isAppeared());
    EXPECT_TRUE(secondary->isAppeared());
    EXPECT_FALSE(split->backButton()->isVisible());
    // Nothing has collapsed yet, so the delegate must not have been consulted, not even during the
    // first layout.
    EXPECT_EQ(delegate.asked, 0);
}

// One answer of the delegate and the column that should be left in view after it.
struct CollapseCase {
    const char* name;
    bool dropSecondary;
    bool primaryShown;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const CollapseCase& c, std::ostream* os) { *os << c.name; }

class SplitViewCollapse : public SplitViewTest, public ::testing::WithParamInterface<CollapseCase> {};

TEST_P(SplitViewCollapse, NarrowWindowAsksTheDelegateWhichColumnStays) {
    const CollapseCase& c = GetParam();
    // Has to be set before the resize, since the delegate is asked while the window narrows. With
    // KeepsSecondary it returns false, so the primary is hidden, the secondary stays and the back
    // button appears.
    delegate.dropSecondary = c.dropSecondary;
    resizeTo(500);
    EXPECT_TRUE(split->isCollapsed());
    EXPECT_EQ(delegate.asked, 1);
    // Holds for both answers: while collapsed the list names the primary alone, even when the
    // secondary is the column on screen.
    EXPECT_EQ(split->viewControllers(), QList<ViewController*>{primary});
    EXPECT_EQ(primary->isVisible(), c.primaryShown);
    EXPECT_EQ(secondary->isVisible(), !c.primaryShown);
    EXPECT_EQ(primary->isAppeared(), c.primaryShown);
    EXPECT_EQ(secondary->isAppeared(), !c.primaryShown);
    EXPECT_EQ(split->backButton()->isVisible(), !c.primaryShown);

    // Growing back restores both columns whichever of them was in front, and the back button goes.
    resizeTo(900);
    EXPECT_FALSE(split->isCollapsed());
    EXPECT_EQ(split->viewControllers().size(), 2);
    EXPECT_TRUE(primary->isAppeared());
    EXPECT_TRUE(secondary->isAppeared());
    EXPECT_FALSE(split->backButton()->isVisible());
}

// The lambda turns each case's name into the test's suffix, so a name may hold only letters,
// digits and underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, SplitViewCollapse,
                         ::testing::Values(CollapseCase{"DropsSecondary", true, true},
                                           CollapseCase{"KeepsSecondary", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Collapsed, showing the detail brings it to the front; the back item and
// Alt+Left return to the primary.
TEST_F(SplitViewTest, ShowDetailWhileCollapsedThenBack) {
    resizeTo(500);
    ASSERT_TRUE(primary->isVisible());
    // Each pass ends with the primary in view, which is the state the next pass starts from.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "back item" : "Alt+Left");
        // Removes the callbacks of the first showing and, on the second pass, of the return, so
        // that only the disappearance is compared.
        primary->hooks.clear();
        primary->showDetailViewController(secondary);
        pumpEvents();
        EXPECT_TRUE(secondary->isVisible());
        EXPECT_FALSE(primary->isVisible());
        EXPECT_EQ(primary->hooks, (QStringList{"willDisappear", "didDisappear"}));
        ASSERT_TRUE(split->backButton()->isVisible());
        EXPECT_EQ(split->backButton()->text(), QStringLiteral("Timeline"));
        EXPECT_EQ(split->backButton()->accessibleName(), QStringLiteral("Timeline"));
        if (way == 0) {
            QTest::mouseClick(split->backButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(split->backButton(), Qt::Key_Left, Qt::AltModifier);
        }
        pumpEvents();
        EXPECT_TRUE(primary->isVisible());
        EXPECT_FALSE(secondary->isVisible());
        EXPECT_TRUE(primary->isAppeared());
        EXPECT_EQ(split->viewControllers(), QList<ViewController*>{primary});
    }
}

// A new detail replaces the old one, which goes away.
TEST_F(SplitViewTest, NewDetailReplacesTheOld) {
    // QPointer turns null when its object is destroyed, which lets the test see that the replaced
    // column was deleted and not merely hidden.
    QPointer<Column> old = secondary;
    auto* replacement = new Column(QStringLiteral("replacement"));
    primary->showDetailViewController(replacement);
    pumpEvents();
    EXPECT_EQ(split->secondaryViewController(), replacement);
    EXPECT_TRUE(replacement->isAppeared());
    EXPECT_EQ(old, nullptr);
}

// A secondary that is a navigation stack shows the way back on its own bar:
// one bar over the detail, never the split view's bar stacked above it.
TEST_F(SplitViewTest, ASecondaryStackCarriesTheBackItemOnItsOwnBar) {
    auto* detail = new Column(QStringLiteral("detail"));
    auto* stack = new NavigationController(detail);
    primary->showDetailViewController(stack);
    pumpEvents();
    EXPECT_FALSE(stack->navigationBar()->backButton()->isVisible()) << "wide: nothing to go back to";

    // Makes the collapse keep the stack in front; with the default answer the primary would be
    // showing and the detail hidden.
    delegate.dropSecondary = false;
    resizeTo(500);
    ASSERT_TRUE(detail->isVisible());
    // What a person sees above the detail: bars, and buttons back to the list.
    const auto visibleBars = [&] { return int(visibleOf<NavigationBar>().size()); };
    // Counts by title and not by owner, so a second "Timeline" button on any other bar in the
    // window would raise the count to 2.
    const auto visibleBackButtons = [&] {
        int buttons = 0;
        for (QToolButton* button : visibleOf<QToolButton>())
            if (button->text() == QStringLiteral("Timeline")) ++buttons;
        return buttons;
    };
    QToolButton* back = stack->navigationBar()->backButton();
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(back->text(), QStringLiteral("Timeline"));
    // The split view hands out the stack's own button here, so callers of backButton get the one
    // that is on screen.
    EXPECT_EQ(split->backButton(), back);
    EXPECT_EQ(visibleBars(), 1);
    EXPECT_EQ(visibleBackButtons(), 1) << "a bar of the split view above the stack's own";
    EXPECT_TRUE(stack->navigationBar()->isAncestorOf(back));

    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "back item" : "Alt+Left");
        if (way == 0) {
            QTest::mouseClick(back, Qt::LeftButton);
        } else {
            // Sent to the window and not to the button, so the shortcut has to work without the
            // back item receiving the key.
            QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
        }
        ASSERT_TRUE(waitUntil([&] { return primary->isVisible(); }));
        EXPECT_FALSE(detail->isVisible());
        // Back to the detail for the next way.
        primary->showDetailViewController(stack);
        // Also leaves the stack in front after the last pass, as the push below needs.
        pumpEvents();
        ASSERT_TRUE(back->isVisible());
    }

    // A screen pushed on the stack: Alt+Left pops it, the next one leaves the stack.
    auto* deeper = new Column(QStringLiteral("deeper"));
    stack->pushViewController(deeper, false);
    pumpEvents();
    // With two screens on the stack the button leads to the screen below and reads "Back"; at the
    // stack's root it leads to the primary and reads "Timeline" again.
    EXPECT_EQ(back->text(), QStringLiteral("Back"));
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return detail->isVisible(); }));
    EXPECT_EQ(back->text(), QStringLiteral("Timeline"));

    resizeTo(900);
    EXPECT_FALSE(back->isVisible());
    EXPECT_EQ(visibleBackButtons(), 0);
}

}  // namespace
