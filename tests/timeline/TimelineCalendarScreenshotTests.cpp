// The timeline's day cells inside the real calendar, over a small journal's
// day counts, as the header shows them in month and week form, light and dark.

#include "core/Date.h"
#include "core/ThemesV3.h"
#include "platform/UiTestHelpers.h"
#include "platform/ui/InterfaceStyle.h"
#include "support/IcuLocaleScope.h"
#include "timeline/TimelineCalendarHeader.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A journal's entries per day, shown the way the timeline dresses its cells.
struct JournalCalendar : CalendarMonthViewDataSource, CalendarMonthViewDelegate {
    // Keys are the exact seconds since 1970 of a day's local midnight, so a count is found only
    // when the calendar asks with the very same double. Insert keys through icuDate in the test's
    // time zone.
    QHash<double, int> countsByDay;
    Date now;
    // Read by configureCalendar for the row count and by Header's constructor for the height, so
    // it has to be set before a Header is built or the two disagree.
    bool week = false;
    QColor accent;

    CalendarConfiguration configureCalendar(CalendarMonthView*) override {
        // With no entry dates given, the range runs a year to either side of now: noon on 13 March
        // 2025 to noon on 13 March 2027.
        const auto range = TimelineCalendarHeader::calendarDateRange(std::nullopt, now);
        const auto layout = TimelineCalendarHeader::calendarLayout(week);
        CalendarConfiguration config;
        config.startDate = range.start.timeIntervalSince1970();
        config.endDate = range.end.timeIntervalSince1970();
        config.numberOfRows = layout.numberOfRows;
        // Week form sets this to false; month form gives no value, and then the default that
        // CalendarConfiguration came with stays.
        config.hasStrictBoundaries = layout.hasStrictBoundaries.value_or(config.hasStrictBoundaries);
        return config;
    }
    CalendarDayCell* cellForDate(CalendarMonthView* view, double date, const CalendarCellState& state,
                                 const IndexPath& path) override {
        // The unchecked cast holds because Header registers a factory for this identifier that
        // makes nothing but TimelineCalendarDayCell. Registering another class under it would make
        // the cast undefined.
        auto* cell = static_cast<TimelineCalendarDayCell*>(
            view->dequeueCell(TimelineCalendarDayCell::reuseIdentifier, path));
        // A day that is not in the hash yields 0, which the cell treats as an empty day.
        cell->configure(state, countsByDay.value(date), now, accent);
        return cell;
    }
};

class Header : public QWidget {
public:
    // The calendar is handed the journal's address, so the journal must outlive the header. The
    // cell factory is registered before the delegate is set, so a dequeue can find it whenever the
    // calendar asks.
    explicit Header(JournalCalendar& journal) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        title = new QLabel(this);
        QFont f = title->font();
        f.setBold(true);
        f.setPixelSize(17);
        title->setFont(f);
        calendar = new MyMonthCalendarView(this);
        calendar->registerCellClass(TimelineCalendarDayCell::reuseIdentifier,
                                    [] { return new TimelineCalendarDayCell; });
        calendar->setDataSource(&journal);
        calendar->setDelegate(&journal);
        // Month form has six rows in 300 pixels, 50 each; week form gives its single row 60.
        calendar->setFixedHeight(journal.week ? 60 : 300);
        layout->addWidget(title);
        layout->addWidget(calendar);
        setAutoFillBackground(true);
    }
    QLabel* title = nullptr;
    MyMonthCalendarView* calendar = nullptr;
};

