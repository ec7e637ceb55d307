#pragma once

#include "core/Date.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// A clock time without a date, such as the daily reminder time kept as "HH:mm"
// under "NotificationTime". Values parsed from text are not normalised and may
// lie outside 0-23 / 0-59 until normalize() is called.
class TimeOfDay {
public:
    qint64 hour = 0;
    qint64 minute = 0;
    qint64 second = 0;

    constexpr TimeOfDay() = default;
    constexpr TimeOfDay(qint64 hour, qint64 minute, qint64 second = 0) : hour(hour), minute(minute), second(second) {}
    // The hour and minute of the date in the current calendar and time zone; second 0.
    explicit TimeOfDay(Date date);

    // The current hour, minute and second, normalised.
    static TimeOfDay now();

    // Parses "HH:mm" or "HH:mm:ss". A part that is empty or not a whole decimal
    // number counts as 0; parts after the third are ignored. None when the text
    // gives fewer than two parts ("", "7", "12:").
    static std::optional<TimeOfDay> fromString(const QString& text);

    // "07:05" or "07:05:00": single-character numbers get a leading "0".
    QString string(bool includeSeconds = false) const;

    // This time on the formatter's default day in the current time zone; none
    // (and a log line) when the value is outside the normal ranges.
    std::optional<Date> date() const;

    // The next moment, not before now, at which the clock shows this time: today
    // or a later calendar day at the same wall-clock time, also across a
    // daylight-saving change. None (and a log line) outside the normal ranges.
    std::optional<Date> upcomingDate() const;
    std::optional<Date> upcomingDate(Date now) const;

    // Brings the value into 0-23 / 0-59 / 0-59, keeping the time modulo a day.
    void normalize();

    constexpr bool operator==(const TimeOfDay&) const = default;
};
