// The timeline screen over real journal folders: rows, opening and closing
// entries from the mouse and keyboard, deleting, the bottom status and the
// screenshots.

#include "ModelTestSupport.h"
#include "TimelineScreenTestSupport.h"

#include "core/KeychainService.h"
#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "shell/ui/AppDelegate.h"
#include "support/LogMessages.h"
#include "shell/ui/MainSplitViewControllerV3.h"
#include "shell/ui/ShellStoryboard.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/EntryRowDelegate.h"
#include "timeline/ui/EntryPreviewTarget.h"
#include "timeline/ui/JournalPickerTableViewControllerV3.h"
#include "timeline/ui/TimelineStoryboard.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QAccessible>
#include <QAnimationDriver>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QScrollBar>
#include "platform/ui/ProgressView.h"
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// Stands in for the entry pager.
class StandInPages : public ViewController {};

// Stands in for the entry page as the context menu's preview.
class StandInPreview : public ViewController, public EntryPreviewTarget {
public:
    // Only records what it is given, so ContextMenuShowsTheEntryBesideIt can compare it with the
    // clicked row once the menu is up. Nothing is drawn from the entry.
    void showEntryForPreview(const EntryV3::Ptr& shown, qint64 shownIndex) override {
        entry = shown;
        index = shownIndex;
    }
    EntryV3::Ptr entry;
    // Empty until showEntryForPreview is called, so a real index of 0 can be told apart from no
    // call at all.
    std::optional<qint64> index;
};

// The usual order in a test is makeJournal, load, then show, which fills window, navigation and
// timeline. The last two are plain pointers into the screens of that window: a test that resets
// the window calls show() again before it touches them. A test that needs a different window, such
// as the split view one, fills the three fields by hand so that clickRow, barButton and the other
// helpers still work.
class TimelineScreenTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        installTimelineServices();
        // The timeline is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        SettingsV3::set(SettingsV3::Key::prefersPageCurlAnimation, false);
    }
    // The order matters. VCManager still holds the navigation controller given to it by
    // openTimelineWindow, so that pointer is cleared before the window goes. The registered
    // factories may capture locals of the test body by reference, such as pagersMade, which are
    // gone by now, so they are removed before the next test could call them. The base class is
    // torn down last, after the screens that use its journal.
    void TearDown() override {
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, false);
        VCManager::setLaunchViewController(nullptr);
        window.reset();
        drain();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        ModelTest::TearDown();
    }

    // The timeline alone in its stack, in a window, over the loaded journal.
    void show(QSize size = {420, 700}) {
        auto shown = timelinetest::openTimelineWindow(size);
        window = std::move(shown.window);
        navigation = shown.navigation;
        timeline = shown.timeline;
        // A fatal assertion needs a function that returns void, so show() hands its results over
        // through the fields. It also ends only show(), not the test that called it.
        ASSERT_NE(timeline, nullptr);
        drain();
        // Compared with the visible entries and not with the whole journal, so the wait also ends
        // when a filter query was set before show(), as in the header and parked entry tests.
        ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == ds.visibleEntries().size(); }));
    }

    // Removes every other journal of the default root.
    static QString aloneInItsRoot(const QString& group) {
        QDir root(EntryV3::getEntryGroupURL(std::nullopt, group));
        root.cdUp();
        // NoDotAndDotDot is essential here: with ".." in the list, removeRecursively would go to
        // work on the folder above the root. Plain files in the root are not listed and stay.
        for (const QString& other : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (other != group) QDir(root.filePath(other)).removeRecursively();
        // Given back unchanged so the call can be wrapped around makeJournal, as in
        // aloneInItsRoot(makeJournal(days(2))).
        return group;
    }

    // The rectangle is in viewport coordinates and moves with the scroll position: a row above the
    // visible part has a negative top. Tests use this to check where a row stands after a scroll.
    QRect rowRect(int row) const { return timeline->tableView()->visualRect(timeline->listModel()->index(row)); }
    // Clicks at the centre of the row without scrolling to it first, so the row has to be in view.
    // The drain lets the work queued by the click finish before the test looks at the result.
    void clickRow(int row) {
        QTest::mouseClick(timeline->tableView()->viewport(), Qt::LeftButton, {}, rowRect(row).center());
        drain();
    }
    // The bar's button of an item, as the user sees it.
    QToolButton* barButton(QAction* item) const {
        // Looks the button up by its action, because the tests know the bar items as actions.
        // Hidden buttons are passed over, so null means there is nothing the user could click;
        // clickBarItem turns that into a failure with the item's text.
        for (QToolButton* button : window->findChildren<QToolButton*>())
            if (button->defaultAction() == item && button->isVisible()) return button;
        return nullptr;
    }
    void clickBarItem(QAction* item) {
        QToolButton* button = barButton(item);
        ASSERT_NE(button, nullptr) << item->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drain();
    }
    void clickBack() {
        QToolButton* back = nullptr;
        // Looks through the whole window, where several buttons may carry this name, and takes a
        // visible one. If none is visible the assertion below fails instead of clicking something
        // the user can't see.
        for (QToolButton* button : window->findChildren<QToolButton*>(QStringLiteral("backButton")))
            if (button->isVisible()) back = button;
        ASSERT_NE(back, nullptr);
        QTest::mouseClick(back, Qt::LeftButton);
        drain();
    }
    // Reads the entry behind the row, not what is painted. It therefore still gives "d1" while
    // previews are hidden, and AFullRedrawTakesUpChangedSettings relies on that to check the
    // order. The row must exist, as the entry is used without a null check; an entry without text
    // gives an empty string.
    QString rowText(int row) const { return timeline->listModel()->entryAt(row)->_plainText().value_or(""); }

    // Follows the chain of presented controllers upwards from the navigation controller, so an
    // alert is found even when it was presented by another presented screen. Null means no alert
    // is up, which the delete test also uses to wait for it to close.
    AlertController* presentedAlert() const {
        for (ViewController* p = navigation->presentedViewController(); p; p = p->presentedViewController())
            if (auto* alert = qobject_cast<AlertController*>(p)) return alert;
        return nullptr;
    }

    // Runs the header's fade to its end at once.
    void finishHeaderFade() {
        // Setting the time to the total duration makes Qt stop the animation as finished, so
        // whatever hangs on its end happens now and not 350 ms later. Without a running fade this
        // is just a drain.
        if (QAbstractAnimation* fade = timeline->headerFade()) fade->setCurrentTime(fade->totalDuration());
        drain();
    }

    std::unique_ptr<Window> window;
    MyNavigationController* navigation = nullptr;
    TimelineViewControllerV3* timeline = nullptr;
};

TEST_F(TimelineScreenTest, ListsTheOpenJournalLatestFirst) {
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show();
    // Rows run against the journal's indexes: with n entries latest first, row r is index n - 1 -
    // r. Of three entries row 0 is index 2 and row 2 is index 0. The selectedIndex checks further
    // down count on this.
    EXPECT_EQ((QStringList{rowText(0), rowText(1), rowText(2)}), (QStringList{"d3", "d2", "d1"}));
    // Which entry is open comes from the model's SelectedRole, and the keyboard highlight is the
    // current index. A selection kept by the view itself would be a third state beside those two.
    EXPECT_EQ(timeline->tableView()->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_TRUE(timeline->tableView()->uniformItemSizes());
    EXPECT_EQ(timeline->bottomStatusLabel()->text(), "Ready");
}

// The settings change while the journal is open; a full redraw shows the
// new order, previews and row height without reopening it.
TEST_F(TimelineScreenTest, AFullRedrawTakesUpChangedSettings) {
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show();
    const int height = rowRect(0).height();
    // Sends the reload to the observers directly, with no index, in place of a change in the
    // journal. The repaint makes the rows be drawn right away, so the checks that follow see
    // heights and cells that belong to the new settings.
    const auto redrawAll = [&] {
        ds.notifyUiDelegates([&](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(ds, std::nullopt); });
        drain();
        timeline->tableView()->viewport()->repaint();
        drain();
    };
    SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, false);
    SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, true);
    SettingsV3::set(SettingsV3::Key::textSizePreview, 30.0);
    redrawAll();
    EXPECT_EQ((QStringList{rowText(0), rowText(1), rowText(2)}), (QStringList{"d1", "d2", "d3"}));
    // The text for screen readers has to follow the hidden preview as well, or it would still read
    // out what the row no longer shows.
    const QString spoken = timeline->listModel()->index(0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("Entry Text Hidden"))) << spoken.toStdString();
    EXPECT_EQ(rowRect(0).height(), EntryRowDelegate::rowHeight(30));
    EXPECT_GT(rowRect(0).height(), height);
    // QRect::bottom() is top + height - 1, so touching rows differ by one here: a row 60 high at 0
    // has its bottom at 59, and the next one starts at 60.
    EXPECT_EQ(rowRect(1).top(), rowRect(0).bottom() + 1) << "every row takes the new height";

    SettingsV3::reset(SettingsV3::Key::textSizePreview);
    SettingsV3::reset(SettingsV3::Key::prefersLatestFirstTimeline);
    SettingsV3::reset(SettingsV3::Key::shouldHideEntryPreview);
    // The settings alone change nothing on screen; the second redraw is what brings the old height
    // and order back, and the two checks below compare with the values from the start.
    redrawAll();
    EXPECT_EQ(rowRect(0).height(), height);
    EXPECT_EQ(rowText(0), "d3");
}

