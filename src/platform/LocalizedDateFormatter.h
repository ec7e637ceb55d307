#pragma once

#include <QString>

#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

// A date formatter in ICU's default locale and zone, made once and made again
// only when the default locale changes (formatters are costly to make, and
// screens format many dates). Built either from a template of fields that the
// locale orders and words itself ("yyyyMMMM" gives "March 2026" or "März
// 2026"), from a fixed pattern ("d"), as the locale's short time ("3:07 PM")
// or as its full date with the short time ("Monday, March 2, 2026 at 3:07 PM").
// Dates are shown in ICU's default zone unless a zone is set; a zone can be
// set again for every date without making the formatter anew. One thread at
// a time.
class LocalizedDateFormatter {
public:
    enum class Kind { Template, FixedPattern, ShortTime, FullDateShortTime };

    explicit LocalizedDateFormatter(QString format, Kind kind = Kind::Template);
    ~LocalizedDateFormatter();
    LocalizedDateFormatter(const LocalizedDateFormatter&) = delete;
    LocalizedDateFormatter& operator=(const LocalizedDateFormatter&) = delete;

    QString string(double secondsSince1970);

    // A zone identifier ("America/New_York"); empty: ICU's default zone,
    // read at each call.
    void setTimeZone(const QString& identifier);

private:
    QString m_format;
    Kind m_kind;
    std::string m_localeName;
    QString m_zone;
    QString m_appliedZone;
    std::unique_ptr<icu::DateFormat> m_formatter;
};
