// The calendar above the timeline over real journal folders: paging moves the
// list, a day click jumps, the list moves the calendar, the header buttons and
// modes, the range's far ends and the screenshots.

#include "ModelTestSupport.h"
#include "TimelineScreenTestSupport.h"

#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/InterfaceStyle.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "shell/ui/VCManager.h"
#include "timeline/TimelineCalendarHeader.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/ConfirmEntryDeletion.h"
#include "timeline/ui/JumpToDateDialog.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"
#include "timeline/ui/TimelineListView.h"
#include "timeline/ui/TimelineViewControllerV3.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace modeltest;
using searchtest::dateAt;
using Mode = TimelineViewControllerV3::TimelineHeaderMode;

namespace {

// Fixture for the calendar over a real list. A test makes its journal, loads it and then calls
// show(), which sets window, timeline and calendar; closeWindow() lets one test call show() again
// with other settings.
class CalendarScreenTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        installTimelineServices();
        // The timeline is used as it is once the diary is open.
        VCManager::setAppLocked(false);
        // Fixed for the test, so that the machine's own accessibility settings do not decide how
        // pages turn or what is announced. TearDown hands both back to the system with nullopt.
        Accessibility::setReduceMotionOverride(false);
        Accessibility::setScreenReaderRunningOverride(false);
        SettingsV3::set(SettingsV3::Key::prefersPageCurlAnimation, false);
        SettingsV3::set(SettingsV3::Key::prefersCurrentDayDefaultVisibleTimeline, false);
        // The day the Today button goes to in most tests, and the day of the entry "jan 20" in the
        // paging journal.
        setNow({2026, 1, 20, 12, 0});
    }
    void TearDown() override {
        VCManager::setLaunchViewController(nullptr);
        // The window goes first, while the overrides and registrations it was opened with still
        // stand; they are removed after it.
        window.reset();
        drain();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        TimelineViewControllerV3::setNowOverride({});
        Accessibility::setReduceMotionOverride(std::nullopt);
        Accessibility::setScreenReaderRunningOverride(std::nullopt);
        // Settings outlive the fixture. show() writes the header mode and the paging test changes
        // the order, while other tests count on the latest entry coming first.
        SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 0);
        SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, true);
        ModelTest::TearDown();
    }

    static void setNow(const searchtest::Stamp& stamp) {
        // The stamp is turned into an instant once, in the zone in force at the call. A later
        // change of locale or zone does not move it, and the clock stands still during the test.
        const double now = dateAt(stamp).timeIntervalSince1970();
        TimelineViewControllerV3::setNowOverride([now] { return now; });
    }

    // The timeline in its stack with the header mode from the setting.
    void show(Mode mode, QSize size = {420, 760}) {
        // Written before the window opens, because the timeline takes its first header mode from
        // this setting.
        SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, int(mode));
        auto shown = timelinetest::openTimelineWindow(size);
        window = std::move(shown.window);
        timeline = shown.timeline;
        ASSERT_NE(timeline, nullptr);
        drain();
        // Compared with the visible entries and not all of them, so that a journal opened with a
        // filter already set is also waited for correctly.
        ASSERT_TRUE(waitFor([&] { return timeline->listModel()->rowCount() == ds.visibleEntries().size(); }));
        calendar = timeline->monthCalendarView();
        ASSERT_NE(calendar, nullptr);
        drain();
    }

    int topRow() const {
        // One pixel inside the corner, to hit a row and not its edge. An empty list gives an
        // invalid index, whose row is -1, and topText() turns that into an empty string.
        return timeline->tableView()->indexAt(timeline->tableView()->viewport()->rect().topLeft() + QPoint(1, 1)).row();
    }
    QString topText() const {
        const int row = topRow();
        return row < 0 ? QString() : timeline->listModel()->entryAt(row)->_plainText().value_or("");
    }
    QString title() const { return timeline->calendarHeaderHeaderLabel()->text(); }
    // The month of the page in view.
    QString shownMonth() {
        const auto inMonth = calendar->visibleDates().inMonthDates;
        return inMonth.isEmpty() ? QString() : CalendarMonthView::monthTitle(inMonth.last().date);
    }
    // The calendar shows the day among its month's days.
    bool shows(const searchtest::Stamp& day) {
        // The hour and minute of the stamp are ignored. The dates are compared exactly, so the
        // calendar's days have to be midnights of the same zone; days of neighbouring months that
        // fill up the page do not count.
        const double start = dateAt({day.year, day.month, day.day, 0, 0}).timeIntervalSince1970();
        for (const auto& shown : calendar->visibleDates().inMonthDates)
            if (shown.date == start) return true;
        return false;
    }
    double day(int year, int month, int dayOfMonth) const {
        return dateAt({year, month, dayOfMonth, 0, 0}).timeIntervalSince1970();
    }
    void clickDay(double date) {
        // Only a day on a page that has cells can be clicked, so a test scrolls the calendar there
        // first; otherwise the cell is null and the helper fails.
        CalendarDayCell* cell = calendar->cellForDate(date);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        drain();
    }
    QStringList announcements() const {
        QStringList out;
        // The posts pile up until clearPosts(), so tests clear them just before the step they
        // check. Posts of other kinds are left out.
        for (const auto& post : Accessibility::posts())
            if (post.kind == Accessibility::PostKind::Announcement) out << post.text;
        return out;
    }
    // Several screens of rows around the months under test.
    void makePagingJournal() {
        std::vector<searchtest::Stamp> dates;
        QStringList texts;
        // Twelve old entries at one end and twelve late ones at the other let the months between
        // them scroll to the top of the list in either order. The texts count from 0, so "early 8"
        // is the 9th of June.
        for (int i = 0; i < 12; ++i) {
            dates.push_back({2024, 6, 1 + i, 9, 0});
            texts << QStringLiteral("early %1").arg(i);
        }
        // January and March have entries and February has none, which is what the paging tests
        // need: a page whose nearest entry lies in another month.
        for (const int d : {5, 12, 20}) {
            dates.push_back({2026, 1, d, 9, 0});
            texts << QStringLiteral("jan %1").arg(d);
        }
        for (const int d : {3, 17}) {
            dates.push_back({2026, 3, d, 9, 0});
            texts << QStringLiteral("mar %1").arg(d);
        }
        for (int i = 0; i < 12; ++i) {
            dates.push_back({2027, 9, 1 + i, 9, 0});
            texts << QStringLiteral("late %1").arg(i);
        }
        makeJournal(dates, texts);
        load();
    }

    void closeWindow() {
        window.reset();
        drain();
    }

    std::unique_ptr<Window> window;
    TimelineViewControllerV3* timeline = nullptr;
    MyMonthCalendarView* calendar = nullptr;
};