// A new preview size on a long list: every row takes the new height where
// the list is looked at (top, middle, end), and rows stay edge to edge.
TEST_F(TimelineScreenTest, ANewTextSizeReachesRowsAllAlongALongList) {
    const int count = 240;
    std::vector<Stamp> stamps;
    // One entry a day at 10:00, so every date is different and the order is fixed. The 240 days
    // run from 1 January to 27 August 2024.
    for (int i = 0; i < count; ++i) {
        const QDate day = QDate(2024, 1, 1).addDays(i);
        stamps.push_back({day.year(), day.month(), day.day(), 10, 0});
    }
    makeJournal(stamps);
    load();
    show();
    TimelineListView* list = timeline->tableView();
    auto* delegate = qobject_cast<EntryRowDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto redrawAll = [&] {
        ds.notifyUiDelegates([&](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(ds, std::nullopt); });
        drain();
        list->viewport()->repaint();
        drain();
    };
    // Goes up, far down and up again, so rows must grow as well as shrink. Heights left over from
    // the size before would show in the scroll range or in the row positions.
    for (const double size : {30.0, 12.0, 17.0}) {
        SettingsV3::set(SettingsV3::Key::textSizePreview, size);
        redrawAll();
        const int height = EntryRowDelegate::rowHeight(float(size));
        // The list scrolls by pixels, so its range plus one viewport is the height of all rows
        // together. With rows 50 high and a viewport of 600, 240 rows make 12000 and the maximum
        // is 11400. A single row of another height would break the sum.
        EXPECT_EQ(list->verticalScrollBar()->maximum() + list->viewport()->height(), count * height) << size;
        for (const int row : {0, count / 2, count - 1}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", row " << row);
            list->scrollTo(timeline->listModel()->index(row), QAbstractItemView::PositionAtCenter);
            drain();
            list->viewport()->repaint();
            EXPECT_EQ(rowRect(row).height(), height);
            // The place of a row follows from its number alone: with rows 50 high and the list
            // scrolled to 5700, row 120 starts at 6000 - 5700 = 300 in the viewport.
            EXPECT_EQ(rowRect(row).top(), row * height - list->verticalScrollBar()->value());
            if (row > 0) { EXPECT_EQ(rowRect(row).top(), rowRect(row - 1).bottom() + 1); }
            EXPECT_EQ(list->indexAt(rowRect(row).center()).row(), row);
            // Asked for after the repaint above, so the row has been drawn at the new size. The
            // cell shows what was really used for drawing, which the row's rectangle alone would
            // not tell.
            const EntryTableViewCellV3* cell = delegate->cellForRow(row);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->previewTextSize(), float(size)) << "the row is drawn at the new size";
        }
    }
    SettingsV3::reset(SettingsV3::Key::textSizePreview);
}

// A setting switched off and on again brings back the rows as they were
// drawn, without laying them out anew; a row whose entry changed meanwhile
// shows the change, even without a signal of its own.
TEST_F(TimelineScreenTest, ASettingSwitchedBackShowsTheKeptRowsButNeverAStaleOne) {
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show();
    auto* delegate = qobject_cast<EntryRowDelegate*>(timeline->tableView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto redrawAll = [&] {
        ds.notifyUiDelegates([&](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(ds, std::nullopt); });
        drain();
        timeline->tableView()->viewport()->repaint();
        drain();
    };
    const auto shownText = [&](int row) {
        const EntryTableViewCellV3* cell = delegate->cellForRow(row);
        return cell ? cell->entryText() : QStringLiteral("(no row)");
    };
    redrawAll();
    timeline->tableView()->viewport()->repaint();
    // Kept for its address: when the setting is switched back, finding the same cell again proves
    // that the row was taken back and not laid out anew.
    const EntryTableViewCellV3* first = delegate->cellForRow(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(shownText(0), "d3");

    SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, true);
    redrawAll();
    EXPECT_EQ(shownText(0), "Click to View");
    EXPECT_TRUE(delegate->rowsWithKeptPictures().contains(0)) << "a row given a new look in place keeps its picture";

    SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, false);
    redrawAll();
    EXPECT_EQ(delegate->cellForRow(0), first) << "the row was made again instead of taken back";
    EXPECT_EQ(shownText(0), "d3");
    EXPECT_TRUE(delegate->rowsWithKeptPictures().contains(0));

    // Changed while its preview was shown, then hidden and shown again.
    timeline->listModel()->entryAt(0)->setPlainText(QStringLiteral("d3 changed"));
    // The cell kept from before still holds "d3", and the text was changed without any signal.
    // Hiding and showing again would bring that old cell back unless the delegate notices that the
    // entry differs. Row 1 is checked too, as its entry did not change.
    SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, true);
    redrawAll();
    SettingsV3::set(SettingsV3::Key::shouldHideEntryPreview, false);
    redrawAll();
    EXPECT_EQ(shownText(0), "d3 changed");
    EXPECT_EQ(shownText(1), "d2");
    SettingsV3::reset(SettingsV3::Key::shouldHideEntryPreview);
}

TEST_F(TimelineScreenTest, ClickOpensThePagerWhenTheTimelineIsAlone) {
    Storyboard::registerViewController("MainV3", "EntryScrollPVC", [] { return new StandInPages; });
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show();
    clickRow(0);
    EXPECT_EQ(ds.selectedIndex(), 2);
    // StandInPages has no Q_OBJECT macro, so qobject_cast can't be used on it; dynamic_cast tells
    // it from the timeline.
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<StandInPages*>(navigation->topViewController()) != nullptr; }));
}

TEST_F(TimelineScreenTest, NewEntryFromTheBarOpensAgainFromItsRowAfterComingBack) {
    Storyboard::registerViewController("MainV3", "EntryScrollPVC", [] { return new StandInPages; });
    makeJournal(days(2), {"d1", "d2"});
    load();
    show();
    auto pagerOnTop = [&] { return dynamic_cast<StandInPages*>(navigation->topViewController()) != nullptr; };

    clickBarItem(timeline->addBarButtonItem());
    ASSERT_TRUE(waitFor(pagerOnTop)) << "the new entry opens";
    ASSERT_EQ(ds.entries().size(), 3);
    // Entries are kept oldest first, so the one created just now is the last of them, while in the
    // list, latest first, it is row 0.
    const EntryV3::Ptr created = ds.entries().last();

    clickBack();
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == timeline; }));
    drain();
    EXPECT_EQ(ds.selectedIndex(), std::nullopt) << "the pages that covered the list are closed";
    ASSERT_EQ(timeline->listModel()->entryAt(0), created);
    EXPECT_FALSE(timeline->listModel()->index(0).data(TimelineEntryListModel::SelectedRole).toBool());

    clickRow(0);
    EXPECT_EQ(ds.selectedEntry(), created);
    EXPECT_TRUE(timeline->listModel()->index(0).data(TimelineEntryListModel::SelectedRole).toBool());
    EXPECT_TRUE(waitFor(pagerOnTop)) << "its row opens it again";
}

// The timeline as the main split view's list column, with stand-in pages.
TEST_F(TimelineScreenTest, ClickInTheSplitViewShowsPagesOnlyWhenCollapsed) {
    // Counts how often the factory ran, which shows whether a click made new pages: 1 is the split
    // view's own detail, 2 the first click when collapsed, 3 the click after going back. It is
    // captured by reference and so lives as long as the test body.
    int pagersMade = 0;
    Storyboard::registerViewController("MainV3", "EntryScrollPVCNVC", [&pagersMade] {
        ++pagersMade;
        return new StandInPages;
    });
    ShellStoryboard::registerScreens();
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    // show() puts the timeline alone in its stack, so this test builds its own window with the
    // split view as the root. The fixture's fields are then set from the split view's primary
    // column.
    window = std::make_unique<Window>();
    auto* split = qobject_cast<MainSplitViewControllerV3*>(
        Storyboard(QStringLiteral("MainV3")).instantiateViewController(ShellStoryboard::splitIdentifier));
    ASSERT_NE(split, nullptr);
    window->setRootViewController(split);
    window->resize(1000, 700);
    window->show();
    drain();
    navigation = qobject_cast<MyNavigationController*>(split->primaryViewController());
    ASSERT_NE(navigation, nullptr);
    timeline = qobject_cast<TimelineViewControllerV3*>(navigation->topViewController());
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == 3; }));
    // Only its address is used later, to see whether the split view still shows the same pages or
    // was given others.
    ViewController* beside = split->secondaryViewController();
    ASSERT_EQ(pagersMade, 1) << "the split view's own detail";

    // Two columns: the pages beside follow the selection; nothing new is shown.
    clickRow(1);
    EXPECT_EQ(ds.selectedIndex(), 1);
    EXPECT_EQ(pagersMade, 1);
    EXPECT_EQ(split->secondaryViewController(), beside);
    EXPECT_TRUE(timeline->isVisible());

    // Collapsed: a click brings the pages in front of the list.
    clickRow(1);
    // The second click on the open row closes it, so the narrow part of the test starts with
    // nothing open and the next click is a real opening.
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    window->resize(500, 700);
    drain();
    ASSERT_TRUE(split->isCollapsed());
    ASSERT_TRUE(timeline->isVisible());
    clickRow(0);
    EXPECT_EQ(ds.selectedIndex(), 2);
    ASSERT_TRUE(waitFor([&] { return pagersMade == 2; }));
    EXPECT_NE(split->secondaryViewController(), beside);
    // Waited for and not checked at once, as the pages may still be on their way in front of the
    // list after the click has been handled.
    EXPECT_TRUE(waitFor([&] { return !timeline->isVisible(); }));

    // Back to the list: the entry is closed, and its row opens it again.
    QTest::mouseClick(split->backButton(), Qt::LeftButton);
    drain();
    ASSERT_TRUE(timeline->isVisible());
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    clickRow(0);
    EXPECT_EQ(ds.selectedIndex(), 2);
    EXPECT_TRUE(waitFor([&] { return pagersMade == 3 && !timeline->isVisible(); }));
}

