/*
 * Checks how EntryV3 orders entries by date and groups them by day and by month. The tests build
 * entries that carry nothing but a time zone and perhaps a date, hand them to the static sorting
 * and grouping functions, and compare the results mostly as lists of input positions. Days and
 * months are those of the device's zone, which DeviceZone swaps through ICU's process-wide
 * default, so it has to be set before a day start is worked out. Grouping by day is also held
 * against a plain entry-by-entry reference, and the combined call against its separate steps.
 */
#include "entrystore/EntryV3.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unicode/basictz.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// Sets the device's time zone for one test.
class DeviceZone {
public:
    // m_saved is filled before the body runs, so it holds the zone from before the change. ICU
    // answers an unrecognised name with a zone that behaves as GMT instead of failing, so the
    // names must be spelled exactly.
    explicit DeviceZone(const char* zone) : m_saved(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    // adoptDefault takes ownership of the zone, hence release() rather than get().
    ~DeviceZone() { icu::TimeZone::adoptDefault(m_saved.release()); }
    DeviceZone(const DeviceZone&) = delete;
    DeviceZone& operator=(const DeviceZone&) = delete;

private:
    std::unique_ptr<icu::TimeZone> m_saved;
};

// Seconds since 1970 of a wall-clock time in a zone.
double at(const char* zone, int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(QByteArray(zone))).toSecsSinceEpoch();
}

// An entry that holds only a date (none: undated), written in its own zone.
EntryV3::Ptr dated(std::optional<double> seconds, const QString& zone = QStringLiteral("Asia/Tokyo")) {
    // Tokyo as the default differs from the device zones of the hand-written day cases, so
    // grouping by the entry's own zone would show up as wrong days. An undated entry lacks the
    // date key altogether.
    auto e = std::make_shared<EntryV3>();
    EntryV3::Dictionary d{{EntryV3::Key::timezoneIdentifier, zone}};
    if (seconds) d.insert(EntryV3::Key::dateSecFrom1970, *seconds);
    e->loadDictionary(d, false);
    return e;
}

// Entries named by index, so orders read as lists of indexes.
QList<int> indexesOf(const QList<EntryV3::Ptr>& list, const QList<EntryV3::Ptr>& all) {
    QList<int> out;
    // Shared pointers compare by address, so entries with equal dates stay distinct; an entry not
    // in all would show as -1.
    for (const EntryV3::Ptr& e : list) out.append(int(all.indexOf(e)));
    return out;
}

constexpr double kMay1 = 1714521600;  // 2024-05-01 00:00 UTC
constexpr double kMay3 = kMay1 + 2 * 86400;

struct SortCase {
    const char* name;
    std::vector<std::optional<double>> dates;
    QList<int> oldestFirst;
    QList<int> latestFirst;
};

}  // namespace

// Latest first is not the oldest-first list reversed, since ties keep input order both ways: the
// dates May 3, May 1, May 3, May 1 give {1, 3, 0, 2} and {0, 2, 1, 3}, where a reversal would give
// {2, 0, 3, 1}.
TEST(SortByDate, IsStableBothWaysWithUndatedEntriesLater) {
    const std::optional<double> none;
    const SortCase cases[] = {
        {"empty", {}, {}, {}},
        {"undated last oldest first, first latest first", {none, kMay3, kMay1}, {2, 1, 0}, {0, 1, 2}},
        {"equal dates keep input order", {kMay3, kMay1, kMay3, kMay1}, {1, 3, 0, 2}, {0, 2, 1, 3}},
        {"undated entries keep input order", {none, kMay1, none, kMay3, none}, {1, 3, 0, 2, 4}, {0, 2, 4, 3, 1}},
        {"only undated", {none, none, none}, {0, 1, 2}, {0, 1, 2}},
        {"already sorted", {kMay1, kMay1 + 1, kMay3}, {0, 1, 2}, {2, 1, 0}},
    };
    for (const SortCase& c : cases) {
        QList<EntryV3::Ptr> all;
        for (const std::optional<double>& d : c.dates) all.append(dated(d));

        QList<EntryV3::Ptr> list = all;
        EntryV3::sortByDate(list, false);
        EXPECT_EQ(indexesOf(list, all), c.oldestFirst) << c.name;

        // Back to the input order first: sorting the previous result again would make ties follow
        // that result and not the input.
        list = all;
        EntryV3::sortByDate(list, true);
        EXPECT_EQ(indexesOf(list, all), c.latestFirst) << c.name;
    }
}

