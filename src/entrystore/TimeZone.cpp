#include "entrystore/TimeZone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>

namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

bool isUnknown(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    return id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

}  // namespace

TimeZone TimeZone::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!zone || isUnknown(*zone)) return TimeZone(QStringLiteral("GMT"));
    icu::UnicodeString id;
    zone->getID(id);
    return TimeZone(fromIcu(id));
}

std::optional<TimeZone> TimeZone::withIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return std::nullopt;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(identifier)));
    if (!zone || isUnknown(*zone)) return std::nullopt;
    return TimeZone(identifier);
}

std::optional<TimeZone> TimeZone::withSecondsFromGMT(int seconds) {
    if (std::abs(seconds) > 18 * 3600) return std::nullopt;
    if (seconds == 0) return TimeZone(QStringLiteral("GMT"));
    const int minutes = std::abs(seconds) / 60;
    return TimeZone(QStringLiteral("GMT%1%2%3")
                        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                        .arg(minutes % 60, 2, 10, QLatin1Char('0')));
}

int TimeZone::secondsFromGMT(Date at) const {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(m_identifier)));
    if (!zone) return 0;
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(at.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}
