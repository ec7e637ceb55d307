/*
 * Builds the unescaped strings that an export shows for an entry, and the headings of its months.
 * Title, date and header share one helper, so an entry without a date reads the same in all three.
 * Title and date go through one formatter whose zone stays as constructed, while the header sets
 * the zone of its own formatter before each use. Month headings need neither an entry nor an
 * object.
 */
#include "exportimport/ExportEntryTexts.h"

#include "core/SettingsV3.h"

#include <unicode/gregocal.h>

namespace {

const QString kExportUnknownDate = QStringLiteral("Unknown Date");

QString exportDateText(LocalizedDateFormatter& formatter, const std::optional<Date>& date) {
    if (!date) return kExportUnknownDate;
    return formatter.string(date->timeIntervalSince1970());
}

}  // namespace

ExportEntryTexts::ExportEntryTexts()
    : m_titleFormatter(QString(), LocalizedDateFormatter::Kind::FullDateShortTime),
      m_headerFormatter(QString(), LocalizedDateFormatter::Kind::FullDateShortTime) {}

QString ExportEntryTexts::title(const EntryV3& entry) {
    const QString title = entry.weather().value_or(QString()) + QLatin1Char(' ') +
                          exportDateText(m_titleFormatter, entry.date()) + QLatin1Char(' ') +
                          entry.mood().value_or(QString());
    // Missing weather or mood leaves its joining blank at the edge; trimming turns " Unknown Date
    // " into "Unknown Date".
    return title.trimmed();
}

QString ExportEntryTexts::date(const EntryV3& entry) { return exportDateText(m_titleFormatter, entry.date()); }

QString ExportEntryTexts::header(const EntryV3& entry) {
    const std::optional<Date> date = entry.date();
    // The title below shows the device's time; a second time in the entry's
    // zone would make one moment read as two.
    const TimeZone zone = TimeZone::current();
    m_headerFormatter.setTimeZone(zone.identifier());
    QString abbreviation;
    if (date) abbreviation = zone.abbreviation(*date).value_or(QString());
    return QStringLiteral("Penmoor - ") + exportDateText(m_headerFormatter, date) + QLatin1Char(' ') + abbreviation;
}

std::optional<QString> ExportEntryTexts::monthHeading(int year, int month) {
    if (month < 1 || month > 12) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(status);
    if (U_FAILURE(status)) return std::nullopt;
    // A new ICU calendar holds the present moment, and the set() below leaves its milliseconds
    // alone, so they are cleared first. ICU counts months from 0: March goes in as 2.
    calendar.clear();
    // Midday of the first: no clock change moves it into another month.
    calendar.set(year, month - 1, 1, 12, 0, 0);
    const UDate at = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    const QString heading = SettingsV3::Presets::formatWithTemplate(QStringLiteral("MMMMyyyy"), at / 1000.0);
    if (heading.isEmpty()) return std::nullopt;
    return heading;
}
