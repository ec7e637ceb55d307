#include "entrystore/EntryV3.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <memory>
#include <vector>

namespace {

// Sets the device's time zone for one test.
class DeviceZone {
public:
    explicit DeviceZone(const char* zone) : m_saved(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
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
    auto e = std::make_shared<EntryV3>();
    EntryV3::Dictionary d{{EntryV3::Key::timezoneIdentifier, zone}};
    if (seconds) d.insert(EntryV3::Key::dateSecFrom1970, *seconds);
    e->loadDictionary(d, false);
    return e;
}

// Entries named by index, so orders read as lists of indexes.
QList<int> indexesOf(const QList<EntryV3::Ptr>& list, const QList<EntryV3::Ptr>& all) {
    QList<int> out;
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

        list = all;
        EntryV3::sortByDate(list, true);
        EXPECT_EQ(indexesOf(list, all), c.latestFirst) << c.name;
    }
}

TEST(SortByDate, OldestFirstAgreesWithTheEntryOrder) {
    QList<EntryV3::Ptr> list;
    for (int i = 0; i < 200; ++i) list.append(dated(i % 7 == 0 ? std::nullopt : std::optional<double>((i * 7919) % 1000)));
    EntryV3::sortByDate(list, false);
    for (qsizetype i = 1; i < list.size(); ++i) EXPECT_FALSE(*list[i] < *list[i - 1]) << i;
}

TEST(OrganiseByDay, GroupsByTheDevicesDaysAcrossADaylightSavingChange) {
    // Berlin moves to summer time on 31 March 2024: that day has 23 hours.
    const double mar30late = at("Europe/Berlin", 2024, 3, 30, 23, 30);
    const double mar31early = at("Europe/Berlin", 2024, 3, 31, 0, 30);
    const double mar31noon = at("Europe/Berlin", 2024, 3, 31, 12, 0);
    const double mar31late = at("Europe/Berlin", 2024, 3, 31, 23, 30);
    const double apr1early = at("Europe/Berlin", 2024, 4, 1, 0, 15);

    struct Case {
        const char* zone;
        // Expected groups: day start (in the device zone) → entry indexes in input order.
        std::vector<std::pair<double, QList<int>>> days;
    };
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
    const EntryV3::OrganisedByMonth result = EntryV3::organiseByMonth({}, false);
    EXPECT_TRUE(result.organisedSorted.isEmpty());
    EXPECT_TRUE(result.originalSorted.isEmpty());
    EXPECT_TRUE(result.unknown.isEmpty());
}
