// The month and week calendar: pages worked out from their number, the range
// that bounds them, keyboard and pointer input, the cell pool and the locale.

#include "support/IcuLocaleScope.h"
#include "UiTestHelpers.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/CalendarMonthView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Drives a paged calendar grid against a recording data source and delegate, and checks pages,
// focus, selection and cell reuse against known dates. The view asks this struct for its
// configuration and cells, and reports selections and page changes back into its lists. A test
// changes config and then calls reloadData() to bring the change into effect. The lists and the
// cell counter are never cleared, so an expected count covers everything since the test began. Six
// rows make a month page of 42 cells, one row a week page of seven.
struct Calendar : CalendarMonthViewDataSource, CalendarMonthViewDelegate {
    CalendarConfiguration config;
    QList<double> selected;
    QList<double> deselected;
    QList<CalendarVisibleDates> pageChanges;
    int cellsAsked = 0;

    CalendarConfiguration configureCalendar(CalendarMonthView*) override { return config; }
    CalendarDayCell* cellForDate(CalendarMonthView* view, double, const CalendarCellState& state,
                                 const IndexPath& path) override {
        ++cellsAsked;
        CalendarDayCell* cell = view->dequeueCell(QStringLiteral("dateCell"), path);
        cell->setAccessibleName(state.text);
        return cell;
    }
    void didSelectDate(CalendarMonthView*, double date, CalendarDayCell*, const CalendarCellState&,
                       const IndexPath&) override {
        selected << date;
    }
    void didDeselectDate(CalendarMonthView*, double date, CalendarDayCell*, const CalendarCellState&) override {
        deselected << date;
    }
    void didScrollToPage(CalendarMonthView*, const CalendarVisibleDates& visible) override { pageChanges << visible; }
};

// Member order matters: the locale is set before the view is built and restored after it is gone,
// and the view is destroyed before the calendar it uses as data source and delegate.
class CalendarMonthViewTest : public ::testing::Test {
protected:
    IcuLocaleScope locale{"en_US", "Europe/Berlin"};
    Calendar calendar;
    CalendarMonthView view;

    void show(double start, double end, int rows = 6, bool strict = true) {
        // The configuration is filled in before the view gets its data source, so it cannot be
        // asked for a stale one. A test may call show() again to reconfigure the same view; what
        // the calendar has recorded so far stays.
        calendar.config = {start, end, rows, nullptr, strict};
        view.setDataSource(&calendar);
        view.setDelegate(&calendar);
        view.resize(350, rows == 6 ? 300 : 60);
        view.show();
        view.reloadData();
        pumpEvents();
    }

    // Counts hidden cells too, unlike a walk over visible ones, so pooled widgets show up in the
    // total.
    int cellWidgets() const { return int(view.findChildren<CalendarDayCell*>().size()); }
    // Needs a page with at least one in-month day, since first() on an empty list is not allowed.
    double firstInMonth() { return view.visibleDates().inMonthDates.first().date; }
    double lastInMonth() { return view.visibleDates().inMonthDates.last().date; }
    // A timeout fails the test but returns only from this helper; the caller carries on with its
    // next line.
    void waitForSlide() { ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSliding(); }, 2000)); }
};

