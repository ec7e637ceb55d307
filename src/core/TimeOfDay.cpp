/*
 * Converts between clock times, their text and moments in time. fromString() keeps whatever
 * numbers the text holds, and only normalize() folds them into one day. date() and upcomingDate()
 * do no folding: they log a line and return none for out-of-range values, so 25:00 must pass
 * through normalize() to count as 01:00.
 */
#include "core/TimeOfDay.h"

#include "core/Log.h"

#include <QRegularExpression>
#include <QStringList>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace {

constexpr qint64 kSecondsPerDay = 86400;

bool isNormal(const TimeOfDay& t) {
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

// An optional sign and digits only, within 64 bits; anything else counts as 0.
qint64 partValue(const QString& part) {
    // toLongLong() alone skips blanks around a number, so " 7" would read as 7; the pattern makes
    // it 0.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    if (!wholeNumber.match(part).hasMatch()) return 0;
    bool ok = false;
    const qint64 value = part.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString twoDigits(qint64 n) {
    // Only a single character is padded: 5 gives "05", while -5 and 123 stay as they are.
    const QString text = QString::number(n);
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}

}  // namespace

TimeOfDay::TimeOfDay(Date date) {
    const Date::Components c = date.dateComponents();
    hour = c.hour;
    minute = c.minute;
    second = 0;
}

TimeOfDay TimeOfDay::now() {
    const Date::Components c = Date::now().dateComponents();
    TimeOfDay t(c.hour, c.minute, c.second);
    t.normalize();
    return t;
}

std::optional<TimeOfDay> TimeOfDay::fromString(const QString& text) {
    // Every ":" ends a part, also an empty one; a trailing empty remainder is no part.
    QStringList parts = text.split(QLatin1Char(':'));
    // Only one empty part is dropped: "12:" leaves one part and gives none, while "12::" leaves
    // "12" and "" and gives 12:00.
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    if (parts.size() < 2) return std::nullopt;
    return TimeOfDay(partValue(parts[0]), partValue(parts[1]), parts.size() > 2 ? partValue(parts[2]) : 0);
}

QString TimeOfDay::string(bool includeSeconds) const {
    QString out = twoDigits(hour) + QLatin1Char(':') + twoDigits(minute);
    if (includeSeconds) out += QLatin1Char(':') + twoDigits(second);
    return out;
}

std::optional<Date> TimeOfDay::date() const {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString("HH:mm:ss"), icu::Locale("en_US_POSIX"), status);
    if (U_SUCCESS(status)) {
        // A lenient parser would carry 25:00:00 into the next day instead of reporting an error.
        formatter.setLenient(false);
        const QString text = string(true);
        const UDate parsed =
            formatter.parse(icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size())), status);
        if (U_SUCCESS(status)) return Date(parsed / 1000.0);
    }
    NSLog(QStringLiteral("Date of time failed to be determined"));
    return std::nullopt;
}

std::optional<Date> TimeOfDay::upcomingDate() const { return upcomingDate(Date::now()); }

std::optional<Date> TimeOfDay::upcomingDate(Date now) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (isNormal(*this) && U_SUCCESS(status) && calendar) {
        calendar->setTime(now.timeIntervalSince1970() * 1000.0, status);
        // The year counts within its era, so both are needed to set the same day again.
        const int32_t era = calendar->get(UCAL_ERA, status);
        const int32_t year = calendar->get(UCAL_YEAR, status);
        const int32_t month = calendar->get(UCAL_MONTH, status);
        const int32_t day = calendar->get(UCAL_DATE, status);
        // Whole calendar days, so the wall-clock time holds across a
        // daylight-saving change; a time the change skips resolves to the
        // same distance past it (02:30 becomes 03:30).
        for (int32_t offset = 0; offset <= 3 && U_SUCCESS(status); ++offset) {
            // Drops the milliseconds left by setTime(), which would otherwise end up in the
            // candidate.
            calendar->clear();
            calendar->set(UCAL_ERA, era);
            // Day numbers past the end of the month carry over: 31 January plus 1 is 1 February.
            calendar->set(year, month, day + offset, int32_t(hour), int32_t(minute), int32_t(second));
            const Date candidate(calendar->getTime(status) / 1000.0);
            // A moment equal to now qualifies. At 10:00, a time of 07:00 fails for offset 0 and is
            // found at offset 1.
            if (U_SUCCESS(status) && candidate >= now) return candidate;
        }
    }
    NSLog(QStringLiteral("Upcoming date of time failed to be determined"));
    return std::nullopt;
}

void TimeOfDay::normalize() {
    // 128 bits: hours parsed from text may be near the 64-bit limit.
    const __int128 total = __int128(hour) * 3600 + __int128(minute) * 60 + __int128(second);
    qint64 inDay = qint64(total % kSecondsPerDay);
    // The remainder takes the sign of total: minus 30 minutes gives -1800, plus 86400 is 84600,
    // which is 23:30.
    if (inDay < 0) inDay += kSecondsPerDay;
    hour = inDay / 3600;
    minute = inDay / 60 % 60;
    second = inDay % 60;
}
