#include "entrystore/TimeZone.h"

#include <unicode/basictz.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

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

struct MadeZone {
    std::unique_ptr<icu::TimeZone> zone;  // null when ICU could not make one
    bool unknown = true;
};

// The zone of an identifier. Making one reads ICU's zone data, and a journal
// load asks for the same few zones thousands of times, so each thread keeps
// the zones it made (its own copies: an ICU zone is not shared between threads).
// The result is valid until the next call on the same thread.
const MadeZone& zoneFor(const QString& identifier) {
    thread_local std::unordered_map<QString, MadeZone> zones;
    if (const auto it = zones.find(identifier); it != zones.end()) return it->second;
    if (zones.size() >= 64) zones.clear();
    MadeZone made;
    made.zone.reset(icu::TimeZone::createTimeZone(toIcu(identifier)));
    made.unknown = !made.zone || isUnknown(*made.zone);
    return zones.emplace(identifier, std::move(made)).first->second;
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
    if (zoneFor(identifier).unknown) return std::nullopt;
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
    const icu::TimeZone* zone = zoneFor(m_identifier).zone.get();
    if (!zone) return 0;
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(at.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

std::optional<QString> TimeZone::abbreviation(Date at) const {
    const icu::TimeZone* zone = zoneFor(m_identifier).zone.get();
    if (!zone) return std::nullopt;
    // The zone's own rules say whether daylight time holds at that moment.
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(at.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString name;
    zone->getDisplayName(dst != 0, icu::TimeZone::SHORT, icu::Locale::getDefault(), name);
    if (name.isEmpty()) return std::nullopt;
    return fromIcu(name);
}

namespace {

// A formatter for the default locale and a template (none: medium date, short
// time). Making one builds ICU's pattern tables, which took longer than the
// rest of showing an entry page, so each thread keeps the ones it made. The
// result is valid until the next call on the same thread; its zone is the
// caller's to set.
icu::DateFormat* formatterFor(const QString& dateTemplate) {
    thread_local std::unordered_map<QString, std::unique_ptr<icu::DateFormat>> formatters;
    const icu::Locale locale = icu::Locale::getDefault();
    const QString key = QString::fromLatin1(locale.getName()) + QLatin1Char('|') + dateTemplate;
    if (const auto it = formatters.find(key); it != formatters.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> formatter;
    if (dateTemplate.isEmpty()) {
        formatter.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    } else {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status) || !generator) return nullptr;
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(dateTemplate), status);
        if (U_FAILURE(status)) return nullptr;
        formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) return nullptr;
    }
    if (!formatter) return nullptr;
    if (formatters.size() >= 32) formatters.clear();
    return formatters.emplace(key, std::move(formatter)).first->second.get();
}

}  // namespace

QString TimeZone::formatDate(Date date, const QString& dateTemplate) const {
    icu::DateFormat* formatter = formatterFor(dateTemplate);
    if (!formatter) return {};
    const icu::TimeZone* zone = zoneFor(m_identifier).zone.get();
    if (zone)
        formatter->setTimeZone(*zone);
    else
        formatter->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    formatter->format(date.timeIntervalSince1970() * 1000.0, out);
    return fromIcu(out);
}

QDateTime TimeZone::wallClock(Date at) const {
    const qint64 ms = qint64(std::floor(at.timeIntervalSince1970() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(ms + qint64(secondsFromGMT(at)) * 1000, Qt::UTC);
}

Date TimeZone::dateFromWallClock(const QDateTime& fields) const {
    const QDateTime asUtc(fields.date(), fields.time(), Qt::UTC);
    const double local = double(asUtc.toMSecsSinceEpoch());
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::TimeZone* zone = zoneFor(m_identifier).zone.get();
    if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone)) {
        // "Former" reads a skipped time with the offset before the change
        // (so it lands after the gap) and a repeated time as its first instance.
        basic->getOffsetFromLocal(local, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst, status);
    } else if (zone) {
        zone->getOffset(local, true, raw, dst, status);
    }
    if (U_FAILURE(status)) raw = dst = 0;
    return Date((local - double(raw) - double(dst)) / 1000.0);
}