TEST_F(CalendarMonthViewTest, TheRangeDecidesThePagesAndClampsTargets) {
    struct Case {
        const char* name;
        double start, end;
        int rows;
        int pages;
        double firstPageFirstInMonth;
        double lastPageLastInMonth;
    };
    // Month pages count the months touched: December 2025 to December 2027 is 24 + 1 = 25. Week
    // pages count the weeks touched: 4 to 8 March falls in the weeks starting on 1 and 8 March, so
    // two pages ending on 14 March. An end before the start leaves the one page of the start.
    const Case cases[] = {
        {"one month", icuDate(2026, 3, 10), icuDate(2026, 3, 20), 6, 1, icuDate(2026, 3, 1), icuDate(2026, 3, 31)},
        {"three months", icuDate(2026, 1, 31, 23, 30), icuDate(2026, 3, 1), 6, 3, icuDate(2026, 1, 1),
         icuDate(2026, 3, 31)},
        {"across a year", icuDate(2025, 12, 13, 12), icuDate(2027, 12, 13, 12), 6, 25, icuDate(2025, 12, 1),
         icuDate(2027, 12, 31)},
        {"end before start", icuDate(2026, 3, 10), icuDate(2026, 1, 1), 6, 1, icuDate(2026, 3, 1),
         icuDate(2026, 3, 31)},
        // Sunday-first weeks: 1 March 2026 is a Sunday.
        {"two weeks from a Sunday", icuDate(2026, 3, 1), icuDate(2026, 3, 14), 1, 2, icuDate(2026, 3, 1),
         icuDate(2026, 3, 14)},
        {"midweek to Sunday", icuDate(2026, 3, 4), icuDate(2026, 3, 8), 1, 2, icuDate(2026, 3, 1),
         icuDate(2026, 3, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Week cases run without strict boundaries, so all seven days count as in-month and the
        // first and last of them are the ends of the week.
        show(c.start, c.end, c.rows, c.rows == 6);
        EXPECT_EQ(view.numberOfPages(), c.pages);
        // 1950 lies before every range in the table and 2090 after every one, so the two calls
        // must stop at the first and the last page.
        view.scrollToDate(icuDate(1950, 1, 1), false, false);
        EXPECT_EQ(view.currentPage(), 0);
        EXPECT_EQ(firstInMonth(), c.firstPageFirstInMonth);
        view.scrollToDate(icuDate(2090, 1, 1), false, false);
        EXPECT_EQ(view.currentPage(), c.pages - 1);
        EXPECT_EQ(lastInMonth(), c.lastPageLastInMonth);
        // Pages lie side by side, one view width each: page 24 of the 25-page case starts at 24 ×
        // 350 = 8400.
        EXPECT_EQ(view.contentOffset().x(), (c.pages - 1) * view.width());
        EXPECT_TRUE(calendar.pageChanges.isEmpty()) << "programmatic moves were asked not to tell";
    }
}

TEST_F(CalendarMonthViewTest, MonthAndWeekPagesMarkTheirDays) {
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1));
    // The target carries a time of day, 15:00, and still has to find its month.
    view.scrollToDate(icuDate(2026, 3, 17, 15), false, false);
    CalendarVisibleDates month = view.visibleDates();
    EXPECT_EQ(month.leadingDates.size(), 0);  // 1 March is a Sunday
    // 42 cells less 0 leading and 31 March days leave 11 for April, the 1st to the 11th.
    EXPECT_EQ(month.inMonthDates.size(), 31);
    ASSERT_EQ(month.trailingDates.size(), 11);
    EXPECT_EQ(month.trailingDates.first().date, icuDate(2026, 4, 1));
    EXPECT_EQ(month.trailingDates.last().date, icuDate(2026, 4, 11));
    // The path is the page and the cell's place on it. With no leading days, 10 March is both
    // in-month entry 9 and cell 9.
    EXPECT_EQ(month.inMonthDates[9].indexPath, (IndexPath{view.currentPage(), 9}));
    // The 29 March clock change leaves every day starting at its midnight.
    EXPECT_EQ(month.inMonthDates[29].date, icuDate(2026, 3, 30));

    // A week page counts all its days as the month of its last day.
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1), 1, false);
    // 31 March 2026 is a Tuesday, so its Sunday-first week runs from 29 March to 4 April.
    view.scrollToDate(icuDate(2026, 3, 31), false, false);
    CalendarVisibleDates week = view.visibleDates();
    ASSERT_EQ(week.inMonthDates.size(), 7);
    EXPECT_TRUE(week.leadingDates.isEmpty());
    EXPECT_EQ(week.inMonthDates.first().date, icuDate(2026, 3, 29));
    EXPECT_EQ(week.inMonthDates.last().date, icuDate(2026, 4, 4));
    EXPECT_EQ(CalendarMonthView::monthTitle(week.inMonthDates.last().date), QStringLiteral("April 2026"));
    EXPECT_EQ(view.weekdaySymbols().size(), 7);

    // Strict boundaries keep the other month's days apart.
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1), 1, true);
    view.scrollToDate(icuDate(2026, 3, 31), false, false);
    week = view.visibleDates();
    // The same week, now split by month: 29 to 31 March lead and 1 to 4 April are in-month.
    EXPECT_EQ(week.leadingDates.size(), 3);
    EXPECT_EQ(week.inMonthDates.size(), 4);
}