TEST(SortByDate, OldestFirstAgreesWithTheEntryOrder) {
    QList<EntryV3::Ptr> list;
    // 7919 and 1000 share no factor, so the dated entries get distinct, scattered values (i = 1
    // gives 919, i = 2 gives 838); every seventh entry, from i = 0 on, is undated.
    for (int i = 0; i < 200; ++i) list.append(dated(i % 7 == 0 ? std::nullopt : std::optional<double>((i * 7919) % 1000)));
    EntryV3::sortByDate(list, false);
    // Asks that no entry be less than the one before it, which still lets equal neighbours pass.
    for (qsizetype i = 1; i < list.size(); ++i) EXPECT_FALSE(*list[i] < *list[i - 1]) << i;
}

TEST(OrganiseByDay, GroupsByTheDevicesDaysAcrossADaylightSavingChange) {
    // Berlin moves to summer time on 31 March 2024: that day has 23 hours.
    const double mar30late = at("Europe/Berlin", 2024, 3, 30, 23, 30);
    // Still winter time: 00:30 in Berlin is 23:30 UTC and 19:30 in New York, both on 30 March, so
    // this entry belongs to different days in the two cases below.
    const double mar31early = at("Europe/Berlin", 2024, 3, 31, 0, 30);
    const double mar31noon = at("Europe/Berlin", 2024, 3, 31, 12, 0);
    const double mar31late = at("Europe/Berlin", 2024, 3, 31, 23, 30);
    const double apr1early = at("Europe/Berlin", 2024, 4, 1, 0, 15);

    struct Case {
        const char* zone;
        // Expected groups: day start (in the device zone) → entry indexes in input order.
        std::vector<std::pair<double, QList<int>>> days;
    };
    // Index 5 is earlier than index 3 but stands after it in the New York group {2, 3, 5}: entries
    // keep list order within a day and are not sorted. Index 4 is undated and appears nowhere.
    const Case cases[] = {
        {"Europe/Berlin",
         {{at("Europe/Berlin", 2024, 3, 30, 0, 0), {0}},
          {at("Europe/Berlin", 2024, 3, 31, 0, 0), {1, 2, 5}},
          {at("Europe/Berlin", 2024, 4, 1, 0, 0), {3}}}},
        // The same moments seen from New York (which changed two weeks earlier).
        {"America/New_York",
         {{at("America/New_York", 2024, 3, 30, 0, 0), {0, 1}},
          {at("America/New_York", 2024, 3, 31, 0, 0), {2, 3, 5}}}},
    };
    // Written in Tokyo, where they fall on 31 March (0, 1, 2) and 1 April (3, 5):
    // the entry's own zone must not matter.
    const std::vector<std::optional<double>> dates = {mar30late, mar31early, mar31noon, apr1early, std::nullopt,
                                                      mar31late};
    for (const Case& c : cases) {
        DeviceZone zone(c.zone);
        QList<EntryV3::Ptr> all;
        for (const std::optional<double>& d : dates) all.append(dated(d));

        const std::map<Date, QList<EntryV3::Ptr>> byDay = EntryV3::organiseByDay(all);
        // Has to be fatal: the loop below steps the map and the case's days together and would run
        // past the end of a shorter map. The map is ordered by Date, so a case must list its days
        // in ascending order.
        ASSERT_EQ(byDay.size(), c.days.size()) << c.zone;
        auto it = byDay.begin();
        for (const auto& [start, indexes] : c.days) {
            EXPECT_EQ(it->first.timeIntervalSince1970(), start) << c.zone;
            // The keys are the day starts that callers look up.
            EXPECT_EQ(it->first, it->second.first()->date()->startOfDay()) << c.zone;
            EXPECT_EQ(indexesOf(it->second, all), indexes) << c.zone;
            ++it;
        }
    }
}

