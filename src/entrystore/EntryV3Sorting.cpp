#include "entrystore/EntryV3.h"

#include <QHash>

#include <unicode/calendar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// An entry with its date read once, so the comparisons take no lock.
struct Keyed {
    std::optional<double> date;
    EntryV3::Ptr entry;
};

std::optional<double> sortKeyOf(const EntryV3::Ptr& entry) {
    if (!entry) return std::nullopt;
    const std::optional<Date> date = entry->date();
    // A NaN would break the ordering the sort relies on; it is no date.
    if (!date || std::isnan(date->timeIntervalSince1970())) return std::nullopt;
    return date->timeIntervalSince1970();
}

bool oldestFirst(const Keyed& a, const Keyed& b) {
    if (a.date && b.date) return *a.date < *b.date;
    return a.date.has_value() && !b.date.has_value();
}

bool latestFirst(const Keyed& a, const Keyed& b) {
    if (a.date && b.date) return *a.date > *b.date;
    return !a.date.has_value() && b.date.has_value();
}

// The device's current calendar and zone, made once per grouping and reused
// for every entry (making one costs far more than asking it).
class DeviceCalendar {
public:
    DeviceCalendar() {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar.reset(icu::Calendar::createInstance(status));
        if (U_FAILURE(status)) m_calendar.reset();
    }

    struct Day {
        int era = 0;
        int year = 0;
        int month = 0;  // 1-based
        int day = 0;
        bool operator==(const Day&) const = default;
    };

    std::optional<Day> dayOf(double seconds) {
        if (!m_calendar || !std::isfinite(seconds)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(seconds * 1000.0, status);
        Day d;
        d.era = m_calendar->get(UCAL_ERA, status);
        d.year = m_calendar->get(UCAL_YEAR, status);
        d.month = m_calendar->get(UCAL_MONTH, status) + 1;
        d.day = m_calendar->get(UCAL_DATE, status);
        if (U_FAILURE(status)) return std::nullopt;
        return d;
    }

    // The first moment of the day, worked out as Date::startOfDay() does, so
    // the keys match the day starts that callers look up.
    std::optional<Date> startOf(const Day& d) {
        if (!m_calendar) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->clear();
        m_calendar->set(UCAL_ERA, d.era);
        m_calendar->set(d.year, d.month - 1, d.day, 0, 0, 0);
        const UDate ms = m_calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return Date(ms / 1000.0);
    }

private:
    std::unique_ptr<icu::Calendar> m_calendar;
};

qint64 monthKey(const DeviceCalendar::Day& d) {
    return (qint64(d.era) << 40) + (qint64(d.year) << 8) + d.month;
}

}  // namespace

void EntryV3::sortByDate(QList<Ptr>& entries, bool latestFirstOrder) {
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    for (Ptr& entry : entries) keyed.push_back({sortKeyOf(entry), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), latestFirstOrder ? latestFirst : oldestFirst);
    for (qsizetype i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[size_t(i)].entry);
}

std::map<Date, QList<EntryV3::Ptr>> EntryV3::organiseByDay(const QList<Ptr>& entries) {
    std::map<Date, QList<Ptr>> byDay;
    DeviceCalendar calendar;
    // Each calendar day's list, found by the day itself: the day start is
    // worked out once per day, not once per entry.
    QHash<qint64, QList<Ptr>*> listOfDay;
    for (const Ptr& entry : entries) {
        const std::optional<double> seconds = sortKeyOf(entry);
        if (!seconds) continue;
        const std::optional<DeviceCalendar::Day> day = calendar.dayOf(*seconds);
        if (!day) continue;
        const qint64 key = (monthKey(*day) << 5) + day->day;
        QList<Ptr>*& list = listOfDay[key];
        if (!list) {
            const std::optional<Date> start = calendar.startOf(*day);
            if (!start) continue;
            list = &byDay[*start];  // map nodes stay put while the map grows
        }
        list->append(entry);
    }
    return byDay;
}

EntryV3::OrganisedByMonth EntryV3::organiseByMonth(const QList<Ptr>& entries, bool latestFirstOrder) {
    OrganisedByMonth result;
    result.originalSorted = entries;
    sortByDate(result.originalSorted, latestFirstOrder);

    DeviceCalendar calendar;
    QHash<qint64, qsizetype> groupIndex;
    for (const Ptr& entry : std::as_const(result.originalSorted)) {
        const std::optional<double> seconds = sortKeyOf(entry);
        const std::optional<DeviceCalendar::Day> day = seconds ? calendar.dayOf(*seconds) : std::nullopt;
        if (!day) {
            result.unknown.append(entry);
            continue;
        }
        const qint64 key = monthKey(*day);
        const auto found = groupIndex.constFind(key);
        if (found != groupIndex.cend()) {
            result.organisedSorted[*found].entries.append(entry);
        } else {
            groupIndex.insert(key, result.organisedSorted.size());
            result.organisedSorted.append(MonthGroup{day->year, day->month, {entry}});
        }
    }
    return result;
}
