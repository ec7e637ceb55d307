#include "entrystore/EntryV3.h"
#include "entrystore/EntryV3Internal.h"

#include <QHash>

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// An entry with its date read once, so the comparisons take no lock.
struct Keyed {
    std::optional<double> date;
    EntryV3::Ptr entry;
};

std::optional<double> sortKeyOf(const std::optional<Date>& date) {
    // A NaN would break the ordering the sort relies on; it is no date.
    if (!date || std::isnan(date->timeIntervalSince1970())) return std::nullopt;
    return date->timeIntervalSince1970();
}

std::optional<double> sortKeyOf(const EntryV3::Ptr& entry) {
    return entry ? sortKeyOf(entry->date()) : std::nullopt;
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

    const icu::Calendar* calendar() const { return m_calendar.get(); }

private:
    std::unique_ptr<icu::Calendar> m_calendar;
};

// The local day of an instant worked out as the calendar does it: the whole
// days of the wall-clock time, UTC plus the zone's offset at that instant.
// Between two transitions of the zone the offset is fixed, so the zone is
// asked once per span (half a year where clocks change) instead of once per
// entry. Where the arithmetic could round differently from the calendar, or
// a day starts near a transition, it answers less and the caller asks the
// calendar.
class LocalDays {
public:
    explicit LocalDays(const icu::Calendar* calendar) {
        // Other calendars' fields (leap months) do not all survive the way
        // back to a day start: they keep to the calendar.
        if (calendar && std::strcmp(calendar->getType(), "gregorian") == 0)
            m_zone = dynamic_cast<const icu::BasicTimeZone*>(&calendar->getTimeZone());
    }

    struct Day {
        qint64 number = 0;          // local days since 1970
        std::optional<Date> start;  // none when a transition is near the day
    };

    std::optional<Day> dayOf(double seconds) {
        const double ms = seconds * 1000.0;  // as the calendar is given it
        if (!m_zone || !(std::abs(ms) < kLimitMs)) return std::nullopt;
        if (!inSpan(ms) && (!enterSpan(ms) || !inSpan(ms))) return std::nullopt;
        const double local = ms + m_offset;
        const double number = std::floor(local / kDayMs);
        const double midnight = number * kDayMs;
        if (local - midnight < 1.0 || midnight + kDayMs - local < 1.0) return std::nullopt;
        Day day{qint64(number), std::nullopt};
        // The wall-clock midnight maps back with this span's offset only when
        // no transition is within reach of it.
        const double startMs = midnight - m_offset;
        if (startMs - kMarginMs >= m_spanStart && startMs + kDayMs + kMarginMs <= m_spanEnd)
            day.start = Date(startMs / 1000.0);
        return day;
    }

private:
    static constexpr double kDayMs = 86400000.0;
    // Offsets change by a day at most (a zone crossing the date line).
    static constexpr double kMarginMs = 2 * kDayMs;
    // About the years 1720 to 2250: beyond them the calendar answers.
    static constexpr double kLimitMs = 8e12;

    // A millisecond off each end, so rounding at a transition does not count.
    bool inSpan(double ms) const { return ms >= m_spanStart + 1.0 && ms < m_spanEnd - 1.0; }

    bool enterSpan(double ms) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        m_zone->getOffset(ms, false, raw, dst, status);
        if (U_FAILURE(status)) return false;
        m_offset = double(raw + dst);
        constexpr double infinity = std::numeric_limits<double>::infinity();
        icu::TimeZoneTransition transition;
        m_spanStart = m_zone->getPreviousTransition(ms, true, transition) ? transition.getTime() : -infinity;
        m_spanEnd = m_zone->getNextTransition(ms, false, transition) ? transition.getTime() : infinity;
        return true;
    }

    const icu::BasicTimeZone* m_zone = nullptr;
    double m_offset = 0;
    double m_spanStart = 0;
    double m_spanEnd = 0;  // an empty span until the first instant
};

qint64 monthKey(const DeviceCalendar::Day& d) {
    return (qint64(d.era) << 40) + (qint64(d.year) << 8) + d.month;
}

