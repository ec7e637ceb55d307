// The timeline's calendar: the span it covers, its day cells, its accent
// colour, where it follows the list to, the screen-reader rule of its moves
// and the jump-to-date dialog.

#include "core/ThemesV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/Accessibility.h"
#include "support/IcuLocaleScope.h"
#include "timeline/TimelineCalendarHeader.h"
#include "timeline/ui/JumpToDateDialog.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives local midnight unless an hour is passed. The result depends on the ICU time zone in force,
// so call it only while an IcuLocaleScope is alive.
Date at(int year, int month, int day, int hour = 0) { return Date(icuDate(year, month, day, hour)); }

TEST(TimelineCalendarHeader, TheCalendarReachesAYearBeyondTheJournalAndToday) {
    IcuLocaleScope scope("en_US", "Europe/Berlin");
    const Date now = at(2026, 12, 13, 12);
    // 365 days of 86,400 seconds, not a calendar year: a span that contains 29 February would end
    // one calendar day off the same date.
    constexpr double year = 31'536'000;
    const std::optional<Date> undated;
    // A NaN date compares false with everything, so it would upset a search for the first or last
    // entry. It has to count as undated.
    const std::optional<Date> notANumber = Date(std::nan(""));
    struct Case {
        const char* name;
        QList<std::optional<Date>> entries;
        Date start, end;
    };
    // The start is a year before the first dated entry or now, whichever is earlier; the end is a
    // year after the last dated entry or now, whichever is later. In the first case 10 May 2019
    // gives 10 May 2018, while the end counts from now because the last entry is from 2021. The
    // 2028 case lists its entries out of order, so the range may not rely on sorted input.
    const Case cases[] = {
        {"entries 2019-2021",
         {at(2019, 5, 10, 9), at(2020, 2, 29), at(2021, 7, 1, 20), undated},
         at(2018, 5, 10, 9),
         now.addingTimeInterval(year)},
        {"empty journal", {}, now.addingTimeInterval(-year), now.addingTimeInterval(year)},
        {"only undated", {undated, notANumber}, now.addingTimeInterval(-year), now.addingTimeInterval(year)},
        {"last entry after today", {at(2028, 3, 1, 8), at(2019, 5, 10, 9)}, at(2018, 5, 10, 9),
         at(2028, 3, 1, 8).addingTimeInterval(year)},
        {"only future entries", {at(2027, 6, 1), at(2027, 6, 2)}, now.addingTimeInterval(-year),
         at(2027, 6, 2).addingTimeInterval(year)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = TimelineCalendarHeader::calendarDateRange(c.entries, now);
        EXPECT_EQ(range.start, c.start) << range.start.stringValue().toStdString();
        EXPECT_EQ(range.end, c.end) << range.end.stringValue().toStdString();
    }
    // The model's own first and last dated entry give the same.
    EXPECT_EQ(TimelineCalendarHeader::calendarDateRange(std::pair{at(2019, 5, 10, 9), at(2021, 7, 1, 20)}, now),
              TimelineCalendarHeader::calendarDateRange(cases[0].entries, now));
    // No leap day lies within a year of this now, so 365 days land on the same date and hour. The
    // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(TimelineCalendarHeader::calendarDateRange(std::nullopt, now),
              (TimelineCalendarHeader::DateRange{at(2025, 12, 13, 12), at(2027, 12, 13, 12)}));

    // Week form is one row with strict boundaries switched off; month form is six rows and leaves
    // that choice to the calendar's default.
    EXPECT_EQ(TimelineCalendarHeader::calendarLayout(true), (TimelineCalendarHeader::Layout{1, false}));
    EXPECT_EQ(TimelineCalendarHeader::calendarLayout(false), (TimelineCalendarHeader::Layout{6, std::nullopt}));
}