// ---- Paging moves the list

TEST_F(CalendarScreenTest, PagingMovesTheListToTheMonthsTopEntry) {
    // The four cases cover both orders of the list with both ways of paging, and a week from
    // Sunday as well as one from Monday. The top entry depends on the order: in March it is the
    // 17th with the latest first and the 3rd with the oldest first.
    const struct {
        const char* locale;
        bool latestFirst;
        bool byKey;  // PageDown on the grid, else the next button
        const char* marchTop;
        const char* januaryTop;
        const char* marchTitle;
        int firstColumnWeekday;  // Qt: 7 Sunday, 1 Monday
    } cases[] = {
        {"en_US", true, false, "mar 17", "jan 20", "March 2026", 7},
        {"en_US", false, true, "mar 3", "jan 5", "March 2026", 7},
        {"de_DE", true, true, "mar 17", "jan 20", "März 2026", 1},
        {"de_DE", false, false, "mar 3", "jan 5", "März 2026", 1},
    };
    makePagingJournal();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << (c.latestFirst ? " latest first" : " oldest first")
                                        << (c.byKey ? " keys" : " buttons"));
        // The old scope has to end before the new one begins. In a plain assignment the new scope
        // would be built first and would save the old scope's locale, and then the old scope's
        // destructor would overwrite the new defaults.
        icu.reset();
        icu = std::make_unique<searchtest::IcuLocaleScope>(c.locale, "Europe/Berlin");
        SettingsV3::set(SettingsV3::Key::prefersLatestFirstTimeline, c.latestFirst);
        show(Mode::monthCalendar);
        ASSERT_EQ(timeline->headerMode(), Mode::monthCalendar);
        // The calendar opens on the list's first row; today brings the list along.
        timeline->calendarHeaderTodayButton()->click();
        // The list goes to the top row of today's month and not to today's own entry: with the
        // oldest first that is "jan 5", although today is the 20th.
        ASSERT_TRUE(waitFor([&] { return shows({2026, 1, 20}) && topText() == c.januaryTop; }))
            << topText().toStdString();
        const auto page = [&](bool forward) {
            if (c.byKey) {
                calendar->setFocus();
                QTest::keyClick(calendar, forward ? Qt::Key_PageDown : Qt::Key_PageUp);
            } else {
                (forward ? timeline->calendarHeaderNextButton() : timeline->calendarHeaderPreviousButton())->click();
            }
            drain();
        };

        page(true);  // February: no entries; March is 28 days nearer than January's 31
        EXPECT_TRUE(waitFor([&] { return topText() == c.marchTop; }))
            << topText().toStdString() << " " << shownMonth().toStdString() << " " << title().toStdString();
        EXPECT_TRUE(shows({2026, 2, 14})) << "the calendar stays on the page chosen";
        // The list already stands at March's top entry, so its text alone could not tell that this
        // page has turned. The title is therefore part of the condition.
        page(true);
        EXPECT_TRUE(waitFor([&] { return title() == c.marchTitle && topText() == c.marchTop; }))
            << topText().toStdString() << " " << shownMonth().toStdString() << " " << title().toStdString();
        EXPECT_TRUE(shows({2026, 3, 15}));
        EXPECT_EQ(title(), c.marchTitle);
        EXPECT_EQ(timeline->calendarHeaderHeaderLabel()->accessibleName(), c.marchTitle);
        const auto visible = calendar->visibleDates();
        // The grid's first cell is a day of the month before if there is one, else the 1st. The
        // 1st of March 2026 is a Sunday, so a week from Sunday can begin with it, while one from
        // Monday begins on the 23rd of February.
        const double firstCell = visible.leadingDates.isEmpty() ? visible.inMonthDates.first().date
                                                                : visible.leadingDates.first().date;
        // Half a day is added because Qt reads the instant in its own local zone, which need not
        // be ICU's. Midnight in Berlin in winter is 23:00 UTC of the day before; noon gives the
        // right weekday in both.
        EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(firstCell) + 12 * 3600).date().dayOfWeek(),
                  c.firstColumnWeekday);

        page(false);
        page(false);
        EXPECT_TRUE(waitFor([&] { return shows({2026, 1, 1}) && topText() == c.januaryTop; }))
            << topText().toStdString();
        // Closed before the next case changes the locale, so no calendar built under one locale
        // lives on under another.
        closeWindow();
    }
}