TEST_F(TimelineScreenTest, SecondClickClosesAndArrowsMoveOnlyTheHighlight) {
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show();  // no pager registered: opening only logs
    clickRow(1);
    EXPECT_EQ(ds.selectedIndex(), 1);
    EXPECT_TRUE(timeline->listModel()->index(1).data(TimelineEntryListModel::SelectedRole).toBool());
    clickRow(1);
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    EXPECT_FALSE(timeline->listModel()->index(1).data(TimelineEntryListModel::SelectedRole).toBool());

    timeline->tableView()->setFocus();
    // The highlight is put on row 0 by hand so that Down has a known start and must end on row 1.
    // Moving it leaves selectedIndex empty; Space opens the highlighted row and Return, on the
    // same row, closes it again.
    timeline->tableView()->setCurrentIndex(timeline->listModel()->index(0));
    QTest::keyClick(timeline->tableView(), Qt::Key_Down);
    drain();
    EXPECT_EQ(timeline->tableView()->currentIndex().row(), 1);
    EXPECT_EQ(ds.selectedIndex(), std::nullopt) << "the highlight does not select";
    QTest::keyClick(timeline->tableView(), Qt::Key_Space);
    drain();
    EXPECT_EQ(ds.selectedIndex(), 1);
    QTest::keyClick(timeline->tableView(), Qt::Key_Return);
    drain();
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
}

TEST_F(TimelineScreenTest, DeleteKeyAsksThenDeletesOrKeeps) {
    const QString group = makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show();
    timeline->tableView()->setFocus();
    timeline->tableView()->setCurrentIndex(timeline->listModel()->index(1));

    QSignalSpy changed(timeline->listModel(), &QAbstractItemModel::dataChanged);
    // Cancel comes first because it must leave the entry in place: the second pass then deletes
    // the same row 1, still "d2". The other way round there would be another entry under the
    // highlight.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "Delete" : "Cancel");
        // Lines of earlier tests in the same process are not this key's.
        const qsizetype logBefore = testsupport::logMessages().size();
        QTest::keyClick(timeline->tableView(), Qt::Key_Delete);
        drain();
        AlertController* alert = nullptr;
        ASSERT_TRUE(waitFor([&] { return (alert = presentedAlert()) != nullptr; }));
        EXPECT_EQ(alert->title(), "Delete Entry?");
        // d2, 2 March 2024 10:00, in the short form.
        EXPECT_EQ(alert->message(), QStringLiteral("Are you sure you want to delete this entry dated "
                                                   "3/2/24,\u00A010:00\u202FAM?"));
        // Drops the signals sent up to now, so that those looked at below come from the button and
        // what it set off.
        changed.clear();
        alert->loadViewIfNeeded();
        QPushButton* button = nullptr;
        for (QPushButton* each : alert->buttons())
            if (each->text() == (confirm ? "Delete" : "Cancel")) button = each;
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(waitFor([&] { return !presentedAlert(); }));
        drain();
        EXPECT_EQ(ds.selectedIndex(), std::nullopt);
        EXPECT_EQ(folderCount(group), confirm ? 2 : 3);
        EXPECT_EQ(timeline->listModel()->rowCount(), confirm ? 2 : 3);
        const QStringList log = testsupport::logMessages().mid(logBefore);
        if (!confirm) {
            // Both lines must be there and in this order, the first from the answer and the next
            // one directly after it. lastIndexOf gives -1 when the line is missing, which the
            // assertion stops before the index is used.
            const qsizetype cancelled = log.lastIndexOf("Deletion cancelled!");
            ASSERT_GE(cancelled, 0);
            EXPECT_EQ(log.value(cancelled + 1), "Deletion cancelled or failed unexpectedly!");
        } else {
            EXPECT_EQ(log.count("Deletion requested!"), 1);
            // The row below moved up into the removed row's place and is drawn again.
            EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [](const QList<QVariant>& args) {
                // Accepts any changed range that covers row 1, whether it is that row alone or a
                // larger stretch. With rows d3, d2, d1, removing row 1 moves d1 from row 2 to row
                // 1.
                return args.at(0).toModelIndex().row() <= 1 && args.at(1).toModelIndex().row() >= 1;
            }));
        }
    }
    EXPECT_EQ((QStringList{rowText(0), rowText(1)}), (QStringList{"d3", "d1"}));
}

TEST_F(TimelineScreenTest, AResetKeepsTheTopEntryOnTop) {
    makeJournal(days(200));
    load();
    show();
    QScrollBar* bar = timeline->tableView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2 + 7);
    drain();
    auto topEntry = [&] {
        return timeline->listModel()->entryAt(timeline->tableView()->indexAt(QPoint(1, 1)).row());
    };
    const EntryV3::Ptr before = topEntry();
    // The row at the top is normally cut by the edge, so its top is zero or negative: a row that
    // begins 12 pixels above the viewport gives -12. Keeping this value as well as the entry shows
    // that the list did not snap to a row's edge.
    const int offset = rowRect(timeline->tableView()->indexAt(QPoint(1, 1)).row()).top();
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before, timeline->listModel()->entryAt(0));
    // The ten latest entries go while the rows do not follow; coming back
    // they are read again, and every row moved up by ten.
    timeline->listModel()->setObserving(false);
    // The last index is the latest entry, and the journal gets shorter each time: the first pass
    // deletes index 199, the tenth index 190. An entry in the middle of the list is not touched.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(ds.deleteEntry(ds.entries().size() - 1));
    drain();
    QSignalSpy resets(timeline->listModel(), &QAbstractItemModel::modelReset);
    timeline->listModel()->setObserving(true);
    drain();
    // The ten deletions must arrive as one reset on coming back, not as ten changes. The entry
    // that was on top is now ten rows further up, so an unchanged scroll value would show another
    // one.
    ASSERT_EQ(resets.size(), 1);
    EXPECT_EQ(topEntry(), before);
    EXPECT_EQ(rowRect(timeline->listModel()->rowOf(before)).top(), offset);
}

TEST_F(TimelineScreenTest, ContextMenuItems) {
    // Other journals in the root would add "Transfer..." to the menu, as the last case shows, and
    // the first two cases expect it to be missing.
    aloneInItsRoot(makeJournal(days(2)));
    load();
    show();
    // The case with a second journal has to stay last: the journal it creates is not removed
    // before the next case, so cases after it would also see two journals.
    const struct {
        bool selected;
        bool multiJournal;
        bool secondJournal;
        QStringList items;
    } cases[] = {
        {false, false, false, {"Open", "Delete..."}},
        {true, false, false, {"Close", "Delete..."}},
        {false, true, false, {"Open", "Transfer...", "Delete..."}},
        {true, false, true, {"Close", "Transfer...", "Delete..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items.join(",").toStdString());
        SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, c.multiJournal);
        if (c.secondJournal) EntryV3::createGroup(QStringLiteral("Second"));
        // The menu is made for row 0, which is index 1 of two entries latest first. Selecting
        // index 1 therefore makes the clicked entry the open one, and the menu says "Close"
        // instead of "Open".
        ds.selectEntry(c.selected ? std::optional<qint64>(1) : std::nullopt);
        drain();
        // The menu is made for the caller, who has to delete it; the unique_ptr does so at the end
        // of each case.
        std::unique_ptr<QMenu> menu(timeline->makeContextMenu(0));
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction* action : menu->actions()) texts << action->text();
        EXPECT_EQ(texts, c.items);
    }
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, false);
}

TEST_F(TimelineScreenTest, ContextMenuShowsTheEntryBesideIt) {
    QPointer<StandInPreview> made;
    Storyboard::registerViewController("MainV3", "EntryContentViewController", [&made] {
        made = new StandInPreview;
        return made.data();
    });
    makeJournal(days(3), {"d1", "d2", "d3"});
    load();
    show({700, 560});
    auto rightClick = [&](int row) {
        // The event goes straight to the viewport, with both the local and the global position, as
        // the menu is placed by the latter. The lambda goes on while the menu is open, so the menu
        // has to be shown without blocking; one run with exec() would hold the test here.
        const QPoint at(rowRect(row).width() * 3 / 4, rowRect(row).center().y());
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, timeline->tableView()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(timeline->tableView()->viewport(), &event);
        drain();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };

    QMenu* menu = rightClick(1);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->entry, timeline->listModel()->entryAt(1));
    // Row 1 of three is index 3 - 1 - 1 = 1.
    EXPECT_EQ(made->index, 1);
    const QPointer<QWidget> preview = made->window();
    EXPECT_EQ(preview->objectName(), "entryPreview");
    EXPECT_TRUE(preview->isVisible());
    EXPECT_TRUE(made->isAppeared());
    // Half the timeline's width and four fifths of its height, cut down to whole pixels: a
    // timeline 700 wide gives a preview 350 wide.
    EXPECT_EQ(preview->size(), QSize(timeline->width() / 2, int(timeline->height() * 0.8)));
    EXPECT_FALSE(preview->geometry().intersects(menu->geometry())) << "beside the menu, not over it";
    menu->close();
    EXPECT_TRUE(waitFor([&] { return preview.isNull(); })) << "goes with the menu";

    // No entry page to preview with: the menu alone.
    Storyboard::registerViewController("MainV3", "EntryContentViewController", [] { return new ViewController; });
    // The identifier now gives a plain ViewController, which is no EntryPreviewTarget, so there is
    // nothing to hand the entry to. The menu must still open, with no preview window beside it.
    menu = rightClick(0);
    ASSERT_NE(menu, nullptr);
    const auto previews = QApplication::topLevelWidgets();
    EXPECT_FALSE(std::any_of(previews.begin(), previews.end(), [](QWidget* w) {
        return w->objectName() == "entryPreview" && w->isVisible();
    }));
    menu->close();
    drain();
}

