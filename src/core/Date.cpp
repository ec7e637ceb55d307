/*
 * Turns a moment into calendar fields or day and month boundaries by loading it into a fresh ICU
 * calendar, changing its fields and reading the time back. ICU counts in milliseconds and Date in
 * seconds, so calendarAt and secondsOf convert at the two ends. Without a calendar the boundary
 * functions return the date unchanged and dateComponents returns zeros.
 */
#include "core/Date.h"

#include <QDateTime>

#include <unicode/calendar.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

std::unique_ptr<icu::Calendar> calendarAt(double seconds) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !cal) return nullptr;
    cal->setTime(seconds * 1000.0, status);
    return cal;
}

// The year is counted within its era, so the era is read before clear() and put back. clear() also
// drops the milliseconds, which set() does not touch.
void clearTimeOfDay(icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t y = cal.get(UCAL_YEAR, status);
    const int32_t m = cal.get(UCAL_MONTH, status);
    const int32_t d = cal.get(UCAL_DATE, status);
    const int32_t era = cal.get(UCAL_ERA, status);
    cal.clear();
    cal.set(UCAL_ERA, era);
    cal.set(y, m, d, 0, 0, 0);
}

double secondsOf(const icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    return cal.getTime(status) / 1000.0;
}

}  // namespace

Date Date::now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration<double>(since).count());
}

Date::Components Date::dateComponents() const {
    Components c;
    auto cal = calendarAt(m_seconds);
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    c.year = cal->get(UCAL_YEAR, status);
    // ICU counts months from 0, so January comes out as 1.
    c.month = cal->get(UCAL_MONTH, status) + 1;
    c.day = cal->get(UCAL_DATE, status);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal->get(UCAL_MINUTE, status);
    c.second = cal->get(UCAL_SECOND, status);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    return c;
}

Date Date::startOfDay() const {
    auto cal = calendarAt(m_seconds);
    if (!cal) return *this;
    clearTimeOfDay(*cal);
    return Date(secondsOf(*cal));
}

Date Date::endOfDay() const {
    auto cal = calendarAt(m_seconds);
    if (!cal) return *this;
    clearTimeOfDay(*cal);
    UErrorCode status = U_ZERO_ERROR;
    // A calendar day, not 24 hours, so this lands on the next midnight even when the clocks
    // change.
    cal->add(UCAL_DATE, 1, status);
    cal->add(UCAL_MILLISECOND, -1, status);
    return Date(secondsOf(*cal));
}

Date Date::startOfMonth() const {
    auto cal = calendarAt(m_seconds);
    if (!cal) return *this;
    clearTimeOfDay(*cal);
    cal->set(UCAL_DATE, 1);
    return Date(secondsOf(*cal));
}

QString Date::stringValue() const {
    // Rounds down, also before 1970: -0.0005 s becomes -1 ms and prints 1969-12-31 23:59:59, where
    // truncation would give 1970.
    const qint64 ms = static_cast<qint64>(std::floor(m_seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}