// ---- Day clicks and the jump dialog

TEST_F(CalendarScreenTest, ClickingAnEmptyDayJumpsToTheNearestDay) {
    makePagingJournal();
    show(Mode::monthCalendar);
    calendar->scrollToDate(day(2026, 1, 14), false, false);
    // Opening and scrolling may have posted something already; from here on the list holds what
    // the click causes, which must be exactly one announcement.
    Accessibility::clearPosts();
    clickDay(day(2026, 1, 14));  // 2 days to the 12th, 6 to the 20th
    EXPECT_TRUE(waitFor([&] { return topText() == "jan 12"; })) << topText().toStdString();
    EXPECT_EQ(announcements(), QStringList{"Jumped to closest entry."});
    EXPECT_EQ(timeline->tableView()->currentIndex().row(), topRow()) << "the reader's focus goes to the row";
    EXPECT_EQ(ds.selectedIndex(), std::nullopt) << "a jump selects nothing";
    EXPECT_TRUE(calendar->selectedDates().isEmpty()) << "the calendar keeps no selection";
    EXPECT_EQ(title(), "January 2026");

    // Enter on the focused day acts as a click.
    Accessibility::clearPosts();
    calendar->setFocus();
    QTest::keyClick(calendar, Qt::Key_Right);
    QTest::keyClick(calendar, Qt::Key_Return);
    drain();
    EXPECT_EQ(announcements(), QStringList{"Jumped to closest entry."});
}

TEST_F(CalendarScreenTest, NoEntryToJumpToInAnEmptyJournalOrWhileSearching) {
    // The empty journal has to come first, as the search round fills the same journal. In that
    // round there are entries, but a day click still has nothing to jump to while a filter is set.
    for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "search" : "empty");
        if (search) {
            makePagingJournal();
            ds.setFilterQuery(QStringLiteral("jan"));
            drain();
        } else {
            makeJournal({});
            load();
        }
        show(Mode::weekCalendar);  // a search gives the week calendar anyway
        // Taken after the window is up, so the checks below tell whether the click moved the list,
        // by its scroll position and by its top entry.
        const int before = timeline->tableView()->verticalScrollBar()->value();
        const QString beforeTop = topText();
        Accessibility::clearPosts();
        clickDay(calendar->visibleDates().inMonthDates.first().date);
        EXPECT_EQ(announcements(), QStringList{"No entry to jump to."});
        EXPECT_EQ(timeline->tableView()->verticalScrollBar()->value(), before);
        EXPECT_EQ(topText(), beforeTop);
        // The filter is kept by the data source and not by the window, so closing the window would
        // not remove it.
        ds.setFilterQuery(std::nullopt);
        closeWindow();
    }
}