TEST_F(TimelineScreenTest, TransferHandsTheEntryToTheJournalPicker) {
    TimelineStoryboard::registerScreens();
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    makeJournal(days(2));
    load();
    show();
    // Index 0 is the older entry and so row 1, while the menu below is made for row 0. The open
    // entry is thus not the one transferred, and it still has to be closed when the transfer
    // starts.
    ds.selectEntry(0);
    drain();
    const EntryV3::Ptr entry = timeline->listModel()->entryAt(0);
    std::unique_ptr<QMenu> menu(timeline->makeContextMenu(0));
    ASSERT_NE(menu, nullptr);
    QAction* transfer = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Transfer...") transfer = action;
    ASSERT_NE(transfer, nullptr);
    transfer->trigger();
    drain();

    auto* picker = JournalPickerTableViewControllerV3::of(timeline->presentedViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->transferMode());
    EXPECT_EQ(picker->transferEntryReference, entry);
    // The timeline holds the entry only until the picker has it; a reference left here would
    // outlast the transfer.
    EXPECT_EQ(timeline->transferObject(), nullptr) << "handed over";
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    ASSERT_TRUE(picker->transferCompletionCallback);
    // Once the picker is done the journal is read again.
    picker->transferCompletionCallback();
    EXPECT_TRUE(ds.isLoadingData());
    // Loading and querying are separate stages, so both have to be over before the number of
    // entries is final.
    EXPECT_TRUE(waitFor([&] { return !ds.isLoadingData() && !ds.isQueryingData() && ds.entries().size() == 2; }));
    timeline->dismiss(false);
    drain();
}

TEST_F(TimelineScreenTest, StatusShowsLoadingThenReadyAndTheBarFades) {
    makeJournal(days(30));
    show();
    QStringList seen;
    bool barShown = false;
    // Slow enough for several progress reports however many loading threads share the entries.
    const unsigned long perEntryMs = 10ul * unsigned(EntryV3::bulkLoadConcurrency());
    VCEntryDataSource::setQueryEntryHook([perEntryMs](const EntryV3::Ptr&) { QThread::msleep(perEntryMs); });
    bool completed = false;
    ds.loadEntries(true, [&] { completed = true; });
    // The condition also does the recording: each time it is polled it notes a changed label text
    // and whether the bar was at full opacity. It must not end before the label is back at
    // "Ready", or the list of texts would be cut short.
    ASSERT_TRUE(waitFor([&] {
        const QString text = timeline->bottomStatusLabel()->text();
        if (seen.isEmpty() || seen.last() != text) seen << text;
        barShown = barShown || timeline->bottomProgressOpacity() == 1.0;
        return completed && !ds.isQueryingData() && text == "Ready";
    }));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const QString& t) { return t.startsWith("Loading "); }))
        << seen.join(" | ").toStdString();
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(waitFor([&] { return timeline->bottomProgressOpacity() == 0.0; }));
}

// A progress report is painted with the next frame: painting the bar at once,
// through its fade, held the window up for a millisecond or more per report.
TEST_F(TimelineScreenTest, AProgressReportPaintsItsBarWithTheNextFrame) {
    makeJournal(days(2));
    load();
    show();
    QProgressBar* bar = timeline->bottomProgressView();
    ASSERT_NE(bar, nullptr);
    // Notes the bar's value at each paint event. The filter returns false so that the bar still
    // gets the event and paints as usual.
    struct PaintLog : QObject {
        QProgressBar* bar = nullptr;
        QList<int> paintedValues;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == bar && event->type() == QEvent::Paint) paintedValues.append(bar->value());
            return false;
        }
    } log;
    log.bar = bar;
    bar->installEventFilter(&log);
    for (const qint64 done : {3, 7}) {
        SCOPED_TRACE(done);
        log.paintedValues.clear();
        timeline->listModel()->entryDataSourceStatusDidChange(ds, VCEntryDataSourceStatus::loading(done, 10));
        // The bar's value is the share of its range, in whole steps: on a range from 0 to 10000, 3
        // of 10 is 3000 and 7 of 10 is 7000.
        const int expected = bar->minimum() + int((bar->maximum() - bar->minimum()) * done / 10);
        EXPECT_EQ(bar->value(), expected);
        // The value is already set at this point but must not be on screen yet: the report may ask
        // for an update, not for an immediate repaint. The wait below then lets the frame come.
        EXPECT_TRUE(log.paintedValues.isEmpty()) << "painted during the report";
        EXPECT_TRUE(waitFor([&] { return log.paintedValues.contains(expected); }));
    }
    EXPECT_EQ(timeline->bottomStatusLabel()->text(), "Loading 7 of 10...");
    bar->removeEventFilter(&log);
}

// The loading bar as the user sees it: nothing once its fade has ended, the
// highlight again as soon as a new load reports progress; a busy bar sweeps
// only while it can be seen, so an idle window keeps no timer running.
TEST_F(TimelineScreenTest, TheFadedBarShowsNothingUntilTheNextLoadShowsItAgain) {
    makeJournal(days(2));
    load();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        SCOPED_TRACE(style == UserInterfaceStyle::Dark ? "dark" : "light");
        show({420, 600});
        window->setOverrideUserInterfaceStyle(style);
        drain();
        ProgressView* bar = timeline->bottomProgressView();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->graphicsEffect(), nullptr) << "a fade through an effect renders the bar anew every frame";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::ProgressBar);
        // Takes the picture from the window and not from the bar, so anything that hides the bar
        // counts as it does for the user. A pixel counts when its three colour differences add up
        // to less than 24: 5, 6 and 7 make 18 and count, 8, 8 and 8 make 24 and don't.
        const auto barPixels = [&] {
            const QRect area(bar->mapTo(window.get(), QPoint()), bar->size());
            const QImage image = window->grab(area).toImage();
            const QColor highlight = bar->palette().color(QPalette::Highlight);
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                            std::abs(c.blue() - highlight.blue()) < 24)
                        ++count;
                }
            return count;
        };
        // The load before show() may have left the bar on its way out, so the first count of
        // pixels waits until the fade is over.
        ASSERT_TRUE(waitFor([&] { return timeline->bottomProgressOpacity() == 0.0; }));
        EXPECT_EQ(barPixels(), 0);

        struct Step {
            VCEntryDataSourceStatus status;
            qreal opacity;
            bool barSeen;
        };
        // The steps build on one another, as the same bar goes through them in turn: shown, faded,
        // shown again, then busy straight after a load with no fade in between, and faded once
        // more.
        const Step steps[] = {
            {VCEntryDataSourceStatus::loading(5, 10), 1.0, true},
            {VCEntryDataSourceStatus::ready(), 0.0, false},
            {VCEntryDataSourceStatus::loading(1, 10), 1.0, true},
            {VCEntryDataSourceStatus::busy(), 1.0, true},
            {VCEntryDataSourceStatus::ready(), 0.0, false},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.status.description().toStdString());
            timeline->listModel()->entryDataSourceStatusDidChange(ds, step.status);
            ASSERT_TRUE(waitFor([&] { return timeline->bottomProgressOpacity() == step.opacity; }));
            drain();
            if (step.barSeen) {
                EXPECT_GT(barPixels(), 0);
            } else {
                EXPECT_EQ(barPixels(), 0);
            }
            // Only the first step, 5 of 10, is saved as a picture, once for each style.
            if (step.status.kind == VCEntryDataSourceStatus::Case::loading && step.status.count == 5) {
                EXPECT_TRUE(window->grab().save(dir + (style == UserInterfaceStyle::Dark ? "/timeline-loading-dark.png"
                                                                                         : "/timeline-loading-light.png")));
            }
        }

        // A load starting while the bar fades shows it whole again, for good.
        timeline->listModel()->entryDataSourceStatusDidChange(ds, VCEntryDataSourceStatus::loading(9, 10));
        timeline->listModel()->entryDataSourceStatusDidChange(ds, VCEntryDataSourceStatus::ready());
        // No events run between these reports, so the fade has started but not moved on. The next
        // loading report therefore arrives in the middle of it.
        EXPECT_TRUE(bar->isFading());
        timeline->listModel()->entryDataSourceStatusDidChange(ds, VCEntryDataSourceStatus::loading(2, 10));
        EXPECT_FALSE(bar->isFading());
        // Full opacity has to be back at once, without waiting. If the old fade were still running
        // it would take the bar away again during the new load.
        EXPECT_EQ(timeline->bottomProgressOpacity(), 1.0);
        timeline->listModel()->entryDataSourceStatusDidChange(ds, VCEntryDataSourceStatus::ready());
        ASSERT_TRUE(waitFor([&] { return timeline->bottomProgressOpacity() == 0.0; }));
        EXPECT_FALSE(bar->isFading());

        // Busy while a refresh waits: the sweep runs only while the bar shows.
        const auto sweeping = [&] {
            // Recognises the sweep by an active QTimer among the bar's children. A sweep driven in
            // some other way would not be seen here.
            for (const QTimer* timer : bar->findChildren<QTimer*>())
                if (timer->isActive()) return true;
            return false;
        };
        // A range from 0 to 0 is Qt's form for a busy bar with no known end. The bar is invisible
        // at this point, so setting it must not start the sweep; showing the bar below does.
        bar->setRange(0, 0);
        drain();
        EXPECT_FALSE(sweeping()) << "an invisible bar keeps a timer running";
        bar->setOpacity(1);
        EXPECT_TRUE(waitFor([&] { return sweeping() && barPixels() > 0; }));
        bar->setOpacity(0);
        drain();
        EXPECT_FALSE(sweeping());
        EXPECT_EQ(barPixels(), 0);
        // Gives the bar a normal range again, so it is no longer busy when the window is taken
        // down.
        bar->setRange(0, 10000);
        window.reset();
        drain();
    }
}