TEST_F(CalendarMonthViewTest, PagesFollowTheLocalesFirstWeekdayAndWords) {
    struct Case {
        const char* locale;
        int firstWeekday;
        const char* title;
        const char* firstCaption;
        double firstCell;
    };
    // 1 March 2026 is a Sunday: the first column when weeks start on Sunday, the last when they
    // start on Monday. The German page therefore opens with six February days, from the 23rd.
    const Case cases[] = {
        {"en_US", 1, "March 2026", "Sun", icuDate(2026, 3, 1)},
        {"de_DE", 2, "März 2026", "Mo", icuDate(2026, 2, 23)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The view was built under the fixture's locale, so this also checks that a reload takes
        // up the new one.
        IcuLocaleScope scope(c.locale, "Europe/Berlin");
        show(icuDate(2025, 1, 1), icuDate(2027, 1, 1));
        view.scrollToDate(icuDate(2026, 3, 13), false, false);
        const CalendarVisibleDates visible = view.visibleDates();
        const double first =
            visible.leadingDates.isEmpty() ? visible.inMonthDates.first().date : visible.leadingDates.first().date;
        EXPECT_EQ(first, c.firstCell);
        EXPECT_EQ(icuWeekday(first), c.firstWeekday);
        EXPECT_EQ(CalendarMonthView::monthTitle(icuDate(2026, 3, 13)), QString::fromUtf8(c.title));
        EXPECT_TRUE(view.weekdaySymbols().first().startsWith(QString::fromUtf8(c.firstCaption)))
            << view.weekdaySymbols().join(QLatin1Char(' ')).toStdString();
        CalendarDayCell* topLeft = nullptr;
        // Looks the cell up by position: 350 / 14 = 25 is the middle of the first of seven
        // 50-pixel columns, and y = 40 has to fall in the first row of days.
        for (CalendarDayCell* cell : view.visibleCells())
            if (cell->isVisible() && cell->geometry().contains(view.width() / 14, 40)) topLeft = cell;
        ASSERT_NE(topLeft, nullptr);
        EXPECT_EQ(topLeft->cellState().row, 0);
        EXPECT_EQ(topLeft->cellState().column, 0);
    }
}

TEST_F(CalendarMonthViewTest, KeyboardMovesTheFocusedDayAndPages) {
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1));
    Accessibility::setScreenReaderRunningOverride(true);  // no slides: every key acts at once
    view.scrollToDate(icuDate(2026, 3, 1), false, false);
    view.setFocus();
    pumpEvents();
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 1));
    // Three steps right lead from the 1st to the 4th, and one down adds a week: the 11th.
    for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 11));
    CalendarDayCell* focused = view.cellForDate(icuDate(2026, 3, 11));
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->isFocusedDay());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focused);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().focused);
    EXPECT_TRUE(calendar.pageChanges.isEmpty());

    // Down past the month's end turns the page and tells the delegate.
    for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_Down);
    // 11 + 3 × 7 = 32, one day past the end of March, hence 1 April.
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 4, 1));
    ASSERT_EQ(calendar.pageChanges.size(), 1);
    EXPECT_EQ(calendar.pageChanges[0].inMonthDates.first().date, icuDate(2026, 4, 1));
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 31));
    EXPECT_EQ(calendar.pageChanges.size(), 2);

    // From March, two pages down reach May and one up returns to April. These three turns and the
    // two before make the five changes expected below.
    QTest::keyClick(&view, Qt::Key_PageDown);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(firstInMonth(), icuDate(2026, 5, 1));
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(firstInMonth(), icuDate(2026, 4, 1));
    EXPECT_EQ(calendar.pageChanges.size(), 5);
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 4, 1)) << "a new page starts at its first day";

    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Space);
    // Return and Space both select the focused day. Selecting it again reports it again and does
    // not toggle it off.
    EXPECT_EQ(calendar.selected, (QList<double>{icuDate(2026, 4, 2), icuDate(2026, 4, 2)}));
    view.deselectAllDates(true);
    // Selected twice, but deselected once: the selection holds the day a single time.
    EXPECT_EQ(calendar.deselected, QList<double>{icuDate(2026, 4, 2)});
    EXPECT_TRUE(view.selectedDates().isEmpty());
    // The override is not tied to this fixture, so it is cleared here or later tests would run
    // without slides.
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

