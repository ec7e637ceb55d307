/*
 * Builds the short display texts around an entry from values passed in, keeping no state between
 * calls. The zone overload of timeZoneNote() turns two zones and a date into offsets and hands
 * them to the overload that does the wording. The line builders choose by precedence: tags before
 * the journal name, a failed save before any other status.
 */
#include "entrypages/EntryPageTexts.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace EntryPageTexts {

QString dateTemplate(const QString& preferred, bool compactWidth) {
    QString result = preferred;
    // Only a template with the time in it is shortened; a date alone keeps its long names even in
    // a compact width.
    if (compactWidth && result.contains(QLatin1String("hhmm"))) {
        result.replace(QLatin1String("EEEE"), QLatin1String("EEE"));
        result.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    }
    return result;
}

std::optional<QString> timeZoneNote(int entryOffsetSeconds, int deviceOffsetSeconds,
                                    const std::optional<QString>& zoneAbbreviation) {
    if (entryOffsetSeconds == deviceOffsetSeconds) return std::nullopt;
    // For an entry at 19800 s and a device at 0 s this gives 330 minutes, then 5.5 hours: "5.5
    // hours ahead". At -28800 s it gives -480 minutes: "8 hours behind".
    const int minutes = (entryOffsetSeconds - deviceOffsetSeconds) / 60;  // truncated toward zero
    const double hours = minutes / 60.0;
    // The exact comparison holds because 60 / 60.0 is exactly 1.0.
    const QString unit = std::abs(hours) == 1.0 ? QStringLiteral("hour") : QStringLiteral("hours");
    // Zones a quarter or half hour off are common (India, Nepal): two decimals.
    const double magnitude = std::round(std::abs(hours) * 100.0) / 100.0;
    // The number has no sign, since the direction word carries it. It uses the default locale's
    // decimal separator and no trailing zeros.
    const QString number = QLocale().toString(magnitude, 'g', QLocale::FloatingPointShortest);
    const QString direction = hours < 0 ? QStringLiteral(" behind") : QStringLiteral(" ahead");
    const QString name = zoneAbbreviation && !zoneAbbreviation->isEmpty() ? *zoneAbbreviation
                                                                           : QStringLiteral("alt. timezone");
    return QStringLiteral("in ") + name + QStringLiteral(" (") + number + QLatin1Char(' ') + unit + direction +
           QLatin1Char(')');
}

std::optional<QString> timeZoneNote(const TimeZone& entryZone, const TimeZone& deviceZone, Date entryDate) {
    const int entryOffset = entryZone.secondsFromGMT(entryDate);
    const int deviceOffset = deviceZone.secondsFromGMT(entryDate);
    // Equal offsets end here, before the abbreviation is looked up.
    if (entryOffset == deviceOffset) return std::nullopt;
    return timeZoneNote(entryOffset, deviceOffset, entryZone.abbreviation(entryDate));
}

namespace {
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}
}  // namespace

QString headerText(const QString& dateText, const QString& mood, const QString& weather) {
    // An empty weather or mood leaves its joining space at the edge, which the trim removes.
    return trimSpacesAndTabs(weather + QLatin1Char(' ') + dateText + QLatin1Char(' ') + mood);
}

QString headerAccessibilityLabel(const QString& dateText, const QString& mood, const QString& weather) {
    // Empty parts are left out together with their labels, so a screen reader announces no label
    // without a value.
    QString label = dateText;
    if (!mood.isEmpty()) label += QStringLiteral("; Mood: ") + mood;
    if (!weather.isEmpty()) label += QStringLiteral("; Weather: ") + weather;
    return label;
}

InfoLine infoLine(const std::optional<QStringList>& tags, const std::optional<QString>& journal, bool multiJournal) {
    // A missing list and an empty one both fall through to the journal.
    if (tags && !tags->isEmpty()) {
        QStringList marked;
        for (const QString& tag : *tags) marked << QLatin1Char('#') + tag;
        return {marked.join(QLatin1Char(' ')), false};
    }
    if (!journal) return {QString(), true};
    // With several journals the name "Default" tells them apart, so it is then shown as it is.
    if (*journal == QLatin1String("Default") && !multiJournal) return {QStringLiteral("JOURNAL"), true};
    return {*journal, true};
}

StatusLine statusLine(bool autosaveFailed, bool entryAvailable, std::optional<bool> usesAttributedText,
                      int wordCount, const QString& failure) {
    if (autosaveFailed)
        return {failure.isEmpty() ? QStringLiteral("ERROR: Save Failed!") : QStringLiteral("ERROR: Save Failed! ") + failure,
                true};
    if (!entryAvailable) return {QStringLiteral("Entry Status Unavailable"), false};
    const QString kind = !usesAttributedText ? QString()
                         : *usesAttributedText ? QStringLiteral("Rich Text")
                                               : QStringLiteral("Plain Text");
    // Only 1 takes the singular; 0 gives "0 words".
    const QString words = wordCount == 1 ? QStringLiteral("1 word") : QString::number(wordCount) + QStringLiteral(" words");
    return {kind + QStringLiteral(", ") + words, false};
}

}  // namespace EntryPageTexts