TEST(TimelineCalendarHeader, TheCalendarFollowsTheListsEndsAndElseItsMiddle) {
    const Date first = at(2026, 3, 20), middle = at(2026, 2, 10), last = at(2026, 1, 5);
    // The rows run from newest to oldest, so the top of the list is the latest date.
    const TimelineCalendarHeader::VisibleRows rows{first, middle, last};
    const QList<Date> march{at(2026, 3, 1), at(2026, 3, 20), at(2026, 3, 31)};
    const QList<Date> april{at(2026, 4, 1), at(2026, 4, 30)};
    struct Case {
        const char* name;
        QList<Date> inMonth;
        bool atTop, atBottom;
        std::optional<Date> expected;
    };
    // The ends come first: at the top the first row's date is returned even though its month is
    // already shown, and at the bottom the last row's. In between, the calendar stays put (no
    // date) while the first row's day is among the shown ones, and otherwise goes to the middle
    // row. With nothing shown the first row cannot be found, so the middle row is used as well.
    const Case cases[] = {
        {"top, already shown", march, true, false, first},
        {"bottom", march, false, true, last},
        {"middle, first row's month shown", march, false, false, std::nullopt},
        {"middle, none shown", april, false, false, middle},
        {"nothing in view", {}, false, false, middle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimelineCalendarHeader::dateForVisibleRows(rows, c.inMonth, c.atTop, c.atBottom), c.expected);
    }
}

TEST(TimelineCalendarHeader, AccentIsTheThemesKeyColourElseTintElseBlue) {
    const auto light = TraitCollection{UserInterfaceStyle::Light};
    const auto dark = TraitCollection{UserInterfaceStyle::Dark};
    // Light and dark get different colours so that a mix-up between the two themes shows in the
    // result.
    ThemesV3::setLightTheme(ThemesV3::TStyle::vibrantLight, ThemesV3::TColor::green);
    ThemesV3::setDarkTheme(ThemesV3::TStyle::minimalDark, ThemesV3::TColor::orange);
    const auto lightKey = ThemesV3::obtainColorProperties(ThemesV3::getLightTheme(), UserInterfaceStyle::Light).keyColor;
    const auto darkKey = ThemesV3::obtainColorProperties(ThemesV3::getDarkTheme(), UserInterfaceStyle::Dark).keyColor;
    ASSERT_TRUE(lightKey && darkKey);
    // If both keys were equal, the expectations below could not tell which theme was consulted.
    EXPECT_NE(*lightKey, *darkKey);
    // The theme's key colour wins over a tint that is also given.
    EXPECT_EQ(TimelineCalendarHeader::accentColor(light, QColor(Qt::magenta)), *lightKey);
    EXPECT_EQ(TimelineCalendarHeader::accentColor(dark, std::nullopt), *darkKey);
    // Without traits the light theme decides.
    EXPECT_EQ(TimelineCalendarHeader::accentColor(std::nullopt, std::nullopt), *lightKey);

    // A theme without a key colour falls back to the tint, then to blue.
    ThemesV3::setLightTheme(ThemesV3::TStyle::vibrantLight, ThemesV3::TColor::gray);
    // The fallback is reached only if this theme really has no key colour, so that is checked
    // first.
    ASSERT_FALSE(ThemesV3::obtainColorProperties(ThemesV3::getLightTheme(), UserInterfaceStyle::Light).keyColor);
    EXPECT_EQ(TimelineCalendarHeader::accentColor(light, QColor(Qt::magenta)), QColor(Qt::magenta));
    EXPECT_EQ(TimelineCalendarHeader::accentColor(light, std::nullopt),
              ThemesV3::systemColor(ThemesV3::SystemColor::blue, UserInterfaceStyle::Light));
    // The themes are set through static calls and would otherwise carry over into later tests.
    ThemesV3::resetLightTheme();
    ThemesV3::resetDarkTheme();
}

class TimelineCalendarDayCellTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in order of declaration, and now is
    // worked out with at(), which needs this time zone. It is also destroyed last, after the cell.
    IcuLocaleScope scope{"en_US", "Europe/Berlin"};
    TimelineCalendarDayCell cell;
    const QColor accent{200, 40, 40};
    const Date now = at(2026, 12, 13, 12);

    // Builds what the calendar would pass for a day: its time in seconds and its day number as
    // text. The owner tells whether the day belongs to the shown month or fills up the page from a
    // neighbouring one.
    CalendarCellState state(Date day, CalendarDateOwner owner = CalendarDateOwner::ThisMonth) {
        CalendarCellState s;
        s.date = day.timeIntervalSince1970();
        s.text = QString::number(day.dateComponents().day);
        s.dateBelongsTo = owner;
        return s;
    }
    // QLabel draws its text in the palette's WindowText role, so this is the colour seen on
    // screen.
    QColor textColor(QLabel* label) const { return label->palette().color(QPalette::WindowText); }
};