TEST(OrganiseByDay, EmptyAndUndatedListsGiveNoDays) {
    EXPECT_TRUE(EntryV3::organiseByDay({}).empty());
    EXPECT_TRUE(EntryV3::organiseByDay({dated(std::nullopt), dated(std::nullopt)}).empty());
}

// The day table as its definition says: every dated entry under the start
// of its own day, in list order.
std::map<Date, QList<EntryV3::Ptr>> byStartOfDay(const QList<EntryV3::Ptr>& entries) {
    std::map<Date, QList<EntryV3::Ptr>> byDay;
    for (const EntryV3::Ptr& e : entries) {
        const std::optional<Date> date = e->date();
        // A NaN or infinite date passes the first test, yet it has no day, and a NaN key would
        // break the ordering that std::map relies on.
        if (date && std::isfinite(date->timeIntervalSince1970())) byDay[date->startOfDay()].append(e);
    }
    return byDay;
}

// Moments that test a day table in the device's zone: around each of the
// zone's transitions from 1970 to 2040 and the midnights next to them, to the
// millisecond and below, and a spread over five centuries.
std::vector<double> awkwardMoments() {
    std::vector<double> seconds;
    // Reads the device's default, so the moments fit the zone under test only once DeviceZone is
    // set. The object returned by createDefault belongs to the caller.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone.get());
    const double nudges[] = {-86400, -3600, -1, -0.001, -0.0005, 0, 0.0005, 0.001, 1, 3600, 86400};
    if (basic) {
        icu::TimeZoneTransition transition;
        double from = 0;
        // ICU counts in milliseconds, and 2.2e12 falls in 2039. A zone with a yearly rule has
        // transitions without end, so this bound is what stops the walk; passing false leaves out
        // a transition at from itself and keeps the walk moving.
        while (basic->getNextTransition(from, false, transition) && transition.getTime() < 2.2e12) {
            from = transition.getTime();
            const double t = from / 1000.0;
            for (const double n : nudges) seconds.push_back(t + n);
            // The days before, of and after the change, each start nudged eleven ways: with the
            // loop above that makes 44 moments for one transition.
            for (const double moment : {t - 86400, t, t + 86400}) {
                const double start = Date(moment).startOfDay().timeIntervalSince1970();
                for (const double n : nudges) seconds.push_back(start + n);
            }
        }
    }
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> years(-270.0 * 365.25 * 86400, 280.0 * 365.25 * 86400);
    for (int i = 0; i < 3000; ++i) seconds.push_back(years(random));
    for (int i = 0; i < 300; ++i) seconds.push_back(std::round(years(random) / 86400) * 86400);  // UTC midnights
    return seconds;
}

