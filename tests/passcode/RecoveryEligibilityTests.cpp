// The identity heuristic before a passcode reset, over its inputs alone.

#include "passcode/Recovery.h"
#include "support/LogMessages.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using testsupport::logMessages;

constexpr double kHour = 3600;
constexpr double kDay = 86400;

// A day well away from any change of summer time.
Date localTime(int daysBack, int hour, int minute) {
    // The instant depends on the time zone of the machine, but the local hour read back from it
    // does not, and the hour is what the heuristic compares.
    const QDate day = QDate(2026, 6, 20).addDays(-daysBack);
    return Date(double(QDateTime(day, QTime(hour, minute), Qt::LocalTime).toSecsSinceEpoch()));
}

const Date kNowAt14 = localTime(0, 14, 0);
const Date kNowAt03 = localTime(0, 3, 0);

// count entries written at 09:xx on the days before, the latest two days ago.
QList<std::optional<Date>> morningEntries(int count) {
    QList<std::optional<Date>> dates;
    // The latest entry, at 09:00 two days back, lies 53 hours before 14:00 on the reference day,
    // so the rule about recent use stays out of these cases. The remainder keeps the minute valid
    // for counts above 60.
    for (int i = 0; i < count; ++i) dates << localTime(2 + i, 9, i % 60);
    return dates;
}

struct EligibilityCase {
    const char* name;
    QList<std::optional<Date>> entries;
    // Counted back from the time of the case. 23 hours still passes as a recent change; 25 hours
    // no longer does, and the entries decide.
    double passwordChangedSecondsAgo;
    bool locked;
    Date now;
    Recovery::Eligibility expected;
    const char* loggedLine;  // a line the check must have logged
};

// The second field stays false for every answer of the heuristic; only the owner check at the end
// expects it to be true.
Recovery::Eligibility passed() { return {true, false, std::nullopt}; }
Recovery::Eligibility refused(const QString& code) { return {false, false, code}; }

QList<EligibilityCase> eligibilityCases() {
    // One of the 24 entries moves to 368 days back and drops out of the count. The 23 left are too
    // few, just as in the first case of the table.
    QList<std::optional<Date>> withOneOld = morningEntries(24);
    withOneOld[23] = localTime(2 + 366, 9, 5);

    QList<std::optional<Date>> allHours;
    // Nine hours before 03:00 is 18:00 on the day before. From there 48 hourly steps back touch
    // each hour of the day twice, so 03:00 is usual too. Nine hours is also far enough from now,
    // whereas seven hours is refused below.
    const Date latest = Date(kNowAt03.timeIntervalSince1970() - 9 * kHour);
    for (int k = 0; k < 48; ++k) allHours << latest.addingTimeInterval(-k * kHour);

    // Five entries are too few for the comparison of hours, so a refusal with this list can only
    // come from the last one, written at 07:00 on the same day.
    QList<std::optional<Date>> recent{localTime(3, 9, 0), localTime(4, 9, 0), localTime(5, 9, 0), localTime(6, 9, 0),
                                      kNowAt14.addingTimeInterval(-7 * kHour)};
    QList<std::optional<Date>> ahead = recent;
    // An hour after now makes the distance negative. It must count as near and not slip past the
    // limit.
    ahead[4] = kNowAt14.addingTimeInterval(kHour);

    // The second row is the one refused for its hour: 24 entries around nine, now 14:00, locked,
    // passcode changed two days ago. Each of the three rows after it changes one of these
    // conditions, and that is enough to pass.
    return {
        {"TooLittleData", morningEntries(23), 2 * kDay, true, kNowAt14, passed(), "No or too little data detected."},
        {"UnusualHourWhileLocked", morningEntries(24), 2 * kDay, true, kNowAt14, refused("06-sT0-ERR"),
         "Does not seem to correlate with usual timings."},
        {"UnusualHourWhileUnlocked", morningEntries(24), 2 * kDay, false, kNowAt14, passed(),
         "Does not seem to correlate with usual timings."},
        {"PasscodeChangedRecently", morningEntries(24), 23 * kHour, true, kNowAt14, passed(),
         "Success, changed password recently"},
        {"EntryOverAYearOldIsNotCounted", withOneOld, 2 * kDay, true, kNowAt14, passed(),
         "No or too little data detected."},
        {"EveryHourIsUsual", allHours, 25 * kHour, true, kNowAt03, passed(), "Seems to correlate with usual timings."},
        {"LatestEntrySevenHoursAgo", recent, 2 * kDay, true, kNowAt14, refused("06-dT0-ERR"),
         "Failed, too near to recent engagement."},
        {"LatestEntryInTheFuture", ahead, 2 * kDay, true, kNowAt14, refused("06-dT0-ERR"),
         "Failed, too near to recent engagement."},
        {"RecentEntryWhileUnlocked", recent, 2 * kDay, false, kNowAt14, passed(),
         "Near to recent engagement, but app is unlocked. Supposing to be alright."},
        {"NoEntriesAtAll", {}, 2 * kDay, true, kNowAt14, passed(), "Success, identity verifiation passed."},
        // The entry store counts an undated entry as the latest: it tells nothing of recent use.
        {"UndatedEntryHidesRecentOne", recent + QList<std::optional<Date>>{std::nullopt}, 2 * kDay, true, kNowAt14,
         passed(), "Success, identity verifiation passed."},
    };
}