TEST_F(CalendarScreenTest, JumpDialogStartsAtTheShownMonthAndJumpsOnOk) {
    makePagingJournal();
    show(Mode::monthCalendar);
    // From January two clicks on Next reach March, which is why the dialog is expected to start at
    // the 1st of March and not at today.
    calendar->scrollToDate(day(2026, 1, 20), false, false);
    timeline->calendarHeaderNextButton()->click();
    timeline->calendarHeaderNextButton()->click();  // March 2026
    drain();
    // Cancel goes first because it must leave the calendar on March, where the second round
    // expects the dialog to start. OK moves it to June 2024.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        Accessibility::clearPosts();
        const int before = timeline->tableView()->verticalScrollBar()->value();
        timeline->calendarHeaderJumpButton()->click();
        drain();
        auto* dialog = timeline->findChild<JumpToDateDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->dateEdit()->date(), QDate(2026, 3, 1));
        EXPECT_EQ(dialog->dateEdit()->accessibleName(), "Date");
        // Changed in both rounds, so that Cancel has a new date to throw away.
        dialog->dateEdit()->setDate(QDate(2024, 6, 9));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        drain();
        if (accept) {
            // The 9th of June has an entry of its own, the ninth one, "early 8". The announcement
            // still speaks of the closest entry.
            EXPECT_TRUE(waitFor([&] { return topText() == "early 8"; })) << topText().toStdString();
            EXPECT_EQ(announcements(), QStringList{"Jumped to closest entry."});
            EXPECT_TRUE(shows({2024, 6, 9}));
            EXPECT_EQ(title(), "June 2024");
        } else {
            EXPECT_TRUE(announcements().isEmpty());
            EXPECT_EQ(timeline->tableView()->verticalScrollBar()->value(), before);
            EXPECT_TRUE(shows({2026, 3, 1}));
        }
        // The dialog is looked up as a child of the timeline, so the old one must be gone before
        // the next round, or findChild could return it again.
        ASSERT_TRUE(waitFor([&] { return timeline->findChild<JumpToDateDialog*>() == nullptr; }));
    }
}

// ---- Keyboard

TEST_F(CalendarScreenTest, KeyboardWalksTheDaysAndPagingTakesTheListAlong) {
    makePagingJournal();
    show(Mode::monthCalendar);
    calendar->scrollToDate(day(2026, 1, 1), false, false);
    calendar->setFocus();
    drain();
    ASSERT_EQ(calendar->focusedDate(), day(2026, 1, 1));
    // Three steps to the right lead from the 1st to the 4th, and one down adds a week: the 11th.
    for (const auto key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down}) QTest::keyClick(calendar, key);
    EXPECT_EQ(calendar->focusedDate(), day(2026, 1, 11));
    // The 18th, the 25th, and then the focus leaves January. That turns the page, and the list
    // follows as it does for the Next button: February is empty, so March's top entry comes up.
    for (int i = 0; i < 3; ++i) QTest::keyClick(calendar, Qt::Key_Down);  // the 1st of February
    drain();
    EXPECT_TRUE(waitFor([&] { return shows({2026, 2, 1}) && topText() == "mar 17"; })) << topText().toStdString();
    EXPECT_EQ(title(), "February 2026");
    QTest::keyClick(calendar, Qt::Key_PageUp);
    EXPECT_TRUE(waitFor([&] { return shows({2026, 1, 1}) && topText() == "jan 20"; })) << topText().toStdString();
    EXPECT_EQ(title(), "January 2026");
}

// ---- The list moves the calendar