TEST(CalendarMonthView, TabReachesTheGridWhichMarksItsFocusedDay) {
    IcuLocaleScope scope("en_US", "Europe/Berlin");
    QWidget window;
    // By default Qt tabs through widgets in the order they were created, so the field has to come
    // before the calendar for Tab to lead there.
    auto* field = new QLineEdit(&window);
    auto* view = new CalendarMonthView(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(view);
    window.resize(350, 340);
    window.show();
    field->setFocus();
    pumpEvents();
    // Without a data source the calendar shows this month.
    EXPECT_EQ(view->numberOfPages(), 1);
    // Six rows of seven days.
    EXPECT_EQ(view->visibleCells().size(), 42);
    for (CalendarDayCell* cell : view->visibleCells()) EXPECT_FALSE(cell->isFocusedDay());
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    CalendarDayCell* first = view->cellForDate(view->focusedDate());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isFocusedDay());
    // The month shown depends on the day the test runs, and its top-left cell may belong to the
    // month before. Focus has to start on a day of the month itself, so the owner is checked
    // instead of a date.
    EXPECT_EQ(first->cellState().dateBelongsTo, CalendarDateOwner::ThisMonth);
    // Shift+Tab must leave the grid and take the focus mark with it, not move between days.
    QTest::keyClick(view, Qt::Key_Backtab);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(first->isFocusedDay());
}

TEST_F(CalendarMonthViewTest, KeysReachEveryDayOfAWeekPage) {
    // With strict boundaries 29 to 31 March are leading days of this page; the arrow keys must
    // still reach them without turning it.
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1), 1, true);
    view.scrollToDate(icuDate(2026, 4, 1), false, false);
    view.setFocus();
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 4, 1));
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 31)) << "a March day of April's week";
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 29));
    EXPECT_TRUE(calendar.pageChanges.isEmpty());
    // 29 March is the first cell, so this step turns the page, possibly with a slide; the delegate
    // hears of it only when the slide ends.
    QTest::keyClick(&view, Qt::Key_Left);
    waitForSlide();
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 28));
    EXPECT_EQ(calendar.pageChanges.size(), 1);
}

TEST_F(CalendarMonthViewTest, AKeyPastTheRangeStays) {
    // The range lies within March, so there is a single page and no key can turn it.
    show(icuDate(2026, 3, 5), icuDate(2026, 3, 20));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_PageUp);
    QTest::keyClick(&view, Qt::Key_PageDown);
    // Up would lead to 22 February. The focus is on the 1st although the range starts on the 5th,
    // because a page covers its whole month.
    EXPECT_EQ(view.focusedDate(), icuDate(2026, 3, 1));
    EXPECT_TRUE(calendar.pageChanges.isEmpty());
}

TEST_F(CalendarMonthViewTest, ClicksSelectAndCellsAreAccessibleButtons) {
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1));
    view.scrollToDate(icuDate(2026, 3, 1), false, false);
    CalendarDayCell* cell = view.cellForDate(icuDate(2026, 3, 18));
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    EXPECT_EQ(calendar.selected, QList<double>{icuDate(2026, 3, 18)});
    EXPECT_TRUE(cell->isSelected());
    EXPECT_EQ(view.selectedDates(), QList<double>{icuDate(2026, 3, 18)});

    // A press through the accessibility interface has to reach the delegate just as a mouse click
    // does. The name read here is the text that cellForDate put on the cell.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.cellForDate(icuDate(2026, 3, 20)));
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("20"));
    EXPECT_EQ(iface->childCount(), 0);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(calendar.selected.last(), icuDate(2026, 3, 20));
}

