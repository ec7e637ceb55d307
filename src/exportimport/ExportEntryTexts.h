#pragma once

#include "entrystore/EntryV3.h"
#include "platform/LocalizedDateFormatter.h"

#include <QString>

#include <optional>

// The plain texts an export document shows of an entry, before escaping:
// dates as the locale writes the full date with the short time. One object
// per document build (its formatters are costly to make); one thread at a time.
class ExportEntryTexts {
public:
    ExportEntryTexts();

    // Weather, date and mood joined by blanks and trimmed; the date in the
    // device's current zone, "Unknown Date" without one.
    QString title(const EntryV3& entry);
    // The date alone, as in the title.
    QString date(const EntryV3& entry);
    // "Penmoor - " + the date in the device's current zone, as in the title,
    // + " " + that zone's abbreviation at the date, so the time and the
    // abbreviation beside it agree.
    QString header(const EntryV3& entry);
    // The month's name and year as the locale writes them ("March 2024",
    // "März 2024"); none for a month that is not 1 to 12.
    static std::optional<QString> monthHeading(int year, int month);

private:
    LocalizedDateFormatter m_titleFormatter;
    LocalizedDateFormatter m_headerFormatter;
};
