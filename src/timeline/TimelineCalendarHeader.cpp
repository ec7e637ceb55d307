/*
 * Works out the calendar's range, layout, colour and scroll target from the arguments alone, apart
 * from the theme colours it asks ThemesV3 for; the range from a list of dates is first reduced to
 * a first and last date and then widened like the other.
 */
#include "timeline/TimelineCalendarHeader.h"

#include "core/ThemesV3.h"

#include <algorithm>
#include <cmath>

TimelineCalendarHeader::DateRange TimelineCalendarHeader::calendarDateRange(
    const std::optional<std::pair<Date, Date>>& entriesDateRange, Date now) {
    const Date first = entriesDateRange ? entriesDateRange->first : now;
    const Date last = entriesDateRange ? entriesDateRange->second : now;
    // With now in both comparisons, today is covered even if the entries all lie on one side of
    // it: entries from 20 to 10 days ago give a range from 385 days ago to 365 days ahead.
    return {std::min(first, now).addingTimeInterval(-yearMargin), std::max(last, now).addingTimeInterval(yearMargin)};
}

TimelineCalendarHeader::DateRange TimelineCalendarHeader::calendarDateRange(
    const QList<std::optional<Date>>& entryDates, Date now) {
    std::optional<std::pair<Date, Date>> span;
    for (const std::optional<Date>& date : entryDates) {
        // Comparisons with not-a-number are false, so such a date could stay in the span as its
        // first or last.
        if (!date || std::isnan(date->timeIntervalSince1970())) continue;
        if (!span)
            span = std::pair{*date, *date};
        else
            span = std::pair{std::min(span->first, *date), std::max(span->second, *date)};
    }
    return calendarDateRange(span, now);
}

TimelineCalendarHeader::Layout TimelineCalendarHeader::calendarLayout(bool weekCalendar) {
    if (weekCalendar) return {1, false};
    return {6, std::nullopt};
}

QColor TimelineCalendarHeader::accentColor(const std::optional<TraitCollection>& traits,
                                           const std::optional<QColor>& tintColor) {
    const bool dark = traits && traits->userInterfaceStyle == UserInterfaceStyle::Dark;
    const UserInterfaceStyle appearance = dark ? UserInterfaceStyle::Dark : UserInterfaceStyle::Light;
    const ThemesV3::Theme theme = ThemesV3::getTheme(traits);
    if (const auto key = ThemesV3::obtainColorProperties(theme, appearance).keyColor) return *key;
    if (tintColor) return *tintColor;
    return ThemesV3::systemColor(ThemesV3::SystemColor::blue, appearance);
}

std::optional<Date> TimelineCalendarHeader::dateForVisibleRows(const VisibleRows& rows,
                                                               const QList<Date>& inMonthDates, bool atTop,
                                                               bool atBottom) {
    // A list short enough to be at both ends at once counts as being at the top.
    if (atTop) return rows.firstDay;
    if (atBottom) return rows.lastDay;
    for (const Date day : {rows.middleDay, rows.firstDay, rows.lastDay})
        if (inMonthDates.contains(day)) return std::nullopt;
    return rows.middleDay;
}