TEST_F(CalendarMonthViewTest, AHorizontalWheelTurnsOnePageAndSlides) {
    // Both overrides are set, so the slides happen whatever the desktop's own settings are.
    Accessibility::setScreenReaderRunningOverride(false);
    Accessibility::setReduceMotionOverride(false);
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1));
    view.scrollToDate(icuDate(2026, 3, 1), false, false);
    const QPointF at(view.width() / 2.0, view.height() / 2.0);
    auto wheel = [&](QPoint angle) {
        // The event carries an angle and no pixel delta; one notch of a common wheel is 120 units.
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(wheel(QPoint(0, -120))) << "vertical scrolling is left to the list";
    EXPECT_TRUE(wheel(QPoint(-60, 0)));
    EXPECT_FALSE(view.isSliding()) << "half a notch is below the threshold";
    // The two halves add up: -60 and -60 make the -120 that starts the slide.
    wheel(QPoint(-60, 0));
    EXPECT_TRUE(view.isSliding());
    EXPECT_TRUE(calendar.pageChanges.isEmpty()) << "the delegate hears of the page once it is reached";
    wheel(QPoint(-120, 0));  // the same swipe's momentum
    waitForSlide();
    // The wheel turned by -240 in all, yet the view moved one page, to April and not to May.
    EXPECT_EQ(firstInMonth(), icuDate(2026, 4, 1));
    ASSERT_EQ(calendar.pageChanges.size(), 1);

    bool completed = false;
    // The first flag keeps the delegate out of it, so pageChanges stays at one; the second asks
    // for the slide. The completion runs in either case, but not before the slide has ended.
    view.scrollToSegment(CalendarMonthView::SegmentDestination::Previous, false, true, [&] { completed = true; });
    EXPECT_FALSE(completed);
    waitForSlide();
    EXPECT_TRUE(completed);
    EXPECT_EQ(firstInMonth(), icuDate(2026, 3, 1));
    EXPECT_EQ(calendar.pageChanges.size(), 1);
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
    Accessibility::setReduceMotionOverride(std::nullopt);
}

TEST_F(CalendarMonthViewTest, TwoCenturiesOpenAtOnceWithTwoPagesOfCells) {
    for (const int rows : {6, 1}) {
        SCOPED_TRACE(rows);
        show(icuDate(1900, 1, 1), icuDate(2100, 12, 31), rows, rows == 6);
        // 201 years × 12 = 2412 months. The weeks run from Sunday 31 December 1899 to Saturday 1
        // January 2101: 73416 days / 7 = 10488.
        EXPECT_EQ(view.numberOfPages(), rows == 6 ? 2412 : 10488);
        int most = 0;
        // Samples the number of cell widgets while the view moves and remembers the peak. 84 is
        // two month pages of 42, the one leaving and the one arriving.
        auto check = [&] {
            most = std::max(most, cellWidgets());
            EXPECT_LE(cellWidgets(), 84);
        };
        view.scrollToDate(icuDate(1900, 1, 1), false, true);
        check();
        waitForSlide();
        EXPECT_EQ(view.currentPage(), 0);
        // 1 January 1900 is a Monday, so its week begins on the last day of 1899.
        EXPECT_EQ(firstInMonth(), rows == 6 ? icuDate(1900, 1, 1) : icuDate(1899, 12, 31));
        for (int i = 0; i < 3; ++i) {
            view.scrollToSegment(CalendarMonthView::SegmentDestination::Next, true, true);
            while (view.isSliding()) {
                check();
                QTest::qWait(10);
            }
        }
        // A jump over some 2400 month pages must not build cells for the pages in between, so the
        // count is sampled all through the slide.
        view.scrollToDate(icuDate(2100, 12, 31), false, true);
        while (view.isSliding()) {
            check();
            QTest::qWait(10);
        }
        check();
        EXPECT_EQ(view.currentPage(), view.numberOfPages() - 1);
        EXPECT_EQ(lastInMonth(), rows == 6 ? icuDate(2100, 12, 31) : icuDate(2101, 1, 1));
        view.reloadData(icuDate(2000, 2, 29));
        pumpEvents();
        check();
        // The peak has to be exactly two pages: 2 × 42 for months and 2 × 7 for weeks, a tighter
        // bound for weeks than the one in check().
        EXPECT_EQ(most, rows == 6 ? 84 : 14);
    }
}

