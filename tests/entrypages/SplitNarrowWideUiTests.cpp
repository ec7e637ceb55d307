// The main window made narrow (the split view collapses to one column) and
// wide again while a timeline row is selected: the pages beside the list show
// that row's entry page, never the journal cover, whether the window was
// resized in the middle of the page turn, after it, or the row was clicked
// while the window was narrow. With no row selected they show the cover.

#include "MainWindowTestSupport.h"

#include "entrypages/ui/EntryCoverViewControllerV3.h"
#include "platform/ui/PageTransitionView.h"
#include "platform/ui/SplitViewController.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <iostream>

namespace {

constexpr QSize kWide{1280, 800};
constexpr QSize kNarrow{360, 640};

class SplitNarrowWideTest : public MainWindowFixture {
protected:
    SplitViewController* split() const { return window->findChild<SplitViewController*>(); }
    TimelineListView* list() const { return window->findChild<TimelineViewControllerV3*>()->tableView(); }
    std::optional<qint64> shownIndex() const {
        EntryPageViewControllerV3* pager = shownPager();
        auto* page = pager ? qobject_cast<EntryContentViewControllerV3*>(pager->viewControllers().value(0)) : nullptr;
        return page ? page->refIndex : std::nullopt;
    }
    // A turn's snapshots drawn over the pages.
    bool turnPictureShown() const {
        for (auto* picture : window->findChildren<PageTransitionView*>())
            if (picture->isVisible()) return true;
        return false;
    }
    void resizeWindow(QSize size) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        pumpEvents(6);
        ASSERT_EQ(split()->isCollapsed(), size == kNarrow);
    }
    void clickRow(int row) {
        const QModelIndex index = list()->model()->index(row, 0);
        ASSERT_TRUE(index.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
    }
    // What a person sees on the detail side: the selected entry's page, whole.
    void expectSelectedPage(const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(model().selectedIndex().has_value()) << "the row stays selected";
        EntryPageViewControllerV3* pager = shownPager();
        ASSERT_NE(pager, nullptr) << "pages shown";
        EXPECT_FALSE(pager->isTurning());
        EXPECT_FALSE(turnPictureShown()) << "no snapshot of an earlier page over the page";
        EXPECT_EQ(shownIndex(), model().selectedIndex());
        EntryContentViewControllerV3* page = pager->currentContentPage();
        ASSERT_NE(page, nullptr) << "an entry page, not the cover";
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(page->width(), pager->width()) << "laid out at the pager's width";
    }
};

TEST_F(SplitNarrowWideTest, DetailShowsTheSelectedEntryAfterNarrowAndWide) {
    enum class Road { resizedMidTurn, resizedAfterTurn, clickedWhileNarrow };
    const struct {
        Road road;
        const char* name;
    } cases[] = {
        {Road::resizedMidTurn, "row clicked, window resized while the page turns"},
        {Road::resizedAfterTurn, "row clicked, window resized after the turn"},
        {Road::clickedWhileNarrow, "row clicked while the window is narrow"},
    };
    openJournal(3);
    resizeWindow(kWide);
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model().selectEntry(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return shownPager() && !shownPager()->isTurning(); }));
        pumpEvents(6);
        row = (row + 1) % 3;
        if (c.road == Road::clickedWhileNarrow) {
            resizeWindow(kNarrow);
            ASSERT_EQ(split()->collapsedColumn(), SplitViewController::CollapsedColumn::primary)
                << "nothing selected: the list alone";
            clickRow(row);
            ASSERT_TRUE(waitUntil([&] { return shownPager() && !shownPager()->isTurning(); }));
            pumpEvents(6);
            expectSelectedPage("narrow");
        } else {
            clickRow(row);
            EntryPageViewControllerV3* pager = shownPager();
            ASSERT_NE(pager, nullptr);
            // The model tells the pager on the next turn of the event loop.
            ASSERT_TRUE(waitUntil([&] {
                return pager->isTurning() || (model().selectedIndex() && shownIndex() == model().selectedIndex());
            }));
            if (c.road == Road::resizedAfterTurn) {
                ASSERT_TRUE(waitUntil([&] { return !pager->isTurning(); }));
                pumpEvents(6);
            } else if (!pager->isTurning()) {
                // A machine too busy to see the 0.3 s turn still checks the end state.
                std::cout << "[ NOTE ] the page turn ended before the window was resized\n";
            }
            resizeWindow(kNarrow);
            EXPECT_EQ(split()->collapsedColumn(), SplitViewController::CollapsedColumn::secondary)
                << "a selected entry keeps its page in front";
            expectSelectedPage("narrow");
        }
        resizeWindow(kWide);
        expectSelectedPage("wide again");
        auto* rows = qobject_cast<TimelineEntryListModel*>(list()->model());
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(model().selectedEntry(), rows->entryAt(row)) << "the clicked row's entry";
    }
    saveScreenshots(QStringLiteral("split-narrow-then-wide"), [&] { return window->grab().toImage(); });
}

// Back to the list in a narrow window clears the selection; wide again, the
// pages beside the list follow it to the cover instead of keeping the page.
TEST_F(SplitNarrowWideTest, BackToTheListWhileNarrowShowsTheCoverWhenWide) {
    openJournal(3);
    resizeWindow(kWide);
    selectEntry(1);
    resizeWindow(kNarrow);
    ASSERT_EQ(split()->collapsedColumn(), SplitViewController::CollapsedColumn::secondary);
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return split()->collapsedColumn() == SplitViewController::CollapsedColumn::primary; }));
    pumpEvents(6);
    ASSERT_FALSE(model().selectedIndex().has_value()) << "the list shown alone clears the selection";

    resizeWindow(kWide);
    ASSERT_TRUE(waitUntil([&] {
        EntryPageViewControllerV3* pager = shownPager();
        return pager && !pager->isTurning() && !pager->pageViewControllerAnimating;
    }));
    EntryPageViewControllerV3* pager = shownPager();
    EXPECT_EQ(pager->viewControllers().value(0), static_cast<ViewController*>(EntryPageViewControllerV3::coverPage()))
        << "nothing selected: the cover";
    EXPECT_FALSE(model().selectedIndex().has_value());
    EXPECT_EQ(pager->editBarButtonItem->text(), QStringLiteral("Add Entry"));
}

}  // namespace