TEST_F(CalendarScreenTest, ScrollingTheListMovesTheCalendar) {
    std::vector<searchtest::Stamp> dates;
    // Entries on the 1st, 6th, 11th, 16th and 21st of every month of 2025. With i = 59 the month
    // is 1 + 11 = 12 and the day 1 + 4 * 5 = 21, so the latest entry is of the 21st of December.
    for (int i = 0; i < 60; ++i) dates.push_back({2025, 1 + i / 5, 1 + (i % 5) * 5, 10, 0});  // five a month
    makeJournal(dates);
    load();
    show(Mode::monthCalendar);
    QScrollBar* bar = timeline->tableView()->verticalScrollBar();
    // One notch is 120 units of angle. A negative number scrolls down the list and a positive one
    // back up.
    const auto wheel = [&](int notches) {
        QWidget* viewport = timeline->tableView()->viewport();
        const QPointF at = viewport->rect().center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    const auto dayOfRow = [&](int row) { return timeline->listModel()->entryAt(row)->_date()->startOfDay(); };

    // Down into the middle: the middle row's month once none of the three days is shown.
    calendar->scrollToDate(day(2030, 1, 1), false, false);
    wheel(-5);
    // The list has to stop strictly between its ends, since at the top another rule holds, checked
    // further down: there the first row decides and not the middle one.
    ASSERT_GT(bar->value(), bar->minimum());
    ASSERT_LT(bar->value(), bar->maximum());
    const QRect viewport = timeline->tableView()->viewport()->rect();
    const int first = timeline->tableView()->indexAt(viewport.topLeft()).row();
    const int last = timeline->tableView()->indexAt(viewport.bottomLeft()).row();
    // The middle of the rows in view, rounded down: with rows 3 to 9 visible it is 3 + 7 / 2 = 6.
    const Date middle = dayOfRow(first + (last - first + 1) / 2);
    EXPECT_TRUE(waitFor([&] {
        for (const auto& shown : calendar->visibleDates().inMonthDates)
            if (Date(shown.date) == middle) return true;
        return false;
    }));
    EXPECT_EQ(title(), CalendarMonthView::monthTitle(middle.timeIntervalSince1970()));

    // Back to the top: the first row's day, even when its month was in view.
    wheel(40);
    ASSERT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(waitFor([&] { return shows({2025, 12, 21}); }));
    EXPECT_EQ(title(), "December 2025");
}

TEST_F(CalendarScreenTest, OpeningAnEntryBringsItsDayIntoView) {
    makePagingJournal();
    show(Mode::weekCalendar);
    // Index 3 is the fourth entry by date, so the source's entries run from the oldest on,
    // whatever order the list shows them in.
    const qint64 index = ds.entries().indexOf(ds.entries().at(3));  // 2024-06-04
    ds.selectEntry(index);
    drain();
    EXPECT_TRUE(waitFor([&] { return shows({2024, 6, 4}); }));
    EXPECT_EQ(title(), "June 2024");
    // The selection belongs to the data source and would stay there after the window is closed.
    ds.selectEntry(std::nullopt);
}

// ---- Header buttons and modes

TEST_F(CalendarScreenTest, TodayButtonAndHeaderModes) {
    makePagingJournal();
    show(Mode::monthCalendar);
    calendar->scrollToDate(day(2024, 6, 1), false, false);
    timeline->calendarHeaderTodayButton()->click();
    EXPECT_TRUE(waitFor([&] { return shows({2026, 1, 20}) && topText() == "jan 20"; })) << topText().toStdString();
    EXPECT_EQ(title(), "January 2026");

    // In the order in which the bar item goes through the modes, starting from the month calendar:
    // each row is what one more trigger must give, and the last leads back to the start. The month
    // label hides the calendar but leaves it at six rows.
    const struct {
        Mode mode;
        int rows;
        bool calendarShown;
        bool buttonsShown;
    } modes[] = {{Mode::weekCalendar, 1, true, true},
                 {Mode::monthYearLabel, 6, false, false},
                 {Mode::none, 1, false, false},
                 {Mode::monthCalendar, 6, true, true}};
    for (const auto& m : modes) {
        SCOPED_TRACE(int(m.mode));
        timeline->timelineViewBarButtonItem()->trigger();
        drain();
        ASSERT_EQ(timeline->headerMode(), m.mode);
        EXPECT_EQ(calendar->isVisible(), m.calendarShown);
        EXPECT_EQ(timeline->calendarHeaderNextButton()->isVisible(), m.buttonsShown);
        // With no header at all neither the row count nor the month is checked, so the 1 in that
        // row of the table is not compared with anything.
        if (m.mode != Mode::none) {
            EXPECT_EQ(calendar->numberOfRows(), m.rows);
            EXPECT_EQ(shownMonth(), "January 2026") << "the calendar keeps its month";
        }
    }
    // Tab from the header buttons reaches the grid, which then draws a focused day.
    timeline->calendarHeaderJumpButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), calendar);
}

// The buttons draw symbols, never stand-in letters, and keep their names.
TEST_F(CalendarScreenTest, HeaderButtonsShowSymbolsWithNamesAndTips) {
    makePagingJournal();
    show(Mode::monthCalendar);
    const struct {
        QToolButton* button;
        const char* name;
    } buttons[] = {{timeline->calendarHeaderPreviousButton(), "Previous Calendar Page"},
                   {timeline->calendarHeaderNextButton(), "Next Calendar Page"},
                   {timeline->calendarHeaderTodayButton(), "Today Calendar Page"},
                   {timeline->calendarHeaderJumpButton(), "Jump to Date..."}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.button, nullptr);
        EXPECT_EQ(b.button->accessibleName(), b.name);
        EXPECT_EQ(b.button->toolTip(), b.name);
        EXPECT_TRUE(b.button->text().isEmpty()) << b.button->text().toStdString();
        ASSERT_FALSE(b.button->icon().isNull());
        // An icon that is not null can still paint nothing, so it is rendered at the button's size
        // and searched for one pixel that is not fully transparent. Both loops stop at the first
        // hit.
        const QImage drawn = b.button->icon().pixmap(b.button->iconSize()).toImage();
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y)
            for (int x = 0; x < drawn.width() && !inked; ++x) inked = qAlpha(drawn.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << "the symbol draws something";
    }
}

// The colour a button's symbol is drawn in, as grabbed on screen: the pixel
// farthest from the button's ground.
QColor inkOf(QWidget* button) {
    // The pixel at (1, 1) stands for the ground, so the symbol must not reach into that corner.
    // Smoothed edges mix ink and ground and lie nearer to the ground than the full ink: on white,
    // pure black is 765 away and a mid grey of 128 only 381. A button of one colour gives back its
    // ground.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor ground = image.pixelColor(1, 1);
    QColor ink = ground;
    int farthest = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                                 std::abs(c.blue() - ground.blue());
            if (distance > farthest) {
                farthest = distance;
                ink = c;
            }
        }
    return ink;
}