TEST_F(CalendarMonthViewTest, ReloadsKeepOrMoveToTheAnchorAndRedressEveryCell) {
    show(icuDate(2025, 1, 1), icuDate(2027, 1, 1));
    view.scrollToDate(icuDate(2026, 7, 4), false, false);
    const int asked = calendar.cellsAsked;
    view.reloadData();
    EXPECT_EQ(firstInMonth(), icuDate(2026, 7, 1));
    // A reload asks for each cell of the page in view once, and for none of the neighbouring
    // pages.
    EXPECT_EQ(calendar.cellsAsked, asked + 42);

    // Month to week keeps the first of the month in view.
    calendar.config.numberOfRows = 1;
    calendar.config.hasStrictBoundaries = false;
    view.reloadData();
    EXPECT_EQ(view.numberOfRows(), 1);
    // 1 July 2026 is a Wednesday, so its week starts on 28 June.
    EXPECT_EQ(firstInMonth(), icuDate(2026, 6, 28));
    pumpEvents();
    // 14 is two week pages. Hidden cells count as well, so the 42 of the month page have to be
    // given up, not just hidden.
    EXPECT_LE(cellWidgets(), 14);

    // And back: the week's month, not the month its first day lies in.
    calendar.config.numberOfRows = 6;
    view.reloadData();
    EXPECT_EQ(firstInMonth(), icuDate(2026, 7, 1));
    calendar.config.numberOfRows = 1;
    view.reloadData();
    // Going to the month and back lands on the same week, so repeated switching does not drift.
    EXPECT_EQ(firstInMonth(), icuDate(2026, 6, 28));

    view.reloadData(icuDate(2025, 2, 14));
    // An explicit anchor overrides the page in view: 14 February 2025 is a Friday in the week of
    // the 9th.
    EXPECT_EQ(firstInMonth(), icuDate(2025, 2, 9));

    // A reload while a slide is under way keeps the page the slide was going
    // to: a far one (which starts a page short of it) and a near one.
    calendar.config.numberOfRows = 6;
    calendar.config.hasStrictBoundaries = true;
    view.reloadData(icuDate(2025, 1, 15));
    // The order counts: November is 22 pages from January 2025, the far case, and December is then
    // one page from the November that the first pass left in view.
    for (const auto& [to, month] : {std::pair{icuDate(2026, 11, 20), icuDate(2026, 11, 1)},
                                    std::pair{icuDate(2026, 12, 5), icuDate(2026, 12, 1)}}) {
        view.scrollToDate(to, false, true);
        ASSERT_TRUE(view.isSliding());
        view.reloadData();
        EXPECT_FALSE(view.isSliding());
        EXPECT_EQ(firstInMonth(), month);
    }
    calendar.config.numberOfRows = 1;
    calendar.config.hasStrictBoundaries = false;
    view.reloadData();

    // The new size and the anchor are given before the resize, so that the layout that follows it
    // ends on the anchor's week.
    view.viewWillTransition(QSize(500, 60), icuDate(2026, 12, 24));
    view.resize(500, 60);
    pumpEvents();
    EXPECT_EQ(firstInMonth(), icuDate(2026, 12, 20));
    // The offset has to be worked out anew for the width of 500; one left from the width of 350
    // would show the wrong page.
    EXPECT_EQ(view.contentOffset().x(), view.currentPage() * 500);
    // 7 × 71 = 497 leaves 3 pixels over, so a column may be one pixel wider than 500 / 7.
    for (CalendarDayCell* cell : view.visibleCells()) EXPECT_LE(cell->width(), 500 / 7 + 1);
}

}  // namespace
