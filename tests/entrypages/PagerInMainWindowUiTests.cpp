// The entry pager in the main window as penmoor shows it: a click on a
// timeline row opens that entry's page, and the keys turn pages from there.

#include "MainWindowTestSupport.h"

#include "shell/ui/AboutDialog.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QLabel>

namespace {

class PagerInMainWindowTest : public MainWindowFixture {
protected:
    // The page's index comes from the first controller the pager holds. No pager, an empty pager
    // (value(0) then gives null) and a screen that is not an entry page, such as the cover, all
    // give nullopt, so callers need no null checks of their own.
    std::optional<qint64> shownIndex() const {
        EntryPageViewControllerV3* pager = shownPager();
        auto* page = pager ? qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0)) : nullptr;
        return page ? page->refIndex : std::nullopt;
    }
    // Both flags must be clear, and a missing pager counts as not settled, so a wait on this goes
    // on until a pager is there and at rest.
    bool settled() const {
        EntryPageViewControllerV3* pager = shownPager();
        return pager && !pager->isTurning() && !pager->pageViewControllerAnimating;
    }
};

TEST_F(PagerInMainWindowTest, TimelineClicksAndKeysTurnThePages) {
    openJournal(3);
    TimelineListView* list = window->findChild<TimelineViewControllerV3*>()->tableView();
    ASSERT_GT(list->model()->rowCount(), 1);
    const QModelIndex second = list->model()->index(1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
    // The selection is waited for along with the pager, because a pager that has not yet heard of
    // the click is already at rest and settled() alone would pass at once.
    ASSERT_TRUE(waitUntil([&] { return model().selectedIndex().has_value() && settled(); }));
    pumpEvents(6);
    const std::optional<qint64> clicked = model().selectedIndex();
    EXPECT_EQ(shownIndex(), clicked) << "the clicked row's page";

    // Keys in the pager turn to the neighbour, which the timeline selects.
    EntryPageViewControllerV3* pager = shownPager();
    activate();
    pager->setFocus(Qt::OtherFocusReason);
    pumpEvents();
    // Positions are checked relative to this one: Right must reach before + 1 and the later Ctrl+[
    // must come back to before. The clicked entry therefore needs a neighbour after it, or the
    // wait runs out.
    const qint64 before = pager->currentPagePosition();
    QTest::keyClick(pager, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return pager->currentPagePosition() == before + 1 && settled(); }));
    pumpEvents(6);
    EXPECT_EQ(shownIndex(), model().selectedIndex());

    // Ctrl+[ from the timeline turns back.
    list->setFocus(Qt::OtherFocusReason);
    // With the focus in the list and the key sent there, the pager can turn only if the shortcut
    // works from outside it.
    pumpEvents(6);
    QTest::keyClick(list, Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return pager->currentPagePosition() == before && settled(); }));
    EXPECT_EQ(model().selectedIndex(), clicked);
}

TEST_F(PagerInMainWindowTest, HelpShowsAboutAndQuitClosesTheWindow) {
    openJournal(1);
    action("aboutAction")->trigger();
    pumpEvents(6);
    auto* about = window->findChild<AboutDialog*>(QStringLiteral("aboutPenmoorDialog"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->versionLabel()->text().startsWith(QStringLiteral("Version ")));
    about->reject();
    pumpEvents(6);

    activate();
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    // The close shows as the window being hidden, so the window object has to outlive its closing
    // for this check to read it.
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

}  // namespace