// Allows 3 steps in each channel, which covers rounding in blending: 100 and 103 count as the
// same, 100 and 104 do not.
bool sameColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// The header's symbols are tinted as the navigation bar's items are: in one
// colour, the calendar's accent (the bar's own items where they stand on the
// window's ground, in dark), never the style's grey; and a disabled symbol
// dims as a disabled bar item does.
TEST_F(CalendarScreenTest, HeaderSymbolsTakeTheBarsTint) {
    makePagingJournal();
    for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
        SCOPED_TRACE(style == UserInterfaceStyle::Dark ? "dark" : "light");
        show(Mode::monthCalendar);
        window->setOverrideUserInterfaceStyle(style);
        drain();
        // Asked for only after the style is set and the events have run, as the accent is taken
        // from the timeline's current traits.
        const QColor accent = TimelineCalendarHeader::accentColor(timeline->traitCollection(), std::nullopt);
        QToolButton* buttons[] = {timeline->calendarHeaderPreviousButton(), timeline->calendarHeaderNextButton(),
                                  timeline->calendarHeaderTodayButton(), timeline->calendarHeaderJumpButton()};
        for (QToolButton* button : buttons) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            ASSERT_TRUE(button->isVisible());
            const QColor ink = inkOf(button);
            EXPECT_TRUE(sameColour(ink, accent)) << ink.name().toStdString() << " is not the accent "
                                                 << accent.name().toStdString();
        }

        // A bar item of the timeline's own bar, enabled and disabled, beside a header button.
        NavigationBar* bar = timeline->navigationController()->navigationBar();
        // Any item will do that is visible, enabled and backed by an action. The action is needed
        // because the item is disabled through it further down.
        QToolButton* item = nullptr;
        for (QToolButton* button : bar->rightItemsBar()->findChildren<QToolButton*>())
            if (button->isVisible() && button->isEnabled() && button->defaultAction()) item = button;
        ASSERT_NE(item, nullptr);
        if (style == UserInterfaceStyle::Dark) {
            EXPECT_TRUE(sameColour(inkOf(item), inkOf(buttons[0]))) << "the bar's items and the header differ";
        }
        // One header button and one bar item are disabled together, and both are grabbed again
        // afterwards. The header's ink must differ from its enabled colour in either style, but is
        // compared with the bar item's in dark only.
        QToolButton* header = buttons[0];
        const QColor enabledInk = inkOf(header);
        header->setEnabled(false);
        item->defaultAction()->setEnabled(false);
        drain();
        const QColor dimmed = inkOf(header);
        EXPECT_FALSE(sameColour(dimmed, enabledInk)) << "a disabled symbol looks enabled";
        if (style == UserInterfaceStyle::Dark) {
            EXPECT_TRUE(sameColour(dimmed, inkOf(item))) << dimmed.name().toStdString() << " against the bar's "
                                                         << inkOf(item).name().toStdString();
        }
        header->setEnabled(true);
        item->defaultAction()->setEnabled(true);
        closeWindow();
    }
}

// What observers of a load's end change before its last redraw is what the
// calendar shows: here one moves an entry to another day.
TEST_F(CalendarScreenTest, TheCalendarShowsWhatTheLoadsEndLeft) {
    makeJournal({{2026, 1, 5, 9, 0}, {2026, 1, 12, 9, 0}});
    load();
    show(Mode::monthCalendar);
    // Looks the cell up anew at each call, because a reload may give the day another cell. The
    // words "no cell" keep a missing cell apart from a day without dots, whose text is empty.
    const auto dots = [&](int dayOfMonth) {
        auto* cell = qobject_cast<TimelineCalendarDayCell*>(calendar->cellForDate(day(2026, 1, dayOfMonth)));
        return cell ? cell->bottomDotsLabel->text() : QStringLiteral("no cell");
    };
    ASSERT_EQ(dots(5), QStringLiteral("•"));
    ASSERT_EQ(dots(14), QString());

    // Moves the entry of the 5th to the 14th once the query has finished and rebuilds the day
    // table, so that lookups by day follow the new date. A further call finds no entry on the 5th
    // and moves nothing.
    struct Mover : VCEntryDataSourceDelegate {
        void entryDataSourceDidFinishQuery(VCEntryDataSource& source, const QList<EntryV3::Ptr>&) override {
            for (const EntryV3::Ptr& e : source.entries())
                if (e->_date() == dateAt({2026, 1, 5, 9, 0})) e->setDate(dateAt({2026, 1, 14, 9, 0}));
            source.rebuildDayTable();
        }
    } mover;
    ds.addDelegate(&mover);
    ds.loadEntries(true);
    // No completion is passed to this load, so its end is read from the source's two flags.
    ASSERT_TRUE(waitFor([&] { return !ds.isLoadingData() && !ds.isQueryingData(); }));
    drain();
    // The observer is a local object that the source knows by its address, so it has to be removed
    // before the test returns.
    ds.removeDelegate(&mover);
    EXPECT_EQ(dots(5), QString());
    EXPECT_EQ(dots(14), QStringLiteral("•"));
    EXPECT_EQ(dots(12), QStringLiteral("•"));
}

