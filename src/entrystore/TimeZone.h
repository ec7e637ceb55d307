#pragma once

#include "core/Date.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A time zone named by its identifier: a region ("Europe/Berlin") or a fixed
// offset ("GMT+0100"). Offsets and the current zone come from ICU, the same
// source as the calendar functions of Date.
class TimeZone {
public:
    // The user's current zone (ICU's default zone), read at each call.
    static TimeZone current();
    // None when the identifier names no zone ICU knows.
    static std::optional<TimeZone> withIdentifier(const QString& identifier);
    // A fixed-offset zone; none beyond ±18 hours.
    static std::optional<TimeZone> withSecondsFromGMT(int seconds);

    const QString& identifier() const { return m_identifier; }
    // Offset from GMT in seconds at the given moment (daylight saving included).
    int secondsFromGMT(Date at = Date::now()) const;
    // ICU's short name of the zone at that moment ("PST", "GMT+5:30"); none
    // when it has none.
    std::optional<QString> abbreviation(Date at) const;
    // The date in this zone, in the current locale's best pattern for a
    // template such as "EEEEddMMMMyyyyhhmma"; an empty template gives the
    // medium date with the short time.
    QString formatDate(Date date, const QString& dateTemplate) const;

    // The wall-clock reading of the moment in this zone, as a QDateTime whose
    // fields (to the millisecond) are that reading under Qt::UTC: date editors
    // that know no zones edit these fields.
    QDateTime wallClock(Date at) const;
    // The moment whose reading in this zone is the fields of the given
    // date-time (its own zone ignored). A reading that a clock change skips
    // (spring forward) moves forward by the gap; one that happens twice
    // (fall back) gives the earlier moment.
    Date dateFromWallClock(const QDateTime& fields) const;

    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(QString identifier) : m_identifier(std::move(identifier)) {}
    QString m_identifier;
};
