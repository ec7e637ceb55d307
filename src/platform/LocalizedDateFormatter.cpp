/*
 * Turns seconds since 1970 into text with an ICU formatter that is built on the first call and
 * kept. Each call to string() first checks the default locale's name and rebuilds the formatter if
 * it changed, then brings the time zone up to date, then formats. setTimeZone() only records the
 * wish; the next call applies it.
 */
#include "platform/LocalizedDateFormatter.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

LocalizedDateFormatter::LocalizedDateFormatter(QString format, Kind kind) : m_format(std::move(format)), m_kind(kind) {}

LocalizedDateFormatter::~LocalizedDateFormatter() = default;

void LocalizedDateFormatter::setTimeZone(const QString& identifier) {
    m_zone = identifier;
}

QString LocalizedDateFormatter::string(double secondsSince1970) {
    const icu::Locale locale = icu::Locale::getDefault();
    // A build that fails leaves m_formatter null, so that call returns an empty string and the
    // next one tries again.
    if (!m_formatter || m_localeName != locale.getName()) {
        m_formatter.reset();
        // A new formatter starts in the default zone, so forgetting the applied one makes the
        // block below set m_zone again.
        m_appliedZone.clear();
        m_localeName = locale.getName();
        UErrorCode status = U_ZERO_ERROR;
        if (m_kind == Kind::ShortTime) {
            m_formatter.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
            if (!m_formatter) return {};
        } else if (m_kind == Kind::FullDateShortTime) {
            m_formatter.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kFull, icu::DateFormat::kShort, locale));
            if (!m_formatter) return {};
        } else {
            icu::UnicodeString pattern(reinterpret_cast<const UChar*>(m_format.utf16()), int32_t(m_format.size()));
            if (m_kind == Kind::Template) {
                std::unique_ptr<icu::DateTimePatternGenerator> generator(
                    icu::DateTimePatternGenerator::createInstance(locale, status));
                if (U_FAILURE(status) || !generator) return {};
                pattern = generator->getBestPattern(pattern, status);
                if (U_FAILURE(status)) return {};
            }
            auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_FAILURE(status)) return {};
            m_formatter = std::move(formatter);
        }
    }
    if (m_zone.isEmpty()) {
        // The default zone is read at each call: the user may change it while the program runs.
        m_formatter->adoptTimeZone(icu::TimeZone::createDefault());
        // Without this, going from a set zone to the default and back to the same zone would look
        // already applied.
        m_appliedZone.clear();
    } else if (m_appliedZone != m_zone) {
        const icu::UnicodeString id(reinterpret_cast<const UChar*>(m_zone.utf16()), int32_t(m_zone.size()));
        m_formatter->adoptTimeZone(icu::TimeZone::createTimeZone(id));
        m_appliedZone = m_zone;
    }
    icu::UnicodeString out;
    // ICU counts milliseconds: 1.5 seconds is passed as 1500.0.
    m_formatter->format(secondsSince1970 * 1000.0, out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}
