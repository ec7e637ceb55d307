// Wall-clock readings of a moment in a zone and back, across clock changes.

#include "entrystore/TimeZone.h"

#include "support/IcuLocaleScope.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// A wall-clock reading travels as a QDateTime marked UTC. UTC has no clock changes, so even a
// reading that a zone skips, such as 02:30 in a spring gap, keeps its fields as given.
QDateTime utcFields(int y, int mo, int d, int h, int mi, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, 0, ms), Qt::UTC);
}

double utcSeconds(int y, int mo, int d, int h, int mi) {
    return double(utcFields(y, mo, d, h, mi).toSecsSinceEpoch());
}

TEST(TimeZoneWallClock, ReadingsAndMomentsMatchInEveryKindOfZone) {
    // The process zone must not matter.
    const IcuLocaleScope scope("en_US", "America/New_York");
    // Each row is checked in both directions. The offsets cover summer and winter time, half hours
    // (00:00 plus 5:30 reads 05:30), a change of day (00:00 minus 3:30 reads 20:30 the day before)
    // and a moment before the epoch (-60 seconds).
    const struct {
        const char* zone;
        double moment;
        QDateTime reading;
    } cases[] = {
        {"Europe/Berlin", utcSeconds(2024, 7, 1, 12, 0), utcFields(2024, 7, 1, 14, 0)},
        {"Europe/Berlin", utcSeconds(2024, 1, 1, 12, 0), utcFields(2024, 1, 1, 13, 0)},
        {"Asia/Kolkata", utcSeconds(2024, 1, 1, 0, 0), utcFields(2024, 1, 1, 5, 30)},
        {"GMT-0330", utcSeconds(2024, 1, 1, 0, 0), utcFields(2023, 12, 31, 20, 30)},
        {"UTC", utcSeconds(1969, 12, 31, 23, 59), utcFields(1969, 12, 31, 23, 59)},
        {"Pacific/Kiritimati", utcSeconds(2024, 1, 1, 0, 0), utcFields(2024, 1, 1, 14, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const TimeZone zone = *TimeZone::withIdentifier(QString::fromLatin1(c.zone));
        EXPECT_EQ(zone.wallClock(Date(c.moment)), c.reading);
        EXPECT_EQ(zone.dateFromWallClock(c.reading).timeIntervalSince1970(), c.moment);
    }
}

TEST(TimeZoneWallClock, MillisecondsSurviveTheRoundTrip) {
    const TimeZone zone = *TimeZone::withIdentifier(QStringLiteral("Europe/Berlin"));
    // Berlin is at UTC+2 in May, so 08:15:12.345 UTC reads 10:15:12.345.
    const Date moment(utcSeconds(2024, 5, 5, 8, 15) + 12.345);
    const QDateTime reading = zone.wallClock(moment);
    EXPECT_EQ(reading.time(), QTime(10, 15, 12, 345));
    // Near 1.7e9 a double steps by about 2.4e-7 seconds, so the comparison allows a microsecond
    // instead of asking for equality.
    EXPECT_NEAR(zone.dateFromWallClock(reading).timeIntervalSince1970(), moment.timeIntervalSince1970(), 1e-6);
}

TEST(TimeZoneWallClock, SkippedReadingsMoveForwardAndRepeatedOnesTakeTheEarlierMoment) {
    const TimeZone berlin = *TimeZone::withIdentifier(QStringLiteral("Europe/Berlin"));
    const TimeZone newYork = *TimeZone::withIdentifier(QStringLiteral("America/New_York"));
    // In all four rows the offset in force before the change decides. New York's skipped 02:30 is
    // taken at UTC-5 and gives 07:30 UTC, and its repeated 01:30 is taken at UTC-4 and gives 05:30
    // UTC.
    const struct {
        const char* name;
        // A reference, so both zones must be declared before the table and outlive it.
        const TimeZone& zone;
        QDateTime reading;
        double moment;
    } cases[] = {
        // 02:30 does not exist on 31 March 2024 in Berlin: it reads as 03:30 summer time.
        {"Berlin spring gap", berlin, utcFields(2024, 3, 31, 2, 30), utcSeconds(2024, 3, 31, 1, 30)},
        // 02:30 on 27 October 2024 happens at 00:30 and at 01:30 UTC.
        {"Berlin autumn repeat", berlin, utcFields(2024, 10, 27, 2, 30), utcSeconds(2024, 10, 27, 0, 30)},
        {"New York spring gap", newYork, utcFields(2024, 3, 10, 2, 30), utcSeconds(2024, 3, 10, 7, 30)},
        {"New York autumn repeat", newYork, utcFields(2024, 11, 3, 1, 30), utcSeconds(2024, 11, 3, 5, 30)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.zone.dateFromWallClock(c.reading).timeIntervalSince1970(), c.moment);
    }
    // After the gap the reading is the one a clock shows.
    EXPECT_EQ(berlin.wallClock(Date(utcSeconds(2024, 3, 31, 1, 30))), utcFields(2024, 3, 31, 3, 30));
}

}  // namespace
