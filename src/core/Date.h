#pragma once

#include <QString>

#include <compare>

// A point in time as seconds since 1970 (UTC), kept as a double like the
// stored metadata so that no precision is lost in a round trip.
// Calendar functions use the user's current calendar and time zone (ICU's
// default zone), read at each call.
class Date {
public:
    struct Components {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0;  // 1 = Sunday in the Gregorian calendar
    };

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : m_seconds(secondsSince1970) {}
    static Date now();

    constexpr double timeIntervalSince1970() const { return m_seconds; }
    Date addingTimeInterval(double seconds) const { return Date(m_seconds + seconds); }

    Components dateComponents() const;
    // The last millisecond of this calendar day (also on 23- and 25-hour days).
    Date endOfDay() const;
    // The start of this calendar day.
    Date startOfDay() const;
    // Day 1 of this month at 00:00.
    Date startOfMonth() const;
    // "2015-03-04 10:22:11 +0000": always UTC, ASCII digits, whatever the locale.
    QString stringValue() const;

    constexpr auto operator<=>(const Date&) const = default;

private:
    double m_seconds = 0;
};