TEST_F(CalendarScreenTest, RangeFollowsTheJournalAndResizingKeepsTheMonth) {
    setNow({2026, 12, 13, 12, 0});
    makeJournal({{2019, 5, 10, 9, 0}, {2021, 7, 1, 20, 0}});
    load();
    show(Mode::monthCalendar);
    const CalendarConfiguration config = timeline->configureCalendar(calendar);
    // 31,536,000 seconds are 365 days of 86,400. The oldest entry is of the 10th of May 2019, so
    // the range starts on the 10th of May 2018. The newest entry is older than today, so the end
    // is counted from today instead: the 13th of December 2027.
    EXPECT_EQ(config.startDate, dateAt({2019, 5, 10, 9, 0}).timeIntervalSince1970() - 31'536'000);
    EXPECT_EQ(config.endDate, dateAt({2026, 12, 13, 12, 0}).timeIntervalSince1970() + 31'536'000);
    EXPECT_EQ(config.numberOfRows, 6);
    // The timeline does not show this second calendar, so it gets an answer that does not depend
    // on the journal: the range starts now.
    MyMonthCalendarView other;
    EXPECT_EQ(timeline->configureCalendar(&other).startDate, TimelineViewControllerV3::now()) << "neutral answers";

    timeline->jumpToCalendarDay(Date(day(2020, 2, 10)));
    // The slide has to be over before the window is resized, or the offset checked below could
    // belong to a page still moving.
    ASSERT_TRUE(waitFor([&] { return shows({2020, 2, 10}) && !calendar->isSliding(); }));
    window->resize(700, 760);
    drain();
    EXPECT_TRUE(shows({2020, 2, 10})) << shownMonth().toStdString();
    // Pages lie side by side, each as wide as the calendar. A new width therefore needs a new
    // offset for the same page, or the view would stop between two months.
    EXPECT_EQ(calendar->contentOffset().x(), calendar->currentPage() * calendar->width());

    // Dark: the cells are dressed again, today in the dark theme's accent.
    calendar->scrollToDate(TimelineViewControllerV3::now(), false, false);
    // The colour of the outline around today, or an empty string if there is no cell or no
    // outline. That is why the light value is checked for being non-empty: two different strings
    // alone could mean that one of them is missing.
    const auto todayText = [&] {
        auto* cell = qobject_cast<TimelineCalendarDayCell*>(calendar->cellForDate(day(2026, 12, 13)));
        return cell && cell->_outlineColor ? cell->_outlineColor->name(QColor::HexArgb) : QString();
    };
    const QString light = todayText();
    window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    drain();
    EXPECT_FALSE(light.isEmpty());
    EXPECT_NE(todayText(), light);

    // Made too low for a calendar, the window closes the header.
    window->resize(700, 300);
    drain();
    EXPECT_EQ(timeline->headerMode(), Mode::none);
}

TEST_F(CalendarScreenTest, TwoCenturiesOpenAndPageToBothEnds) {
    setNow({2026, 1, 20, 12, 0});
    makeJournal({{1900, 1, 1, 12, 0}, {2100, 12, 31, 12, 0}});
    load();
    show(Mode::monthCalendar);
    // Counts the cell widgets that exist, not the days in range. 84 is as many as two pages of six
    // weeks have, while the range runs over more than 2,400 months, so the cells have to be reused
    // as pages turn.
    const auto cellWidgets = [&] { return calendar->findChildren<CalendarDayCell*>().size(); };
    EXPECT_LE(cellWidgets(), 84);
    timeline->jumpToOldestEntry();
    drain();
    EXPECT_TRUE(waitFor([&] { return shows({1900, 1, 1}); }));
    // Page 0 is January 1899, a year before the first entry, which puts January 1900 on page 12.
    EXPECT_EQ(calendar->currentPage(), 12) << "a year of margin before the first entry";
    calendar->scrollToDate(day(1800, 1, 1), false, false);
    EXPECT_EQ(calendar->currentPage(), 0) << "clamped";
    // On the first page Previous has nowhere to go and must leave the page number at 0.
    timeline->calendarHeaderPreviousButton()->click();
    drain();
    EXPECT_EQ(calendar->currentPage(), 0);
    EXPECT_LE(cellWidgets(), 84);
    timeline->jumpToLatestEntry();
    drain();
    EXPECT_TRUE(waitFor([&] { return shows({2100, 12, 31}); }));
    // The last entry is followed by twelve months of margin, so fourteen clicks are two more than
    // there are pages left. The calendar has to stop on its last page.
    for (int i = 0; i < 14; ++i) timeline->calendarHeaderNextButton()->click();
    drain();
    EXPECT_EQ(calendar->currentPage(), calendar->numberOfPages() - 1);
    EXPECT_LE(cellWidgets(), 84);
}