TEST_F(TimelineScreenTest, ScrollingManyRowsMakesNoWidgets) {
    makeJournal(days(2000));
    load();
    show();
    ASSERT_EQ(timeline->listModel()->rowCount(), 2000);
    // Counted once the first rows are on screen. Rows are painted by the delegate, so the number
    // of child widgets must be the same after 40 pages of scrolling; a widget made per row would
    // add to it.
    const int before = timeline->tableView()->viewport()->findChildren<QWidget*>().size();
    for (int step = 0; step < 40; ++step) {
        timeline->tableView()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        drain(1);
    }
    EXPECT_GT(timeline->tableView()->verticalScrollBar()->value(), 0);
    // A page step on the scroll bar counts as scrolling by the user. JumpsScrollWithoutSelecting
    // checks the opposite for a jump made by the program.
    EXPECT_TRUE(timeline->userScrolledTimelineSinceLoad());
    EXPECT_EQ(timeline->tableView()->viewport()->findChildren<QWidget*>().size(), before);
}

TEST_F(TimelineScreenTest, Screenshots) {
    makeJournal({{2026, 3, 1, 9, 30}, {2026, 3, 5, 12, 0}, {2026, 3, 9, 18, 15}},
                {"A walk along the river before breakfast; the fog lifted by nine.",
                 "Lunch with Marta. We talked about the summer and her new flat.",
                 "Finished the book. The last chapter was better than I feared."});
    load();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        show({420, 600});
        window->setOverrideUserInterfaceStyle(style);
        // Index 1 of three is also row 1, so the middle entry is shown as open while the keyboard
        // highlight goes to row 0 below. The picture thus holds both marks on different rows.
        ds.selectEntry(1);
        drain();
        timeline->tableView()->setFocus();
        timeline->tableView()->setCurrentIndex(timeline->listModel()->index(0));
        drain();
        const QString file = dir + (style == UserInterfaceStyle::Dark ? "/timeline-list-dark.png" : "/timeline-list-light.png");
        EXPECT_TRUE(window->grab().save(file));
        ds.selectEntry(std::nullopt);
        drain();
        window.reset();
        drain();
    }
}

TEST_F(TimelineScreenTest, JumpsScrollWithoutSelecting) {
    makeJournal(days(60));
    load();
    show({420, 700});
    // Oldest, latest first: the last row.
    EXPECT_EQ(timeline->jumpToOldestEntry(), 59);
    drain();
    // The row only has to be partly in view, and the list may take a moment to get there, so this
    // is polled.
    EXPECT_TRUE(waitFor([&] {
        return timeline->tableView()->viewport()->rect().intersects(rowRect(59));
    }));
    EXPECT_EQ(ds.selectedIndex(), std::nullopt);
    EXPECT_FALSE(timeline->userScrolledTimelineSinceLoad());
    EXPECT_EQ(timeline->jumpToLatestEntry(), 0);

    // A search: no jump, nothing moves.
    ds.setFilterQuery(QStringLiteral("entry"));
    drain();
    const int scrolled = timeline->tableView()->verticalScrollBar()->value();
    EXPECT_EQ(timeline->jumpToOldestEntry(), std::nullopt);
    // Even a date far from all entries gives no result while a search is on. The scroll value is
    // compared with the one taken after the filter was set, as the filter itself may move the
    // list.
    EXPECT_EQ(timeline->jumpToClosestEntry(Date(0), TimelineViewControllerV3::ScrollPosition::top, false, false, false),
              std::nullopt);
    EXPECT_EQ(timeline->tableView()->verticalScrollBar()->value(), scrolled);
    ds.setFilterQuery(std::nullopt);
    drain();

    // The list lags behind the journal: the pair comes back, nothing scrolls.
    SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, false);
    // Puts the rows in the new order, oldest first, so that an entry created now belongs at the
    // end. Latest first it would become row 0, which the list has, and the case would not arise.
    timeline->listModel()->resetFromLiveList();
    const EntryV3::Ptr created = ds.createEntry();  // now: index 60, row 60 of 60 rows
    ASSERT_NE(created, nullptr);
    // There is deliberately no drain after createEntry: it would let the list catch up. The rows
    // in the list are still 0 to 59, so row 60 can be reported but not scrolled to.
    const auto pair = timeline->jumpToClosestEntry(Date(TimelineViewControllerV3::now()),
                                                   TimelineViewControllerV3::ScrollPosition::bottom, false, false, false);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, created);
    EXPECT_EQ(pair->second, 60);
    SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, true);
}

// Animation time that moves only when told to, so a slide is caught under way
// however busy the machine is.
class SlideTestClock : public QAnimationDriver {
public:
    // From here on Qt takes the time for this thread's animations from this driver, until the
    // destructor gives it back. The clock must therefore exist before a slide starts and must be
    // stepped for the slide to move.
    SlideTestClock() { install(); }
    ~SlideTestClock() override { uninstall(); }
    qint64 elapsed() const override { return m_ms; }
    // Counted from each start, as the system's driver counts.
    void start() override {
        m_ms = 0;
        QAnimationDriver::start();
    }
    // The time is added first, as advance() makes the running animations read elapsed() right
    // away.
    void step(int ms) {
        m_ms += ms;
        advance();
    }

private:
    qint64 m_ms = 0;
};

