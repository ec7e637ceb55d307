/*
 * Runs the date detector over tables of short texts in three locales and compares each date found
 * with an expected calendar stamp. An expected value may leave the year open or count days from
 * today, so it is resolved against the current time just before the comparison. Locale and time
 * zone are set by a scope object that has to exist before the detector is built and stay alive
 * while stamps are worked out. A second test checks which part of the text a match covers.
 */
#include "SearchTestSupport.h"

#include "platform/DateDetector.h"

#include <vector>

using namespace searchtest;

namespace {

// A year of 0 stands for the current year; relative days give the day's
// offset from today instead of a date.
struct Expected {
    int year, month, day, hour, minute;
    // When set, year, month and day above are ignored and only hour and minute are used.
    std::optional<int> daysFromToday = std::nullopt;
};

struct DetectorCase {
    const char* text;
    // Listed in the order the matches are expected, since they are compared by position.
    std::vector<Expected> dates;  // empty: no date
};

struct LocaleTable {
    const char* locale;
    const char* zone;
    std::vector<DetectorCase> cases;
};

// Turns an expectation into a full stamp. The clock is read on each call, so "today" and the open
// year follow the day the test runs.
Stamp resolve(const Expected& e) {
    const Stamp now = stampOf(Date::now());
    if (e.daysFromToday) {
        // Whole days are added as 86400 seconds, starting from noon. Where the clocks change, the
        // sum lands at 11:00 or 13:00 but still on the right day; starting from midnight, a
        // 25-hour day would end at 23:00 of the same day.
        const Stamp noon{now.year, now.month, now.day, 12, 0};
        const Stamp day = stampOf(dateAt(noon).addingTimeInterval(*e.daysFromToday * 86400.0));
        // Only the day is taken from the sum; the time is the expected one, so "Yesterday at 9:15"
        // gives yesterday's date with 9 and 15.
        return {day.year, day.month, day.day, e.hour, e.minute};
    }
    return {e.year ? e.year : now.year, e.month, e.day, e.hour, e.minute};
}

// Noon is the default because a date written without a time is expected at 12:00. The zeros are
// placeholders that resolve() does not read.
Expected relative(int days, int hour = 12, int minute = 0) {
    return {0, 0, 0, hour, minute, days};
}

// The same forms in each locale: the numeric order follows the locale, the
// names come in the locale's language and in English.
const LocaleTable tables[] = {
    {"en_US",
     "America/New_York",
     {
         {"2024-03-05", {{2024, 3, 5, 12, 0}}},
         {"on 2024-03-05 14:30.", {{2024, 3, 5, 14, 30}}},
         {"2024-03-05T14:30", {{2024, 3, 5, 14, 30}}},
         {"3/5/2024", {{2024, 3, 5, 12, 0}}},
         {"3.5.24", {{2024, 3, 5, 12, 0}}},
         {"3-5-2024 2:30 pm", {{2024, 3, 5, 14, 30}}},
         {"12/31/99", {{1999, 12, 31, 12, 0}}},
         {"March 5", {{0, 3, 5, 12, 0}}},
         {"march 5th", {{0, 3, 5, 12, 0}}},
         {"Mar. 5, 2024", {{2024, 3, 5, 12, 0}}},
         {"MAR 5 2024 at 2pm", {{2024, 3, 5, 14, 0}}},
         {"March 5, 14:30", {{0, 3, 5, 14, 30}}},
         {"5 March 2024", {{2024, 3, 5, 12, 0}}},
         {"5th March, 9:05 AM", {{0, 3, 5, 9, 5}}},
         {"22nd Sep", {{0, 9, 22, 12, 0}}},
         {"today", {relative(0)}},
         {"Yesterday at 9:15", {relative(-1, 9, 15)}},
         {"tomorrow 12am", {relative(1, 0, 0)}},
         {"harbour March 5 and 2023-07-01", {{0, 3, 5, 12, 0}, {2023, 7, 1, 12, 0}}},
         {"Monday", {}},
         {"next Monday", {}},
         {"3 days ago", {}},
         {"14:30", {}},
         {"at 2pm", {}},
         {"42", {}},
         {"2024", {}},
         {"March 2024", {}},
         {"5/3", {}},
         {"31 April 2024", {}},
         {"February 29, 2023", {}},
         {"2024-13-01", {}},
         {"x2024-03-05", {}},
         {"2024-03-05x", {}},
         {"March 5th3", {}},
         {"Marchy 5", {}},
         {"5th", {}},
     }},
    {"en_GB",
     "Europe/London",
     {
         {"5/3/2024", {{2024, 3, 5, 12, 0}}},
         {"05/03/24 14:30", {{2024, 3, 5, 14, 30}}},
         {"5 March", {{0, 3, 5, 12, 0}}},
         {"March 5th 2024", {{2024, 3, 5, 12, 0}}},
         {"yesterday", {relative(-1)}},
         {"12/31/2024", {}},
         {"5 Marc", {}},
     }},
    {"de_DE",
     "Europe/Berlin",
     {
         {"5.3.2024", {{2024, 3, 5, 12, 0}}},
         {"05.03.24, 14:30", {{2024, 3, 5, 14, 30}}},
         {"2024-03-05 14:30", {{2024, 3, 5, 14, 30}}},
         {"5. März", {{0, 3, 5, 12, 0}}},
         {"5. märz 2024 14:30", {{2024, 3, 5, 14, 30}}},
         {"5. Okt.", {{0, 10, 5, 12, 0}}},
         {"5 Sept 2024", {{2024, 9, 5, 12, 0}}},
         {"März 5", {{0, 3, 5, 12, 0}}},
         {"March 5th", {{0, 3, 5, 12, 0}}},
         {"heute", {relative(0)}},
         {"Gestern 14:30", {relative(-1, 14, 30)}},
         {"morgen", {relative(1)}},
         {"tomorrow", {relative(1)}},
         {"31.4.2024", {}},
         {"29.2.2023", {}},
         {"Montag", {}},
         {"vor 3 Tagen", {}},
         {"März 2024", {}},
         {"14:30", {}},
     }},
};

TEST(DateDetectorTest, RecognisesTheFormsOfEachLocale) {
    for (const LocaleTable& table : tables) {
        // Declared before the detector and kept for the whole table, so detection and the stamps
        // in resolve() work under the same locale and zone.
        IcuLocaleScope scope(table.locale, table.zone);
        const DateDetector detector;
        ASSERT_TRUE(detector.isValid()) << table.locale;
        for (const DetectorCase& c : table.cases) {
            SCOPED_TRACE(std::string(table.locale) + ": " + c.text);
            const QList<DateDetector::Match> found = detector.matches(QString::fromUtf8(c.text));
            // Fatal, because the loop below indexes the matches by the number of expected dates.
            // For texts with no date this is the whole check.
            ASSERT_EQ(found.size(), static_cast<qsizetype>(c.dates.size()));
            for (size_t i = 0; i < c.dates.size(); ++i)
                EXPECT_EQ(stampOf(Date(found[i].secondsSince1970)), resolve(c.dates[i]));
        }
    }
}

// Start and length index the QString itself. A joined time belongs to the match, while the comma
// after "2pm" and the final exclamation mark do not.
TEST(DateDetectorTest, MatchesCoverTheirText) {
    IcuLocaleScope scope("en_US", "Europe/Berlin");
    const DateDetector detector;
    const QString text = QStringLiteral("see March 5 at 2pm, then 2024-07-01T09:00!");
    const QList<DateDetector::Match> found = detector.matches(text);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(text.mid(found[0].start, found[0].length), QStringLiteral("March 5 at 2pm"));
    EXPECT_EQ(text.mid(found[1].start, found[1].length), QStringLiteral("2024-07-01T09:00"));
}

}  // namespace