TEST(TimelineCalendarScreenshot, MonthAndWeekHeadersInLightAndDark) {
    // Opened before the first date is built: both the midnights used as keys and the English names
    // expected below depend on locale and time zone.
    IcuLocaleScope scope("en_US", "Europe/Berlin");
    const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/timeline");
    ASSERT_TRUE(QDir().mkpath(dir));
    JournalCalendar journal;
    // Noon rather than midnight, so the cell for the 13th has to recognise today by its day and
    // not by an equal time.
    journal.now = Date(icuDate(2026, 3, 13, 12));
    for (const auto& [day, count] : {std::pair{2, 1}, {5, 2}, {9, 3}, {13, 1}, {17, 5}, {24, 1}, {31, 2}})
        journal.countsByDay.insert(icuDate(2026, 3, day), count);
    journal.countsByDay.insert(icuDate(2026, 2, 27), 2);  // a leading day with entries
    journal.countsByDay.insert(icuDate(2026, 4, 2), 1);   // a trailing one

    for (const bool week : {false, true}) {
        for (const UserInterfaceStyle style : {UserInterfaceStyle::Light, UserInterfaceStyle::Dark}) {
            const bool dark = style == UserInterfaceStyle::Dark;
            SCOPED_TRACE(testing::Message() << (week ? "week " : "month ") << (dark ? "dark" : "light"));
            journal.week = week;
            // Set before reloadData, as cellForDate passes the accent on to each cell while it is
            // being configured.
            journal.accent = TimelineCalendarHeader::accentColor(TraitCollection{style}, std::nullopt);
            Header header(journal);
            InterfaceStyle::applyPalette(&header, style);
            header.resize(380, week ? 110 : 350);
            header.show();
            header.calendar->reloadData(icuDate(2026, 3, 13));
            // Takes the month from the last visible date that belongs to it, in month form 31
            // March. last() needs a non-empty list.
            header.title->setText(
                CalendarMonthView::monthTitle(header.calendar->visibleDates().inMonthDates.last().date));
            pumpEvents();

            // Every cell in view is the timeline's, dressed and named for its day.
            const auto cells = header.calendar->visibleCells();
            // Six rows of seven days make 42 cells, one row makes 7.
            ASSERT_EQ(cells.size(), week ? 7 : 42);
            for (CalendarDayCell* each : cells) {
                auto* cell = qobject_cast<TimelineCalendarDayCell*>(each);
                ASSERT_NE(cell, nullptr);
                EXPECT_TRUE(cell->accessibleName().startsWith(QStringLiteral("Calendar: ")));
                EXPECT_FALSE(cell->dateLabel->text().isEmpty());
            }
            auto* today = qobject_cast<TimelineCalendarDayCell*>(header.calendar->cellForDate(icuDate(2026, 3, 13)));
            ASSERT_NE(today, nullptr);
            // The 13th has one entry, so its outline is the accent at half opacity; without
            // entries it would be drawn from the label colour.
            QColor outline = journal.accent;
            outline.setAlphaF(0.5);
            EXPECT_EQ(today->_outlineColor, outline);
            EXPECT_EQ(today->accessibleName(), QStringLiteral("Calendar: March 13, 2026; 1 entry"));
            // Asks through the interface a screen reader would use, so a name that is set on the
            // widget but not exposed is noticed. Qt keeps ownership of the interface.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(today);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->text(QAccessible::Name), today->accessibleName());

            const QImage image = header.grab().toImage();
            // Form and style are both in the name, as in calendar-week-dark.png, so the four
            // passes do not overwrite each other.
            const QString file = dir + QStringLiteral("/calendar-%1-%2.png")
                                           .arg(week ? QStringLiteral("week") : QStringLiteral("month"),
                                                dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();

            // Half-way between March and April, as a slide passes it.
            if (week || dark) continue;
            CalendarMonthView* calendar = header.calendar;
            // Moves on by half a page without animation. The window's 380 pixels less two margins
            // of 8 leave the calendar 364 wide, so the shift is 182.
            calendar->setContentOffset(QPoint(calendar->contentOffset().x() + calendar->width() / 2, 0), false);
            pumpEvents();
            // Two month pages can be in view at once, at most 2 × 42 cells.
            EXPECT_LE(calendar->visibleCells().size(), 84);
            EXPECT_TRUE(header.grab().toImage().save(dir + QStringLiteral("/calendar-month-sliding-light.png")));
        }
    }
}

}  // namespace