// A jump to where the list is already sliding lets the slide go on: stopping
// and starting it again would slow the list down and speed it up once more.
TEST_F(TimelineScreenTest, AJumpLeavesASlideBoundForTheSamePlaceRunning) {
    makeJournal(days(60));
    load();
    show({420, 700});
    SlideTestClock clock;
    const int slideMs = TimelineViewControllerV3::kSlideMs;
    QScrollBar* bar = timeline->tableView()->verticalScrollBar();
    // Where a jump to the top position ends: the top of the row, or the end of the list if that
    // comes first. With rows 60 high and a viewport of 600, the 60 rows allow at most 3000; row 45
    // stops at 2700, row 55 at 3000 and not 3300.
    const auto target = [&](int row) {
        return std::min(row * rowRect(0).height(), bar->maximum());
    };
    // Uses the entry's own date, so the closest entry is that entry and the row given back must be
    // the one asked for. The date is what jumpToClosestEntry takes; it knows nothing of rows.
    const auto jump = [&](int row) {
        const EntryV3::Ptr entry = timeline->listModel()->entryAt(row);
        const auto jumped = timeline->jumpToClosestEntry(*entry->_date(), TimelineViewControllerV3::ScrollPosition::top,
                                                         false, false, true);
        ASSERT_TRUE(jumped);
        EXPECT_EQ(jumped->second, row);
    };
    const struct {
        const char* what;
        bool reduceMotion;
        bool screenReader;
        bool afterTheEnd;
        int secondRow;
        bool sameSlide;
    } cases[] = {
        {"the same place while sliding", false, false, false, 30, true},
        {"another place while sliding", false, false, false, 45, false},
        {"the same place after the slide", false, false, true, 30, false},
        {"another place after the slide", false, false, true, 45, false},
        {"reduced motion", true, false, false, 45, false},
        {"a screen reader", false, true, false, 45, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Accessibility::setReduceMotionOverride(c.reduceMotion);
        Accessibility::setScreenReaderRunningOverride(c.screenReader);
        // Each case starts from the top, so the slide always goes down and the positions can be
        // compared with target().
        bar->setValue(0);
        drain();
        const bool slides = !c.reduceMotion && !c.screenReader;
        jump(30);
        drain();
        // A QPointer, because the slide may be deleted once it ends or is replaced, and the
        // address is compared after that.
        QPointer<QAbstractAnimation> first = timeline->slide();
        ASSERT_EQ(first != nullptr, slides);
        bool firstRanToItsEnd = false;
        if (!slides) {
            EXPECT_EQ(bar->value(), target(30));
        } else {
            // Qt sends finished() when an animation reaches its end, not when it is stopped on the
            // way. The flag thus tells a slide that ran through from one that was cut off by the
            // second jump.
            QObject::connect(first.data(), &QAbstractAnimation::finished, [&] { firstRanToItsEnd = true; });
            // Either 20 ms past the end, so the slide is surely over, or a fifth of the way, where
            // the list must have left 0 but not yet be at row 30.
            clock.step(c.afterTheEnd ? slideMs + 20 : slideMs / 5);
            drain();
            if (c.afterTheEnd) {
                ASSERT_EQ(timeline->slide(), nullptr);
                EXPECT_EQ(bar->value(), target(30));
            } else {
                ASSERT_EQ(timeline->slide(), first);
                ASSERT_GT(bar->value(), 0) << "the slide never moved";
                ASSERT_LT(bar->value(), target(30));
            }
        }
        const int before = bar->value();
        jump(c.secondRow);
        drain();
        if (!slides) {
            EXPECT_EQ(timeline->slide(), nullptr);
            EXPECT_EQ(bar->value(), target(c.secondRow));
            continue;
        }
        // The list already stands at row 30, so the jump has nothing to do and must not start a
        // slide that goes nowhere.
        if (c.afterTheEnd && c.secondRow == 30) {
            EXPECT_EQ(timeline->slide(), nullptr) << "already there";
            EXPECT_EQ(bar->value(), before);
            continue;
        }
        ASSERT_NE(timeline->slide(), nullptr);
        if (c.sameSlide) { EXPECT_EQ(timeline->slide(), first); }
        // Never back towards the start of the list.
        for (int ms = 0; ms <= slideMs + 20; ms += 20) {
            const int was = bar->value();
            clock.step(20);
            drain();
            // Checked only when the slide goes on. Each step of 20 ms must leave the list where it
            // was or further down.
            if (c.sameSlide) { EXPECT_GE(bar->value(), was); }
        }
        ASSERT_EQ(timeline->slide(), nullptr);
        EXPECT_EQ(bar->value(), target(c.secondRow));
        // The first slide ends by itself in two ways: it was kept by the second jump, or the
        // second jump came after its end. For "another place while sliding" both are false, so it
        // has to have been cut off.
        EXPECT_EQ(firstRanToItsEnd, c.sameSlide || c.afterTheEnd);
    }
    // The overrides hold for the whole process, so they are taken back for the tests that follow.
    Accessibility::setReduceMotionOverride(std::nullopt);
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

// Mid-slide and at its end the scroll bar on screen, repainted only when its
// handle moved, is what a fresh paint of it shows.
TEST_F(TimelineScreenTest, ASlideShowsTheScrollBarAsAFreshPaintDoes) {
    QStringList texts;
    for (int i = 0; i < 40; ++i)
        texts << QStringLiteral("Day %1. A walk along the river before breakfast; the fog lifted by nine, "
                                "and the ferry was late again.")
                     .arg(i + 1);
    makeJournal(days(40), texts);
    load();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    Accessibility::setReduceMotionOverride(false);
    Accessibility::setScreenReaderRunningOverride(false);
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        const char* styleName = style == UserInterfaceStyle::Dark ? "dark" : "light";
        SCOPED_TRACE(styleName);
        show({360, 640});
        window->setOverrideUserInterfaceStyle(style);
        drain();
        // Made after the window is up and dropped at the end of the pass, so each style gets a
        // clock of its own that covers just the slide.
        SlideTestClock clock;
        TimelineListView* list = timeline->tableView();
        // What the window shows of a widget.
        const auto shown = [&](QWidget* widget) {
            const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
            return widget->screen()
                ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // Has the widget paint itself anew, while shown() above reads what is already on the
        // screen. Both are turned into the same format, so that only a difference in the pixels
        // makes them unequal.
        const auto fresh = [](QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QScrollBar* bar = list->verticalScrollBar();
        const EntryV3::Ptr entry = timeline->listModel()->entryAt(7);
        ASSERT_TRUE(timeline->jumpToClosestEntry(*entry->_date(), TimelineViewControllerV3::ScrollPosition::top, false,
                                                 false, true));
        drain();
        ASSERT_NE(timeline->slide(), nullptr);
        // Steps of 16 ms, about one frame at 60 Hz, up to the middle. Going there in one step
        // would skip the partial repaints in between, which are what can leave the bar out of
        // date.
        for (int ms = 0; ms < TimelineViewControllerV3::kSlideMs / 2; ms += 16) {
            clock.step(16);
            drain();
        }
        ASSERT_NE(timeline->slide(), nullptr);
        EXPECT_EQ(shown(bar), fresh(bar)) << "mid-slide";
        EXPECT_TRUE(shown(list).save(dir + QStringLiteral("/timeline-slide-middle-%1.png").arg(styleName)));
        // The limit of twice the slide's length ends the loop if the slide never stops; the
        // assertion after it then reports that.
        for (int ms = 0; timeline->slide() && ms < 2 * TimelineViewControllerV3::kSlideMs; ms += 16) {
            clock.step(16);
            drain();
        }
        ASSERT_EQ(timeline->slide(), nullptr);
        EXPECT_EQ(shown(bar), fresh(bar)) << "at the end";
        EXPECT_TRUE(shown(list).save(dir + QStringLiteral("/timeline-slide-end-%1.png").arg(styleName)));
        window.reset();
        drain();
    }
    Accessibility::setReduceMotionOverride(std::nullopt);
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

// Rows coming in at the edge while the list slides in large steps are drawn
// as a fresh paint draws them, their calendar icons included, at every frame,
// with and without the rows' kept pictures.
TEST_F(TimelineScreenTest, ASlideInLargeStepsShowsWhatAFreshPaintShows) {
    QStringList texts;
    for (int i = 0; i < 90; ++i) texts << QStringLiteral("Day %1. The ferry was late again.").arg(i + 1);
    makeJournal(days(90), texts);
    load();
    Accessibility::setReduceMotionOverride(false);
    Accessibility::setScreenReaderRunningOverride(false);
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto shown = [](QWidget* widget) {
        const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
        return widget->screen()
            ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [](QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // The frames of 40 ms move the list further at once than those of 16 ms, so more of a row
    // comes in at the edge. The last case goes to row 3 from row 40 and covers the way up.
    const struct {
        bool keepsPictures;
        int frameMs;
        int toRow;
    } cases[] = {{true, 16, 60}, {true, 40, 60}, {false, 40, 60}, {true, 40, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.keepsPictures ? "kept pictures, " : "no pictures, ") << c.frameMs
                                        << " ms frames, to row " << c.toRow);
        // A setting of the delegate class and not of one list, so it is set before the window is
        // made and put back to true after the last case.
        EntryRowDelegate::setKeepsPaintedRows(c.keepsPictures);
        show({360, 640});
        SlideTestClock clock;
        QWidget* viewport = timeline->tableView()->viewport();
        // From far down, so the slide goes up too.
        if (c.toRow < 10) timeline->tableView()->scrollTo(timeline->listModel()->index(40), QAbstractItemView::PositionAtTop);
        drain();
        if (!(shown(viewport) == fresh(viewport))) {
            shown(viewport).save(dir + QStringLiteral("/rest-shown.png"));
            fresh(viewport).save(dir + QStringLiteral("/rest-fresh.png"));
        }
        // The comparison has to hold at rest first. If it did not, a difference during the slide
        // would say nothing about the slide.
        ASSERT_TRUE(shown(viewport) == fresh(viewport)) << "at rest before the slide";
        const EntryV3::Ptr entry = timeline->listModel()->entryAt(c.toRow);
        ASSERT_TRUE(timeline->jumpToClosestEntry(*entry->_date(), TimelineViewControllerV3::ScrollPosition::top, false,
                                                 false, true));
        drain();
        ASSERT_NE(timeline->slide(), nullptr);
        int frame = 0;
        bool same = true;
        // Stops at the first frame that differs, so the two saved pictures show that frame and are
        // not written over by later ones. The limit of 60 frames gives 960 ms at 16 ms and 2400 ms
        // at 40 ms; a slide still running then fails the check below.
        while (timeline->slide() && frame < 60 && same) {
            clock.step(c.frameMs);
            drain();
            ++frame;
            const QImage onScreen = shown(viewport);
            const QImage painted = fresh(viewport);
            same = onScreen == painted;
            if (!same) {
                onScreen.save(dir + QStringLiteral("/timeline-slide-smear-shown.png"));
                painted.save(dir + QStringLiteral("/timeline-slide-smear-fresh.png"));
            }
            EXPECT_TRUE(same) << "frame " << frame;
        }
        EXPECT_EQ(timeline->slide(), nullptr);
        if (c.frameMs == 40 && c.keepsPictures && c.toRow == 60)
            for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
                window->setOverrideUserInterfaceStyle(style);
                drain();
                shown(viewport).save(dir + QStringLiteral("/timeline-after-large-slide-%1.png")
                                               .arg(style == UserInterfaceStyle::Dark ? "dark" : "light"));
            }
        window.reset();
        drain();
    }
    EntryRowDelegate::setKeepsPaintedRows(true);
    Accessibility::setReduceMotionOverride(std::nullopt);
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

// A wheel turn or a key during a slide takes the list over: the slide stops
// where it was and never pulls the list on afterwards.
TEST_F(TimelineScreenTest, AWheelTurnOrAKeyStopsARunningSlide) {
    makeJournal(days(120));
    load();
    show({420, 700});
    Accessibility::setReduceMotionOverride(false);
    Accessibility::setScreenReaderRunningOverride(false);
    SlideTestClock clock;
    TimelineListView* list = timeline->tableView();
    QScrollBar* bar = list->verticalScrollBar();
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"wheel down",
         [&] {
             const QPointF at = list->viewport()->rect().center();
             // An angle of -120 is one notch of a common mouse wheel towards the user, which
             // scrolls down. The event is sent and not posted, so it has been handled when the
             // call returns.
             QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(list->viewport(), &wheel);
         }},
        {"Down", [&] { QTest::keyClick(list, Qt::Key_Down); }},
        {"Page Up", [&] { QTest::keyClick(list, Qt::Key_PageUp); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(0);
        // Gives the keys a known start near the top: Down moves the highlight from row 2 to row 3,
        // far from row 100 where the slide is heading.
        list->setCurrentIndex(timeline->listModel()->index(2));
        drain();
        const EntryV3::Ptr entry = timeline->listModel()->entryAt(100);
        ASSERT_TRUE(timeline->jumpToClosestEntry(*entry->_date(), TimelineViewControllerV3::ScrollPosition::top, false,
                                                 false, true));
        clock.step(40);
        drain();
        ASSERT_NE(timeline->slide(), nullptr);
        c.act();
        drain();
        EXPECT_EQ(timeline->slide(), nullptr) << "the slide went on";
        // Taken after the wheel or key has had its own effect, which may move the list too. What
        // must not change it from here on is the slide.
        const int left = bar->value();
        for (int ms = 0; ms < 2 * TimelineViewControllerV3::kSlideMs; ms += 20) {
            clock.step(20);
            drain();
        }
        EXPECT_EQ(bar->value(), left);
        // Being still would also be true of a list that had arrived, so this makes sure it stopped
        // short of row 100.
        EXPECT_LT(left, list->scrollValueFor(timeline->listModel()->index(100), QAbstractItemView::PositionAtTop));
    }
    Accessibility::setReduceMotionOverride(std::nullopt);
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

// Another text size gives every row another height: the entry on top stays on top.
TEST_F(TimelineScreenTest, ANewTextSizeKeepsTheTopEntryOnTop) {
    makeJournal(days(200));
    load();
    show();
    TimelineListView* list = timeline->tableView();
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() * 3 / 4 + 7);
    drain();
    const auto topEntry = [&] { return timeline->listModel()->entryAt(list->indexAt(QPoint(1, 1)).row()); };
    const EntryV3::Ptr before = topEntry();
    ASSERT_NE(before, nullptr);
    for (const double size : {30.0, 12.0, 17.0}) {
        SCOPED_TRACE(size);
        SettingsV3::set(SettingsV3::Key::textSizePreview, size);
        ds.notifyUiDelegates(
            [&](VCEntryDataSourceUiDelegate& observer) { observer.entryDataSourceReloadEntries(ds, std::nullopt); });
        drain();
        list->viewport()->repaint();
        drain();
        ASSERT_EQ(rowRect(0).height(), EntryRowDelegate::rowHeight(float(size)));
        // Only the entry is compared, not its offset in pixels as in AResetKeepsTheTopEntryOnTop,
        // since a row of another height can't be cut at the same place.
        EXPECT_EQ(topEntry(), before);
    }
    SettingsV3::reset(SettingsV3::Key::textSizePreview);
}

TEST_F(TimelineScreenTest, HeaderModeFromTheSettingAndTheRoomLeft) {
    makeJournal(days(3));
    load();
    using Mode = TimelineViewControllerV3::TimelineHeaderMode;
    // Window heights: 700 leaves the header and list over 400 high; 490 leaves
    // them under 400 in a window of regular height; 430 is a window too low
    // for any calendar (compact height), whatever the setting.
    const struct {
        int setting;
        // The whole window's height. The bars take their share of it, which is why 490 leaves less
        // than 400 for header and list together: too little for the month calendar of 300, so
        // setting 1 falls back to the week calendar of 60.
        int windowHeight;
        bool search;
        Mode mode;
        int slot;
        // Follows the setting and not the room: the button is off for 0 and for the unknown 7, but
        // stays on at a height of 430, where no header fits.
        bool toggle;
    } cases[] = {
        {0, 700, false, Mode::none, 0, false},          {1, 700, false, Mode::monthCalendar, 300, true},
        {1, 490, false, Mode::weekCalendar, 60, true},  {1, 700, true, Mode::weekCalendar, 60, true},
        {1, 430, false, Mode::none, 0, true},           {2, 700, false, Mode::weekCalendar, 60, true},
        {2, 490, true, Mode::weekCalendar, 60, true},   {3, 700, false, Mode::monthYearLabel, 0, true},
        {3, 430, true, Mode::none, 0, true},            {7, 700, false, Mode::none, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.windowHeight << (c.search ? " search" : ""));
        // Set before show(), so that the new timeline starts with it; for the same reason each
        // case gets a window of its own.
        SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, c.setting);
        ds.setFilterQuery(c.search ? std::optional<QString>(QStringLiteral("entry")) : std::nullopt);
        drain();
        show({420, c.windowHeight});
        drain();
        if (c.windowHeight == 490) {
            EXPECT_LT(timeline->tableHeaderViewContainer()->height() + timeline->tableView()->height(), 400);
        }
        EXPECT_EQ(timeline->traitCollection().verticalSizeClass == UserInterfaceSizeClass::Compact,
                  c.windowHeight < 480);
        EXPECT_EQ(timeline->headerMode(), c.mode);
        EXPECT_EQ(timeline->calendarSlot()->height(), c.slot);
        EXPECT_EQ(timeline->timelineViewBarButtonItem()->isEnabled(), c.toggle);
        window.reset();
        drain();
    }
    ds.setFilterQuery(std::nullopt);
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 0);
}

TEST_F(TimelineScreenTest, CyclingFromTitleOnlyClosesTheCalendar) {
    makeJournal(days(3));
    load();
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 3);
    show();
    finishHeaderFade();
    // Drops what was announced while the screen opened, so that the first post below belongs to
    // the closing.
    Accessibility::clearPosts();
    timeline->timelineViewBarButtonItem()->trigger();
    drain();
    EXPECT_EQ(timeline->headerMode(), TimelineViewControllerV3::TimelineHeaderMode::none);
    finishHeaderFade();
    // Checked after the fade was run to its end, as the header stays visible while it fades out.
    EXPECT_FALSE(timeline->tableHeaderViewContainer()->isVisible());
    const auto posts = Accessibility::posts();
    ASSERT_FALSE(posts.isEmpty());
    EXPECT_EQ(posts.first().text, "Calendar view closed.");
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 0);
}

// The fades are stepped by hand: the pause of 50 ms, then 300 ms of fading.
TEST_F(TimelineScreenTest, HeaderTitleAndCalendarFadeWithTheMode) {
    using Mode = TimelineViewControllerV3::TimelineHeaderMode;
    makeJournal(days(3));
    load();
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    show();
    // Loaded with a calendar: both faded in.
    finishHeaderFade();
    EXPECT_EQ(timeline->headerLabelOpacity(), 1.0);
    EXPECT_EQ(timeline->calendarOpacity(), 1.0);

    // In the order the button goes through them, starting from the month calendar. Between two
    // modes with a title the opacity stays at 1; only going to none or coming from it passes
    // through 0.5.
    const struct {
        Mode mode;
        qreal halfway;      // opacity 150 ms into the fade
        qreal end;
        bool headerShown;   // once the fade has ended
    } steps[] = {
        {Mode::weekCalendar, 1.0, 1.0, true},
        {Mode::monthYearLabel, 1.0, 1.0, true},
        {Mode::none, 0.5, 0.0, false},
        {Mode::monthCalendar, 0.5, 1.0, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(int(step.mode));
        // No events in between: the fade moves only as stepped.
        timeline->timelineViewBarButtonItem()->trigger();
        ASSERT_EQ(timeline->headerMode(), step.mode);
        QAbstractAnimation* fade = timeline->headerFade();
        ASSERT_NE(fade, nullptr);
        const qreal before = timeline->headerLabelOpacity();
        // 40 ms is still within the pause of 50. The 200 ms below are 50 of pause and 150 of
        // fading, half of the 300, so the title going out or coming in stands at 0.5.
        fade->setCurrentTime(40);
        EXPECT_EQ(timeline->headerLabelOpacity(), before) << "still in the pause";
        fade->setCurrentTime(200);
        EXPECT_NEAR(timeline->headerLabelOpacity(), step.halfway, 0.01);
        EXPECT_TRUE(timeline->tableHeaderViewContainer()->isVisible()) << "the header stays while it fades";
        finishHeaderFade();
        EXPECT_EQ(timeline->headerLabelOpacity(), step.end);
        EXPECT_EQ(timeline->tableHeaderViewContainer()->isVisible(), step.headerShown);
    }

    // A fade cut short by the next mode ends as if it had run: closing and at
    // once opening again leaves the header shown.
    timeline->setHeaderMode(Mode::none);
    timeline->headerFade()->setCurrentTime(200);
    // The first fade is at 0.5 when this cuts it short. Its ending would hide the header, so the
    // new mode has to have the last word on whether the container is visible.
    timeline->setHeaderMode(Mode::weekCalendar);
    EXPECT_TRUE(timeline->tableHeaderViewContainer()->isVisible());
    EXPECT_NEAR(timeline->headerLabelOpacity(), 0.5, 0.01) << "the new fade starts where the last one stopped";
    finishHeaderFade();
    EXPECT_EQ(timeline->headerLabelOpacity(), 1.0);
    EXPECT_TRUE(timeline->tableHeaderViewContainer()->isVisible());
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 0);
}

TEST_F(TimelineScreenTest, LowWindowClosesTheHeaderAndThemeChangeRedrawsTheRows) {
    using Mode = TimelineViewControllerV3::TimelineHeaderMode;
    makeJournal(days(4));
    load();
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    show({420, 700});
    ASSERT_EQ(timeline->headerMode(), Mode::monthCalendar);

    // Light to dark: every row is drawn again; the header keeps its mode.
    QSignalSpy redrawn(timeline->listModel(), &QAbstractItemModel::dataChanged);
    window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    drain();
    // One signal from the first to the last row is looked for, so a change of single rows would
    // not pass.
    const bool allRows = std::any_of(redrawn.begin(), redrawn.end(), [&](const QList<QVariant>& args) {
        return args.at(0).toModelIndex().row() == 0 &&
               args.at(1).toModelIndex().row() == timeline->listModel()->rowCount() - 1;
    });
    EXPECT_TRUE(allRows);
    EXPECT_EQ(timeline->headerMode(), Mode::monthCalendar);

    // Made too low: no header; asked for again there, the week calendar; the
    // window made tall again keeps what was asked for.
    window->resize(420, 430);
    drain();
    EXPECT_EQ(timeline->headerMode(), Mode::none);
    EXPECT_TRUE(timeline->timelineViewBarButtonItem()->isEnabled());
    // With room for it the step after none is the month calendar, as in the test above; in a
    // window this low the button goes to the week calendar instead.
    timeline->timelineViewBarButtonItem()->trigger();
    drain();
    EXPECT_EQ(timeline->headerMode(), Mode::weekCalendar);
    window->resize(420, 700);
    drain();
    EXPECT_EQ(timeline->headerMode(), Mode::weekCalendar);
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 0);
}