// A jump made the moment the calendar is chosen, while it still fades in: the
// end of the fade, which has the calendar follow the list's rows, does not
// take it back to the month of the list's top row.
TEST_F(CalendarScreenTest, AJumpWhileTheCalendarFadesInIsKept) {
    makeJournal({{1900, 1, 1, 12, 0}, {2100, 12, 31, 12, 0}});
    load();
    show(Mode::monthCalendar);
    // The test only means something while the fade is running. Had it already ended, the jump
    // would not compete with anything.
    ASSERT_NE(timeline->headerFade(), nullptr) << "the calendar was already shown";
    timeline->jumpToOldestEntry();
    // Waits for the fade and for the jump's slide, then drains, so that whatever the end of the
    // fade sets going has also happened before the month is checked.
    ASSERT_TRUE(waitFor([&] { return timeline->headerFade() == nullptr && !calendar->isSliding(); }));
    drain();
    EXPECT_TRUE(shows({1900, 1, 1})) << shownMonth().toStdString();
}

// ---- Screenshots

TEST_F(CalendarScreenTest, Screenshots) {
    setNow({2026, 3, 13, 12, 0});
    std::vector<searchtest::Stamp> dates;
    QStringList texts;
    // Pairs of a day and its number of entries, so the pictures show days with one to five. The
    // entries of a day are two hours apart: the 17th has them at 8:15, 10:15, 12:15, 14:15 and
    // 16:15.
    for (const auto& [d, n] : {std::pair{2, 1}, {5, 2}, {9, 3}, {13, 1}, {17, 5}, {24, 1}}) {
        for (int i = 0; i < n; ++i) {
            dates.push_back({2026, 3, d, 8 + 2 * i, 15});
            texts << QStringLiteral("March %1, note %2: a walk, a letter, the garden after rain.").arg(d).arg(i + 1);
        }
    }
    dates.push_back({2026, 4, 2, 19, 0});
    texts << QStringLiteral("April already; the cherry tree is out.");
    makeJournal(dates, texts);
    load();
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    // Saving a picture does not create missing folders, so the folder has to exist first.
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const Mode mode : {Mode::monthCalendar, Mode::weekCalendar}) {
        for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
            // A new window for each picture, so that no scroll position or style is carried over
            // from the one before.
            show(mode, {420, 760});
            window->setOverrideUserInterfaceStyle(style);
            drain();
            timeline->calendarHeaderTodayButton()->click();
            ASSERT_TRUE(waitFor([&] { return shows({2026, 3, 13}) && !calendar->isSliding(); }));
            QTest::qWait(400);  // the list's slide
            const QString file = dir + QStringLiteral("/timeline-calendar-%1-%2.png")
                                           .arg(mode == Mode::monthCalendar ? "month" : "week",
                                                style == UserInterfaceStyle::Dark ? "dark" : "light");
            // save() returns false when the file cannot be written, which fails the test but lets
            // the remaining pictures be made.
            EXPECT_TRUE(window->grab().save(file));
            closeWindow();
        }
    }
}

}  // namespace

namespace {

// A search closes the calendar header; clearing it, however, brings back the
// header that was shown before.
TEST_F(CalendarScreenTest, ClearingASearchBringsBackTheHeaderItClosed) {
    makePagingJournal();
    // The two ways to empty the field. They take the field as an argument because each round opens
    // a new window with a field of its own.
    const struct {
        const char* name;
        void (*clear)(QLineEdit* field);
    } clearings[] = {
        {"Escape", [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Escape); }},
        {"text deleted",
         [](QLineEdit* field) {
             field->selectAll();
             QTest::keyClick(field, Qt::Key_Backspace);
         }},
    };
    // Both calendar modes are tried with both ways of clearing. With one mode alone, a header that
    // always came back as that mode would pass too.
    for (const Mode mode : {Mode::monthCalendar, Mode::weekCalendar}) {
        for (const auto& clearing : clearings) {
            SCOPED_TRACE(std::string(clearing.name) + " from mode " + std::to_string(int(mode)));
            show(mode);
            QLineEdit* field = timeline->searchBar();
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("jan"));
            // The search does not run with the last key but some time after it, so the filter is
            // waited for, up to five seconds. Only then is the header expected to be closed.
            ASSERT_TRUE(waitFor([&] { return ds.filterQuery().has_value(); }, 5000)) << "the search never ran";
            EXPECT_EQ(timeline->headerMode(), Mode::none);
            clearing.clear(field);
            // The filter has to be gone and the mode has to be the one this round began with, both
            // at the same moment.
            EXPECT_TRUE(waitFor([&] { return !ds.filterQuery().has_value() && timeline->headerMode() == mode; }, 5000))
                << "header mode " << int(timeline->headerMode());
            // Checked on its own, since the mode can already be right while the calendar itself is
            // not visible yet.
            EXPECT_TRUE(waitFor([&] { return calendar->isVisible(); })) << "the calendar stayed hidden";
            closeWindow();
        }
    }
}

}  // namespace