TEST(OrganiseByDay, EqualsTheDayStartsOfEveryEntryAcrossZonesAndTheirTransitions) {
    struct Case {
        const char* zone;
        const char* locale;
        const char* why;
    };
    const Case cases[] = {
        {"Europe/Berlin", "en_US", "summer time at 02:00"},
        {"America/New_York", "en_US", "summer time after 2007 from a rule"},
        {"America/Sao_Paulo", "pt_BR", "summer time began at midnight: days that start at 01:00"},
        {"Asia/Beirut", "en_US", "summer time at midnight"},
        {"America/Havana", "es_CU", "clocks back at 01:00 to midnight: a repeated first hour"},
        {"America/Santiago", "es_CL", "changes at 24:00"},
        {"Australia/Lord_Howe", "en_AU", "half an hour of summer time"},
        {"Europe/Dublin", "en_IE", "negative summer time in the data"},
        {"Antarctica/Troll", "en_US", "two hours of summer time"},
        {"Pacific/Apia", "en_US", "30 December 2011 skipped over the date line"},
        {"Pacific/Kiritimati", "en_US", "UTC+14, a day skipped in 1994"},
        {"Asia/Kolkata", "en_IN", "a half-hour offset and no transitions for decades"},
        {"America/St_Johns", "en_CA", "half-hour offset with summer time"},
        {"Africa/Casablanca", "fr_MA", "summer time suspended each Ramadan"},
        {"UTC", "en_US", "no transitions at all"},
        {"Europe/Berlin", "th_TH", "a Buddhist calendar"},
        {"Asia/Tokyo", "ja_JP@calendar=japanese", "eras of the Japanese calendar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.locale + ": " + c.why);
        DeviceZone zone(c.zone);
        const icu::Locale savedLocale = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        // The locale decides which calendar ICU uses by default, so the Buddhist and Japanese
        // cases check that the grouping still agrees with startOfDay under another calendar.
        icu::Locale::setDefault(icu::Locale(c.locale), status);

        QList<EntryV3::Ptr> all;
        for (const double s : awkwardMoments()) all.append(dated(s));
        // Put in the middle, so that the unsorted list has dated entries on both sides of the
        // undated and the NaN one.
        for (const std::optional<double> odd : {std::optional<double>(), std::optional<double>(std::nan(""))})
            all.insert(all.size() / 2, dated(odd));
        QList<EntryV3::Ptr> sorted = all;
        EntryV3::sortByDate(sorted, false);

        // Sorted as the timeline keeps them, and in no order at all.
        for (const QList<EntryV3::Ptr>* list : {&sorted, &all}) {
            // Worked out anew for each list, because the order inside a day follows the list it
            // came from.
            const std::map<Date, QList<EntryV3::Ptr>> expected = byStartOfDay(*list);
            const std::map<Date, QList<EntryV3::Ptr>> byDay = EntryV3::organiseByDay(*list);
            ASSERT_EQ(byDay.size(), expected.size());
            auto want = expected.begin();
            for (auto got = byDay.begin(); got != byDay.end(); ++got, ++want) {
                ASSERT_EQ(got->first, want->first)
                    << "day of " << want->second.first()->date()->stringValue().toStdString();
                ASSERT_TRUE(got->second == want->second)
                    << "entries of the day " << want->first.stringValue().toStdString();
            }
        }
        icu::Locale::setDefault(savedLocale, status);
    }
}

// Both at once equals the order check, the sort and the grouping one after
// the other; lists long enough to be read on several threads included.
TEST(SortAndOrganiseByDay, EqualsTheCheckTheSortAndTheGroupingInTurn) {
    DeviceZone zone("Europe/Berlin");
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<std::optional<double>> dates;
        bool outOfOrder;
    };
    std::vector<Case> cases = {
        {"empty", {}, false},
        {"one undated", {std::nullopt}, false},
        {"in order, ties kept, undated last", {kMay1, kMay1, kMay1 + 60, kMay3, std::nullopt, std::nullopt}, false},
        {"a later date first", {kMay3, kMay1, kMay1 + 60}, true},
        {"an undated entry before a dated one", {kMay1, std::nullopt, kMay3}, true},
        {"undated first", {std::nullopt, kMay1}, true},
        // NaN is no date to the sort, but a date that compares with nothing to the check.
        {"NaN between dates", {kMay1, nan, kMay3}, false},
        {"NaN after an undated entry", {kMay1, std::nullopt, nan}, true},
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> years(0, 5 * 365.25 * 86400);
    for (const bool sorted : {true, false}) {
        Case big{sorted ? "5000 in order" : "5000 shuffled", {}, !sorted};
        // Dates reach up to five years back from 1 May 2024, with every 97th entry undated. Index
        // 0 is one of them, so the shuffled list is out of order whatever the random dates are.
        for (int i = 0; i < 5000; ++i) big.dates.push_back(i % 97 == 0 ? std::nullopt : std::optional(kMay1 - years(random)));
        if (sorted) {
            std::sort(big.dates.begin(), big.dates.end(), [](const auto& a, const auto& b) {
                // Puts undated entries last: one with a date goes before one without, and two
                // undated ones count as equal, as std::sort requires.
                return a && (!b || *a < *b);
            });
        }
        cases.push_back(big);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<EntryV3::Ptr> all;
        for (const std::optional<double>& d : c.dates) all.append(dated(d));
        const EntryV3::DateOrder order = EntryV3::sortAndOrganiseByDay(all);
        EXPECT_EQ(order.wasOutOfOrder, c.outOfOrder);
        QList<EntryV3::Ptr> expected = all;
        // A list found in order has to come back as given, not sorted again: for May 1, NaN, May 3
        // the expected indexes stay {0, 1, 2}.
        if (c.outOfOrder) EntryV3::sortByDate(expected, false);
        EXPECT_EQ(indexesOf(order.sorted, all), indexesOf(expected, all));
        EXPECT_TRUE(order.byDay == EntryV3::organiseByDay(expected));
    }
}

TEST(OrganiseByMonth, GroupsInTheDevicesMonthsInTheRequestedOrder) {
    DeviceZone zone("Europe/Berlin");
    // 31 December 2023 23:30 UTC is already January in Berlin.
    const double dec2023 = at("Europe/Berlin", 2023, 12, 15, 10, 0);
    const double newYearsEve = at("UTC", 2023, 12, 31, 23, 30);
    const double jan2024 = at("Europe/Berlin", 2024, 1, 20, 8, 0);
    const double dec2022 = at("Europe/Berlin", 2022, 12, 1, 9, 0);
    const std::vector<std::optional<double>> dates = {jan2024, std::nullopt, dec2023, newYearsEve, dec2022,
                                                      std::nullopt};
    QList<EntryV3::Ptr> all;
    // Written in UTC, where index 3 is still in December 2023: grouping by the entry's own zone
    // would put it beside index 2 instead of index 0.
    for (const std::optional<double>& d : dates) all.append(dated(d, QStringLiteral("UTC")));
    const QList<EntryV3::Ptr> before = all;

    struct Group {
        int year, month;
        QList<int> entries;
    };
    struct Case {
        bool latestFirst;
        std::vector<Group> groups;
        QList<int> original;
        QList<int> unknown;
    };
    // Undated entries are in no month group but do stand in the flat list, last for oldest first
    // and leading for latest first; unknown has them in input order either way. The two Decembers
    // stay apart, as a group is a year and a month.
    const Case cases[] = {
        {false, {{2022, 12, {4}}, {2023, 12, {2}}, {2024, 1, {3, 0}}}, {4, 2, 3, 0, 1, 5}, {1, 5}},
        {true, {{2024, 1, {0, 3}}, {2023, 12, {2}}, {2022, 12, {4}}}, {1, 5, 0, 3, 2, 4}, {1, 5}},
    };
    for (const Case& c : cases) {
        const EntryV3::OrganisedByMonth result = EntryV3::organiseByMonth(all, c.latestFirst);
        ASSERT_EQ(result.organisedSorted.size(), qsizetype(c.groups.size())) << c.latestFirst;
        for (size_t i = 0; i < c.groups.size(); ++i) {
            const EntryV3::MonthGroup& g = result.organisedSorted[qsizetype(i)];
            EXPECT_EQ(g.year, c.groups[i].year) << c.latestFirst << " group " << i;
            EXPECT_EQ(g.month, c.groups[i].month) << c.latestFirst << " group " << i;
            EXPECT_EQ(indexesOf(g.entries, all), c.groups[i].entries) << c.latestFirst << " group " << i;
        }
        EXPECT_EQ(indexesOf(result.originalSorted, all), c.original) << c.latestFirst;
        EXPECT_EQ(indexesOf(result.unknown, all), c.unknown) << c.latestFirst;
        EXPECT_EQ(all, before) << "the caller's list is not reordered";
    }
}

TEST(OrganiseByMonth, EmptyListGivesThreeEmptyLists) {
    // With no entries there must be no month group, not even an empty one.
    const EntryV3::OrganisedByMonth result = EntryV3::organiseByMonth({}, false);
    EXPECT_TRUE(result.organisedSorted.isEmpty());
    EXPECT_TRUE(result.originalSorted.isEmpty());
    EXPECT_TRUE(result.unknown.isEmpty());
}