TEST(RecoveryEligibility, HeuristicTable) {
    for (const EligibilityCase& c : eligibilityCases()) {
        SCOPED_TRACE(c.name);
        Recovery::EligibilityInput input;
        input.now = c.now;
        // The input takes the hour separately from the time, so it is derived from the same
        // instant in local time, the way the entries were built.
        input.hour = QDateTime::fromSecsSinceEpoch(qint64(c.now.timeIntervalSince1970())).time().hour();
        input.lastModifiedPassword = c.now.timeIntervalSince1970() - c.passwordChangedSecondsAgo;
        input.entryDates = c.entries;
        input.locked = c.locked;
        const qsizetype before = logMessages().size();

        EXPECT_EQ(Recovery::evaluateResetEligibility(input), c.expected);

        const QStringList logged = logMessages().mid(before);
        // Guards the call to first() below, which needs a list that is not empty.
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged.contains(QString::fromUtf8(c.loggedLine))) << logged.join('\n').toStdString();
        EXPECT_TRUE(logged.first().startsWith("Attempt identity verification: "));
    }
}

TEST(RecoveryEligibility, AnEvaluableOwnerCheckDecidesAloneAndReadsNothing) {
    Recovery::EligibilityInput input;
    input.ownerCheckEvaluable = true;
    input.now = kNowAt14;
    input.hour = 14;
    // Entries around nine against 14:00, the pattern refused in the table when locked. The check
    // still passes here and logs nothing, not even its opening line, so the heuristic never began.
    input.entryDates = morningEntries(24);
    const qsizetype before = logMessages().size();

    EXPECT_EQ(Recovery::evaluateResetEligibility(input), (Recovery::Eligibility{true, true, std::nullopt}));
    EXPECT_TRUE(logMessages().mid(before).isEmpty());
}

TEST(RecoveryEligibility, CloseDateRuns) {
    // The step is given in seconds, whatever the name suggests: 60 is one minute, 600 is ten.
    auto minutesApart = [](int count, double start, double stepSeconds) {
        QList<std::optional<Date>> dates;
        for (int i = 0; i < count; ++i) dates << Date(start + i * stepSeconds);
        return dates;
    };
    const double start = 1700000000;
    QList<std::optional<Date>> split = minutesApart(15, start, 60);
    split << Date(start + 2 * kHour);
    // The second fifteen repeat the dates of the first. Sorted, they would form one run of 30; the
    // expected 15 holds only if the dates are taken in list order and the far entry ends the run.
    split += minutesApart(15, start, 60);
    // In the slow drift the offsets are 0, 600, 1200 and 1800 seconds. A result of 3 means that
    // the entry exactly half an hour after the first is already outside the run.
    const struct {
        const char* name;
        QList<std::optional<Date>> dates;
        int expected;
    } cases[] = {
        {"none", {}, 0},
        {"twenty within half an hour", minutesApart(20, start, 60), 20},
        {"nineteen", minutesApart(19, start, 60), 19},
        // Measured from the run's first entry, not from the previous one.
        {"a slow drift breaks the run", minutesApart(40, start, 600), 3},
        {"two runs of fifteen split by a far entry", split, 15},
    };
    for (const auto& c : cases) EXPECT_EQ(Recovery::longestCloseDateRun(c.dates), c.expected) << c.name;
}

TEST(RecoveryEligibility, LoadingMessageNamesTheJournalByItsTagOnly) {
    EXPECT_EQ(Recovery::nameTag("Default"), "21b111");
    const QString message = Recovery::loadingMessage("Default", 3, 8);
    // 3 of 8 is 37.5 percent, and the fraction is cut off, not rounded.
    EXPECT_EQ(message, "Please wait...\n\nLoading 21b111... 37%");
    EXPECT_FALSE(message.contains("Default"));
    // With no entries to load there is nothing to divide by, and the text must still end in 0%.
    EXPECT_TRUE(Recovery::loadingMessage("Default", 0, 0).endsWith("... 0%"));
}

}  // namespace