// The days of the entries, with the date of each from keyOf(index).
template <typename KeyOf>
std::map<Date, QList<EntryV3::Ptr>> organiseByDay(const QList<EntryV3::Ptr>& entries, KeyOf keyOf) {
    using Ptr = EntryV3::Ptr;
    std::map<Date, QList<Ptr>> byDay;
    DeviceCalendar calendar;
    LocalDays localDays(calendar.calendar());
    // Each day's list, found by the local day number or, where the
    // arithmetic gives way, by the calendar's day: the day start is worked
    // out once per day, not once per entry. Map nodes stay put while the map
    // grows.
    QHash<qint64, QList<Ptr>*> listOfNumber;
    QHash<qint64, QList<Ptr>*> listOfCalendarDay;
    // The hint puts the days of a sorted list at the map's end at once.
    const auto listOfStart = [&](Date start) { return &byDay.try_emplace(byDay.end(), start)->second; };
    const auto listOnCalendar = [&](double seconds) -> QList<Ptr>* {
        const std::optional<DeviceCalendar::Day> day = calendar.dayOf(seconds);
        if (!day) return nullptr;
        QList<Ptr>*& list = listOfCalendarDay[(monthKey(*day) << 5) + day->day];
        if (!list) {
            const std::optional<Date> start = calendar.startOf(*day);
            if (!start) return nullptr;
            list = listOfStart(*start);
        }
        return list;
    };
    // Sorted entries come day by day: each run of one day's entries is
    // copied into its list in one piece.
    std::optional<qint64> lastNumber;
    QList<Ptr>* lastList = nullptr;
    QList<Ptr>* runList = nullptr;
    qsizetype runStart = 0;
    const auto endRun = [&](qsizetype end) {
        if (!runList || end == runStart) return;
        if (runList->isEmpty())
            *runList = entries.sliced(runStart, end - runStart);
        else
            runList->append(entries.sliced(runStart, end - runStart));
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::optional<double> seconds = keyOf(i);
        QList<Ptr>* list = nullptr;
        if (!seconds) {
            // undated: in no day
        } else if (const std::optional<LocalDays::Day> day = localDays.dayOf(*seconds)) {
            if (day->number == lastNumber) {
                list = lastList;
            } else {
                QList<Ptr>*& found = listOfNumber[day->number];
                if (!found) found = day->start ? listOfStart(*day->start) : listOnCalendar(*seconds);
                list = found;
                lastNumber = day->number;
                lastList = list;
            }
        } else {
            list = listOnCalendar(*seconds);
        }
        if (list != runList) {
            endRun(i);
            runList = list;
            runStart = i;
        }
    }
    endRun(entries.size());
    return byDay;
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
    return ::organiseByDay(entries, [&](qsizetype i) { return sortKeyOf(entries.at(i)); });
}

EntryV3::DateOrder EntryV3::sortAndOrganiseByDay(const QList<Ptr>& entries) {
    // Reading a date waits for its entry's lock and memory: the reads are
    // what takes time in a long list, so they are shared out.
    std::vector<std::optional<Date>> dates(size_t(entries.size()));
    entryv3_detail::parallelFor(entries.size(), [&](qsizetype i) {
        if (const Ptr& entry = entries.at(i)) dates[size_t(i)] = entry->date();
    });
    DateOrder order;
    for (size_t i = 1; i < dates.size() && !order.wasOutOfOrder; ++i)
        order.wasOutOfOrder = dates[i] && (!dates[i - 1] || *dates[i] < *dates[i - 1]);
    if (!order.wasOutOfOrder) {
        order.sorted = entries;
        order.byDay = ::organiseByDay(entries, [&](qsizetype i) { return sortKeyOf(dates[size_t(i)]); });
        return order;
    }
    std::vector<Keyed> keyed;
    keyed.reserve(dates.size());
    for (qsizetype i = 0; i < entries.size(); ++i) keyed.push_back({sortKeyOf(dates[size_t(i)]), entries.at(i)});
    std::stable_sort(keyed.begin(), keyed.end(), oldestFirst);
    order.sorted.reserve(entries.size());
    for (const Keyed& k : keyed) order.sorted.append(k.entry);
    order.byDay = ::organiseByDay(order.sorted, [&](qsizetype i) { return keyed[size_t(i)].date; });
    return order;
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
