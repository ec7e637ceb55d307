#pragma once

#include <QString>

#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

// A date formatter in ICU's default locale and zone, made once and made again
// only when the default locale changes (formatters are costly to make, and
// screens format many dates). Built either from a template of fields that the
// locale orders and words itself ("yyyyMMMM" gives "March 2026" or "März
// 2026") or from a fixed pattern ("d"). One thread at a time.
class LocalizedDateFormatter {
public:
    enum class Kind { Template, FixedPattern };

    explicit LocalizedDateFormatter(QString format, Kind kind = Kind::Template);
    ~LocalizedDateFormatter();
    LocalizedDateFormatter(const LocalizedDateFormatter&) = delete;
    LocalizedDateFormatter& operator=(const LocalizedDateFormatter&) = delete;

    QString string(double secondsSince1970);

private:
    QString m_format;
    Kind m_kind;
    std::string m_localeName;
    std::unique_ptr<icu::SimpleDateFormat> m_formatter;
};