TEST_F(TimelineScreenTest, TabGoesThroughTheBarTheHeaderThenTheList) {
    makeJournal(days(3));
    load();
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    show();
    EXPECT_TRUE(timeline->tableView()->hasFocus()) << "the list has the keys at first";
    QStringList order;
    QWidget* at = barButton(timeline->settingsBarButtonItem());
    ASSERT_NE(at, nullptr);
    at->setFocus(Qt::TabFocusReason);
    // With the lock button there are 11 stops before the list, so 12 steps are enough, and a focus
    // order that never reaches the list still ends the loop.
    for (int step = 0; step < 12 && at != timeline->tableView(); ++step) {
        order << (at->accessibleName().isEmpty() ? at->objectName() : at->accessibleName());
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr);
    }
    // Lock App only while a passcode is stored (disabled items are skipped).
    QStringList expected{"Settings", "Add New Entry", "Calendar View Toggle", "More Actions", "Search Entries",
                         "Previous Calendar Page", "Next Calendar Page", "Today Calendar Page", "Jump to Date...",
                         "Calendar"};
    // Goes in at place 2, after "Settings" and "Add New Entry". The button depends on a stored
    // passcode, which this test does not set, so both orders are accepted.
    if (timeline->lockBarButtonItem()->isEnabled()) expected.insert(2, "Lock App");
    EXPECT_EQ(order, expected);
    EXPECT_EQ(at, timeline->tableView());
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 0);
}

