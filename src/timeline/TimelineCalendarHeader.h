#pragma once

#include "core/Date.h"
#include "platform/TraitCollection.h"

#include <QColor>
#include <QList>

#include <optional>
#include <utility>

// The rules of the calendar above the timeline that depend on nothing but
// their inputs: the span the calendar covers, its page layout, the accent
// colour of its days, and where it goes when the list has scrolled.
class TimelineCalendarHeader {
public:
    TimelineCalendarHeader() = delete;

    // 365 days: the calendar reaches this far beyond the journal and today.
    static constexpr double yearMargin = 31'536'000;

    struct DateRange {
        Date start;
        Date end;
        bool operator==(const DateRange&) const = default;
    };
    // From the first and last dated entry (none: the journal has none), always
    // covering now.
    static DateRange calendarDateRange(const std::optional<std::pair<Date, Date>>& entriesDateRange, Date now);
    // The same from every entry's date; none (or not a number) is an undated entry.
    static DateRange calendarDateRange(const QList<std::optional<Date>>& entryDates, Date now);

    struct Layout {
        int numberOfRows = 6;
        // None leaves the calendar's own default.
        std::optional<bool> hasStrictBoundaries;
        bool operator==(const Layout&) const = default;
    };
    // One week per page for the week calendar, a six-week month otherwise.
    static Layout calendarLayout(bool weekCalendar);

    // The theme's key colour, else the view's tint, else the system blue.
    static QColor accentColor(const std::optional<TraitCollection>& traits, const std::optional<QColor>& tintColor);

    // Where the calendar goes once the list stops: the first row's day at the
    // top, the last row's at the bottom, else the middle row's when the
    // calendar shows none of the three days; none: it stays.
    struct VisibleRows {
        Date firstDay;
        Date middleDay;
        Date lastDay;
    };
    static std::optional<Date> dateForVisibleRows(const VisibleRows& rows, const QList<Date>& inMonthDates,
                                                  bool atTop, bool atBottom);
};
