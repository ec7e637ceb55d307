#pragma once

// ICU locale and zone pinned for one test, and days as the calendar counts them.

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

class IcuLocaleScope {
public:
    IcuLocaleScope(const char* locale, const char* zone) : m_locale(icu::Locale::getDefault()) {
        m_zone.reset(icu::TimeZone::createDefault());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~IcuLocaleScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        icu::TimeZone::adoptDefault(m_zone.release());
    }

private:
    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
};

// Seconds since 1970 of a Gregorian date and time in ICU's default zone.
inline double icuDate(int year, int month, int day, int hour = 0, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(status);
    cal.clear();
    cal.set(year, month - 1, day, hour, minute, 0);
    return cal.getTime(status) / 1000.0;
}

// 1 = Sunday … 7 = Saturday of a date in ICU's default zone.
inline int icuWeekday(double seconds) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(status);
    cal.setTime(seconds * 1000.0, status);
    return cal.get(UCAL_DAY_OF_WEEK, status);
}
