/*
 * Pins down how TimeOfDay reads and writes text, wraps around midnight and turns into a Date. The
 * tests are mostly tables of inputs and expected values, compared row by row. Parsing and
 * formatting let parts outside the clock's range through unchanged; normalize() folds them into
 * one day, while date() and upcomingDate() give no value for them and log a message. Tests that
 * depend on local time hold a ZoneScope for their whole body.
 */
#include "core/Log.h"
#include "core/TimeOfDay.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <memory>
#include <vector>

namespace {

// Returns the whole log, so a match shows that the message was written, not which call wrote it. A
// log file that does not exist gives an empty string.
QString diagnosticsLog() {
    writeLog(std::nullopt);
    return QFile::exists(logURL()) ? QString::fromUtf8(testsupport::readFile(logURL())) : QString();
}

// Runs the test in a fixed ICU time zone and restores the previous one.
class ZoneScope {
public:
    // The ICU default zone is shared by the whole process. createDefault() returns a copy the
    // caller owns, and adoptDefault() takes ownership of the zone it is given.
    explicit ZoneScope(const char* zone) : m_saved(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests do not inherit the
    // zone. release() is needed because ICU owns the object from here on.
    ~ZoneScope() { icu::TimeZone::adoptDefault(m_saved.release()); }

private:
    std::unique_ptr<icu::TimeZone> m_saved;
};

}  // namespace

TEST(TimeOfDay, ParsesTextForms) {
    struct Case {
        const char* text;
        std::optional<TimeOfDay> expected;
    };
    // A part that does not read as a whole number in range counts as 0: the space in " 7:05" costs
    // the hour and gives 00:05. Empty parts count as 0 too, except one at the very end, so "12::"
    // has two parts and gives 12:00, while "12:" has one and gives no time. A fourth part is
    // ignored.
    const std::vector<Case> cases = {
        {"21:00", TimeOfDay(21, 0, 0)},
        {"7:5", TimeOfDay(7, 5, 0)},
        {"07:05:09", TimeOfDay(7, 5, 9)},
        {"12:30:45:99", TimeOfDay(12, 30, 45)},
        {"ab:cd", TimeOfDay(0, 0, 0)},
        {":30", TimeOfDay(0, 30, 0)},
        {"12::30", TimeOfDay(12, 0, 30)},
        {"12::", TimeOfDay(12, 0, 0)},
        {"25:70", TimeOfDay(25, 70, 0)},
        {"-5:+3", TimeOfDay(-5, 3, 0)},
        {" 7:05", TimeOfDay(0, 5, 0)},
        {"7 :05", TimeOfDay(0, 5, 0)},
        {"1.5:30", TimeOfDay(0, 30, 0)},
        {"99999999999999999999:1", TimeOfDay(0, 1, 0)},
        {"9223372036854775807:1", TimeOfDay(9223372036854775807LL, 1, 0)},
        // Fewer than two parts: no time instead of a crash.
        {"7", std::nullopt},
        {"", std::nullopt},
        {"12:", std::nullopt},
        {":", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = TimeOfDay::fromString(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed, c.expected) << '"' << c.text << '"';
    }
}

TEST(TimeOfDay, FormatsTextForms) {
    struct Case {
        TimeOfDay time;
        const char* withoutSeconds;
        const char* withSeconds;
    };
    // Two digits are a minimum width, not a limit: 123 stays whole and -5 already fills it.
    const std::vector<Case> cases = {
        {TimeOfDay(21, 0, 0), "21:00", "21:00:00"},
        {TimeOfDay(7, 5, 0), "07:05", "07:05:00"},
        {TimeOfDay(0, 0, 9), "00:00", "00:00:09"},
        {TimeOfDay(123, -5, 10), "123:-5", "123:-5:10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.time.string(false), QLatin1String(c.withoutSeconds));
        EXPECT_EQ(c.time.string(true), QLatin1String(c.withSeconds));
    }
    // What the reminder setting stores parses back to the same time.
    EXPECT_EQ(TimeOfDay::fromString(TimeOfDay(6, 45).string()), TimeOfDay(6, 45));
}

TEST(TimeOfDay, NormalizeKeepsTheTimeModuloADay) {
    struct Case {
        TimeOfDay in;
        TimeOfDay out;
    };
    // Parts borrow from and carry into each other: -25 hours and -1 minute are -1501 minutes, and
    // two days of 1440 added give 1379, which is 22:59.
    const std::vector<Case> cases = {
        {TimeOfDay(23, 59, 60), TimeOfDay(0, 0, 0)},
        {TimeOfDay(0, 0, -1), TimeOfDay(23, 59, 59)},
        {TimeOfDay(0, 0, -61), TimeOfDay(23, 58, 59)},
        {TimeOfDay(25, 70, 0), TimeOfDay(2, 10, 0)},
        {TimeOfDay(-1, 0, 0), TimeOfDay(23, 0, 0)},
        {TimeOfDay(-25, -1, 0), TimeOfDay(22, 59, 0)},
        {TimeOfDay(12, 30, 15), TimeOfDay(12, 30, 15)},
        {TimeOfDay(0, 0, 86400 * 3 + 5), TimeOfDay(0, 0, 5)},
        // 2^63 - 1 hours and minutes: 7:00 plus 18:07 modulo a day; no overflow on the way.
        {TimeOfDay(9223372036854775807LL, 9223372036854775807LL, 0), TimeOfDay(1, 7, 0)},
    };
    for (const Case& c : cases) {
        TimeOfDay t = c.in;
        t.normalize();
        EXPECT_EQ(t, c.out) << c.in.string(true).toStdString();
    }
}

TEST(TimeOfDay, DateCarriesTheTimeAndFailsOutsideTheRanges) {
    ZoneScope zone("Europe/Berlin");
    const auto date = TimeOfDay(7, 5, 0).date();
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(TimeOfDay(*date), TimeOfDay(7, 5, 0));
    // date() does not normalize first: 25:70 would fold to 02:10, yet it has no date. 24:00 and
    // second 60 lie just past the last allowed values.
    for (const TimeOfDay& bad : {TimeOfDay(25, 70, 0), TimeOfDay(24, 0, 0), TimeOfDay(-5, 0, 0), TimeOfDay(1, 2, 60)})
        EXPECT_FALSE(bad.date().has_value()) << bad.string(true).toStdString();
    EXPECT_TRUE(diagnosticsLog().contains(QStringLiteral("NSLog: Date of time failed to be determined")));
}

TEST(TimeOfDay, FromDateHasNoSeconds) {
    // The last two moments lie 45 and 19.9 seconds into their minute, so a conversion that kept
    // the seconds would show.
    for (double when : {0.0, 1614864645.0, 1700000059.9}) {
        const TimeOfDay t{Date(when)};
        EXPECT_EQ(t.second, 0);
        EXPECT_TRUE(t.string(true).endsWith(QStringLiteral(":00")));
    }
    const TimeOfDay now = TimeOfDay::now();
    EXPECT_TRUE(now.hour >= 0 && now.hour < 24 && now.minute >= 0 && now.minute < 60);
}

TEST(TimeOfDay, UpcomingDateKeepsTheWallClockAcrossDaylightSaving) {
    ZoneScope zone("Europe/Berlin");
    struct Case {
        const char* what;
        double now;  // seconds since 1970
        TimeOfDay time;
        double expected;
    };
    const double sat27MarchCET10 = 1616835600;   // 2021-03-27 10:00 +01:00
    const double sat30OctCEST10 = 1635580800;    // 2021-10-30 10:00 +02:00
    const double sun28MarchCET0100 = 1616889600; // 2021-03-28 01:00 +01:00, an hour before the change
    // From 10:00 to 09:59 the next day is 86400 - 60 seconds on an ordinary day; the clock change
    // that Sunday takes away or adds the 3600.
    const std::vector<Case> cases = {
        {"one minute ahead is today", sat27MarchCET10, TimeOfDay(10, 1), sat27MarchCET10 + 60},
        {"now itself counts as upcoming", sat27MarchCET10, TimeOfDay(10, 0), sat27MarchCET10},
        {"one minute ago is tomorrow, a 23-hour day", sat27MarchCET10, TimeOfDay(9, 59),
         sat27MarchCET10 + 86400 - 3600 - 60},
        {"one minute ago is tomorrow, a 25-hour day", sat30OctCEST10, TimeOfDay(9, 59), sat30OctCEST10 + 86400 + 3600 - 60},
        {"an ordinary day", 1615370400 /* 2021-03-10 11:00 +01:00 */, TimeOfDay(9, 0, 30), 1615370400 + 86400 - 7200 + 30},
        {"02:30 is skipped: 03:30 summer time", sun28MarchCET0100, TimeOfDay(2, 30), sun28MarchCET0100 + 5400},
        {"the year turns", 1640991000 /* 2021-12-31 23:50 +01:00 */, TimeOfDay(0, 5), 1640991000 + 900},
    };
    for (const Case& c : cases) {
        const auto got = TimeOfDay(c.time).upcomingDate(Date(c.now));
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(qint64(got->timeIntervalSince1970()), qint64(c.expected)) << c.what;
    }
}

TEST(TimeOfDay, UpcomingDateOfTheCurrentClock) {
    const Date before = Date::now();
    TimeOfDay soon = TimeOfDay::now();
    // At minute 59 this makes 60, which upcomingDate() would refuse; normalize() carries it into
    // the hour, and from 23:59 on to 00:00.
    soon.minute += 1;
    soon.second = 0;
    soon.normalize();
    const auto next = soon.upcomingDate();
    ASSERT_TRUE(next.has_value());
    EXPECT_GE(next->timeIntervalSince1970(), before.timeIntervalSince1970());
    // The next full minute is at most 60 seconds away; the extra second allows for the time
    // between the clock reads.
    EXPECT_LE(next->timeIntervalSince1970(), before.timeIntervalSince1970() + 61);

    EXPECT_FALSE(TimeOfDay(25, 70).upcomingDate().has_value());
    EXPECT_TRUE(diagnosticsLog().contains(QStringLiteral("NSLog: Upcoming date of time failed to be determined")));
}