TEST_F(TimelineCalendarDayCellTest, MarksAndSpokenLabelFollowTheEntryCount) {
    struct Case {
        int count;
        const char* marks;
        const char* spoken;
    };
    // One to three entries give that many bullets; from four on there are always three dashes, so
    // 4 and 40 look alike and only the spoken label has the exact number. Zero has no marks but is
    // still spoken, and one takes the singular.
    const Case cases[] = {
        {0, "", "Empty day"},
        {1, "\u2022", "1 entry"},
        {2, "\u2022\u2022", "2 entries"},
        {3, "\u2022\u2022\u2022", "3 entries"},
        {4, "\u2013\u2013\u2013", "4 entries"},
        {40, "\u2013\u2013\u2013", "40 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        cell.configure(state(at(2026, 12, 3)), c.count, now, accent);
        EXPECT_EQ(cell.dateLabel->text(), QStringLiteral("3"));
        EXPECT_EQ(cell.bottomDotsLabel->text(), QString::fromUtf8(c.marks));
        EXPECT_EQ(cell.accessibleName(),
                  QStringLiteral("Calendar: December 3, 2026; ") + QString::fromUtf8(c.spoken));
    }
    // Without the calendar's text the day's own number shows.
    cell.setDate(at(2026, 12, 24), std::nullopt);
    EXPECT_EQ(cell.dateLabel->text(), QStringLiteral("24"));
}

TEST_F(TimelineCalendarDayCellTest, TodayOtherMonthsAndReuseLookAsTheyShould) {
    // Taken from the cell itself, so the expected values follow whichever style the cell is in.
    const QColor label = cell.labelColor();
    QColor halfLabel = label;
    halfLabel.setAlphaF(0.5);
    QColor halfAccent = accent;
    halfAccent.setAlphaF(0.5);
    struct Case {
        const char* name;
        Date day;
        CalendarDateOwner owner;
        int count;
        std::optional<QColor> outline;
        QColor text;
        bool bold;
        const char* marks;
    };
    // Ownership is decided first: a day of a neighbouring month is secondary coloured, not bold
    // and without outline, even if it is today, but it keeps its marks. In the shown month,
    // entries turn the text to the accent and bold. Today is bold even when empty and alone has an
    // outline, in half accent with entries and half label colour without.
    const Case cases[] = {
        {"today, no entry", at(2026, 12, 13), CalendarDateOwner::ThisMonth, 0, halfLabel, label, true, ""},
        {"today, one entry", at(2026, 12, 13), CalendarDateOwner::ThisMonth, 1, halfAccent, accent, true, "\u2022"},
        {"another day with entries", at(2026, 12, 14), CalendarDateOwner::ThisMonth, 2, std::nullopt, accent, true,
         "\u2022\u2022"},
        {"an empty day", at(2026, 12, 15), CalendarDateOwner::ThisMonth, 0, std::nullopt, label, false, ""},
        {"next month with entries", at(2027, 1, 2), CalendarDateOwner::FollowingMonth, 3, std::nullopt,
         cell.secondaryLabelColor(), false, "\u2022\u2022\u2022"},
        {"today on a neighbouring page", at(2026, 12, 13), CalendarDateOwner::PreviousMonth, 1, std::nullopt,
         cell.secondaryLabelColor(), false, "\u2022"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One cell serves all cases without a reset in between, so configure must overwrite
        // everything the previous day left. The third case, for instance, has to drop the outline
        // of the second.
        cell.configure(state(c.day, c.owner), c.count, now, accent);
        EXPECT_EQ(cell._outlineColor, c.outline);
        EXPECT_EQ(cell.dateBorderWidth(), c.outline ? 1.0 : 0.0);
        EXPECT_EQ(textColor(cell.dateLabel), c.text);
        EXPECT_EQ(textColor(cell.bottomDotsLabel), c.text);
        EXPECT_EQ(cell._textColor, c.text);
        EXPECT_EQ(cell.dateLabel->font().bold(), c.bold);
        EXPECT_EQ(cell.dateLabel->font().pixelSize(), 15);
        EXPECT_EQ(cell.bottomDotsLabel->text(), QString::fromUtf8(c.marks));
    }

    // The last case left a day number, a bullet and the secondary text colour behind, which reuse
    // has to clear.
    cell.prepareForReuse();
    EXPECT_EQ(cell._outlineColor, std::nullopt);
    EXPECT_EQ(cell.dateBorderWidth(), 0.0);
    EXPECT_EQ(cell._textColor, std::nullopt);
    EXPECT_EQ(cell._backgroundColor, std::nullopt);
    EXPECT_EQ(cell._fontSize, 15);
    EXPECT_FALSE(cell.dateLabel->font().bold());
    EXPECT_TRUE(cell.dateLabel->text().isEmpty());
    EXPECT_TRUE(cell.bottomDotsLabel->text().isEmpty());
    EXPECT_EQ(textColor(cell.dateLabel), cell.palette().color(QPalette::WindowText));
    // A mask of 0 means the label has no colour role of its own set, so later palette changes of
    // its parent reach it. Setting the parent's present colour on the label would look the same
    // now but pin it.
    EXPECT_EQ(cell.dateLabel->palette().resolveMask(), 0u) << "the label paints as its parent again";
}

TEST_F(TimelineCalendarDayCellTest, PickingADayFlashesItsBackgroundForHalfASecond) {
    cell.show();
    cell.flashSelection();
    // The cell keeps one animation object for all its flashes; the pointer is used again after the
    // second flash below.
    QVariantAnimation* flash = cell.selectionFlash();
    EXPECT_EQ(flash->duration(), 500);
    const QColor fill = cell.secondaryFillColor();
    EXPECT_EQ(flash->keyValueAt(0.0).value<QColor>().alpha(), 0);
    // keyValueAt answers only for steps that were set as keys and does not interpolate, so these
    // must be the exact fractions: 0.2 × 500 ms is 100 ms, and 0.5 × 500 ms is 250 ms.
    EXPECT_EQ(flash->keyValueAt(0.2).value<QColor>(), fill);  // by 0.1 s
    EXPECT_EQ(flash->keyValueAt(0.5).value<QColor>(), fill);  // fading from 0.25 s
    EXPECT_LT(flash->keyValueAt(1.0).value<QColor>().alphaF(), fill.alphaF());
    // The background is already there when flashSelection returns, before the event loop has run.
    EXPECT_TRUE(cell.contentBackgroundColor().has_value());
    // The animation advances only while events are processed, hence a wait that runs the event
    // loop. Two seconds leave room for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flash->state() == QAbstractAnimation::Stopped; }, 2000));
    EXPECT_EQ(cell.contentBackgroundColor(), std::nullopt) << "cleared at the end";

    // Reuse in the middle of a flash has to stop the animation as well as clear the colour; if it
    // ran on, its next step would tint the cell under its new day.
    cell.flashSelection();
    cell.prepareForReuse();
    EXPECT_EQ(cell.contentBackgroundColor(), std::nullopt);
    EXPECT_EQ(flash->state(), QAbstractAnimation::Stopped);
}

// The calendar's programmatic moves under a screen reader.
struct FixedRange : CalendarMonthViewDataSource {
    // January to December 2026 gives twelve month pages, numbered from 0, so June is page 5. The
    // values are filled in by position and depend on the order of CalendarConfiguration's fields.
    CalendarConfiguration configureCalendar(CalendarMonthView*) override {
        return {icuDate(2026, 1, 15), icuDate(2026, 12, 15), 6, nullptr, true};
    }
};

TEST(MyMonthCalendarView, AScreenReaderKeepsTheCalendarOffItsEdgesUnlessAtTheStart) {
    IcuLocaleScope scope("en_US", "Europe/Berlin");
    // Declared before the view, which holds its address, so that it is destroyed after it.
    FixedRange range;
    MyMonthCalendarView view;
    view.setDataSource(&range);
    view.resize(350, 300);
    view.show();
    view.reloadData(icuDate(2026, 1, 20));
    // A page is as wide as the view, so page n starts at n × 350; page 4 is at offset 1400.
    const int width = view.width();
    const int lastPage = view.numberOfPages() - 1;
    ASSERT_EQ(lastPage, 11);

    struct Case {
        bool reader;
        int fromPage;
        int toPage;
        bool moves;
    };
    // Without a reader each move goes through. With one, a move to the first or last page is
    // refused unless the calendar stands on the first page: 0 to 11 works, 4 to 11 stays on 4.
    // Moves between inner pages, such as 5 to 4, are not affected. The very first case asks for
    // the page it is already on.
    const Case cases[] = {
        {false, 0, 0, false},      {false, 0, lastPage, true}, {false, 0, 5, true},
        {false, 4, 0, true},       {false, 4, lastPage, true}, {false, 4, 5, true},
        {true, 0, lastPage, true}, {true, 0, 5, true},         {true, 4, 0, false},
        {true, 4, lastPage, false}, {true, 4, 5, true},        {true, 5, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reader " << c.reader << " from " << c.fromPage << " to " << c.toPage);
        // The reader is off while the starting page is set, since the rule would hold back that
        // move too. The first case with a reader finds the view on page 5 and could not get to
        // page 0.
        Accessibility::setScreenReaderRunningOverride(false);
        view.setContentOffset(QPoint(c.fromPage * width, 0), false);
        ASSERT_EQ(view.currentPage(), c.fromPage);
        Accessibility::setScreenReaderRunningOverride(c.reader);
        view.setContentOffset(QPoint(c.toPage * width, 0), false);
        EXPECT_EQ(view.currentPage(), c.moves ? c.toPage : c.fromPage);
    }
    // The rule covers every programmatic move: page turns and reloads too.
    view.setContentOffset(QPoint(lastPage * width - width, 0), false);
    // The last case left the reader on, and the view was just put on page 10, an inner page. Next
    // would lead to page 11, the last one, so it is refused.
    view.scrollToSegment(CalendarMonthView::SegmentDestination::Next, false, false);
    EXPECT_EQ(view.currentPage(), lastPage - 1);
    // January is page 0, an edge, so the reload leaves the view on page 10; June below is an inner
    // page and is reached.
    view.reloadData(icuDate(2026, 1, 20));
    EXPECT_EQ(view.currentPage(), lastPage - 1);
    view.reloadData(icuDate(2026, 6, 20));
    EXPECT_EQ(view.currentPage(), 5);
    // The override is static and would affect other tests if it stayed set.
    Accessibility::setScreenReaderRunningOverride(std::nullopt);
}

TEST(JumpToDateDialog, AsksForADayStartingAtTheShownMonth) {
    IcuLocaleScope scope("en_US", "Europe/Berlin");
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        QWidget window;
        window.show();
        std::optional<Date> chosen;
        // ask returns while the dialog is still open, and the answer arrives later through the
        // callback. That writes to chosen by reference, so chosen must live until the dialog is
        // done.
        JumpToDateDialog* dialog = JumpToDateDialog::ask(&window, at(2026, 3, 31, 22), [&](Date day) { chosen = day; });
        pumpEvents();
        QDateEdit* edit = dialog->dateEdit();
        EXPECT_EQ(edit->accessibleName(), QStringLiteral("Date"));
        EXPECT_TRUE(edit->calendarPopup());
        // Only the day of the given time is taken over; 22:00 on 31 March must not slip to another
        // date through a time zone conversion.
        EXPECT_EQ(edit->date(), QDate(2026, 3, 31));
        edit->setDate(QDate(2026, 3, 7));
        // The keys go to the dialog itself, so they test its default accept and cancel handling,
        // not the date field's.
        QTest::keyClick(dialog, accept ? Qt::Key_Return : Qt::Key_Escape);
        pumpEvents();
        // Accepting gives the picked day at local midnight, without the 22:00 of the starting
        // time. Escape must not call back at all, even though the date was edited before.
        if (accept)
            EXPECT_EQ(chosen, at(2026, 3, 7));
        else
            EXPECT_EQ(chosen, std::nullopt);
    }
}

}  // namespace