// The menu bar owns these: a second action with one of them would make the
// key ambiguous, and then neither fires.
TEST_F(TimelineScreenTest, NothingOnTheScreenTakesTheMenuBarsKeys) {
    makeJournal(days(2));
    load();
    show();
    const QList<QKeySequence> menuBarKeys{QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_L),
                                          QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
                                          QKeySequence(Qt::CTRL | Qt::Key_Comma)};
    // Finds the actions that exist in the window now. The context menu is made on demand, so its
    // actions are added from a menu built for row 0.
    QList<QAction*> actions = window->findChildren<QAction*>();
    std::unique_ptr<QMenu> menu(timeline->makeContextMenu(0));
    actions << menu->actions();
    for (QAction* action : actions)
        for (const QKeySequence& key : action->shortcuts())
            EXPECT_FALSE(menuBarKeys.contains(key)) << action->text().toStdString() << " takes "
                                                    << key.toString().toStdString();
}

TEST_F(TimelineScreenTest, SingleJournalHasNoSwitcherAndPlainTitle) {
    // Other journals left in the root could bring the switcher into the bar, so they are removed
    // before the timeline is shown.
    const QString group = aloneInItsRoot(makeJournal(days(1)));
    load();
    show();
    EXPECT_FALSE(timeline->navigationItem()->leftBarButtonItems().contains(timeline->journalPickerBarButtonItem()));
    EXPECT_EQ(timeline->navigationItem()->title(), group);
    EXPECT_EQ(timeline->lockBarButtonItem()->toolTip(), "Lock App");
}

TEST_F(TimelineScreenTest, LongJournalTitleIsCutShortAtItsEndInANarrowWindow) {
    const QString group = QStringLiteral("Letters to my grandmother about the summer house by the sea");
    EntryV3::createGroup(group);
    const EntryV3::Ptr entry = EntryV3::newEntry(group);
    entry->setPlainText(QStringLiteral("The shutters are blue again."));
    // Saved before the load below, which reads the journal from its folder. The journal is made by
    // hand here because the test needs to choose its name.
    ASSERT_TRUE(entry->save(true, false));
    EntryV3::setCurrentDiaryGroup(group);
    SettingsV3::set(SettingsV3::Key::shouldAllowMultiJournal, true);
    load();
    show({360, 640});
    NavigationBar* bar = navigation->navigationBar();
    auto* title = bar->findChild<ElidedLabel*>(QStringLiteral("navigationTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(bar->titleText(), group);
    // The name for screen readers must be the whole title, although the label shows only part of
    // it.
    EXPECT_EQ(title->accessibleName(), group);
    const QString shown = title->shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The last character is the ellipsis, so what is left must be the beginning of the name:
    // "Letters to…" would give "Letters to". Together with the check above this rules out a cut in
    // the middle.
    EXPECT_TRUE(group.startsWith(shown.chopped(1))) << shown.toStdString();
    // In the bar's coordinates, like the edges of the two item bars below, so the three can be
    // compared: the title must fit in the gap between them.
    const QRect box(title->mapTo(bar, QPoint()), title->size());
    EXPECT_TRUE(bar->rect().contains(box));
    EXPECT_LE(QRect(bar->leftItemsBar()->mapTo(bar, QPoint()), bar->leftItemsBar()->size()).right(), box.left());
    EXPECT_GE(bar->rightItemsBar()->mapTo(bar, QPoint()).x(), box.right());

    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        window->setOverrideUserInterfaceStyle(style);
        drain();
        EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/timeline-long-journal-360-%1.png")
                                                  .arg(style == UserInterfaceStyle::Dark ? "dark" : "light")));
    }
}

// Reads the shared test keyring's passcode item, hence the name (such tests
// never run at once).
TEST_F(TimelineScreenTest, LockAppIsDisabledWithoutAStoredPasscode) {
    // Done before show(), so the timeline comes up with no passcode stored and the result does not
    // depend on what earlier tests left behind.
    KeychainService::savePasswordHash(std::nullopt);
    makeJournal(days(1));
    load();
    show();
    EXPECT_FALSE(timeline->lockBarButtonItem()->isEnabled()) << "no passcode stored";
}

TEST_F(TimelineScreenTest, ParkedNewEntryWaitsForTheSearchToEnd) {
    // Made before the timeline is shown and kept to the end of the test. It holds the parked data,
    // and the timeline takes it from there without the test passing it on.
    AppDelegate delegate;
    makeJournal(days(2));
    load();
    const double parked = searchtest::dateAt({2026, 2, 14, 20, 0}).timeIntervalSince1970();
    // The extra key "stray" belongs to nothing the test expects; the entry still has to be made
    // from the date alone.
    delegate.setPendingNewEntryMetadata(QVariantMap{{"dateSecFrom1970", parked}, {"stray", "x"}});
    ds.setFilterQuery(QStringLiteral("entry"));
    drain();
    show();
    EXPECT_TRUE(delegate.pendingNewEntryMetadata().has_value()) << "refused while searching";
    EXPECT_EQ(ds.entries().size(), 2);

    ds.setFilterQuery(std::nullopt);
    drain();
    // Away and back again.
    navigation->pushViewController(new ViewController, false);
    drain();
    // Showing the timeline again is the moment at which the parked entry is checked for. The test
    // makes no statement about what ending the search does by itself.
    navigation->popViewController(false);
    drain();
    EXPECT_FALSE(delegate.pendingNewEntryMetadata().has_value());
    ASSERT_EQ(ds.entries().size(), 3);
    ASSERT_TRUE(waitFor([&] { return ds.selectedEntry() != nullptr; }));
    EXPECT_EQ(ds.selectedEntry()->_date()->timeIntervalSince1970(), parked);
    EXPECT_EQ(folderCount(*ds.group()), 3);
    // Reads the journal again from its folder, so the date found below is the one that was saved
    // and not the one still in memory.
    load();
    const auto dates = [&] {
        QList<double> out;
        for (const auto& e : ds.entries()) out << e->_date()->timeIntervalSince1970();
        return out;
    }();
    EXPECT_TRUE(dates.contains(parked)) << "saved with the parked date";
}

}  // namespace
