#pragma once

#include "core/Date.h"
#include "entrystore/TimeZone.h"

#include <QString>
#include <QStringList>

#include <optional>

// The texts around an entry page's editor: the header line with its
// accessibility label, the time-zone note, the info line and the status line.
// Plain functions of their inputs, so they are tested without a screen.
namespace EntryPageTexts {

// The date template for the header; in a compact width a template with the
// time spells day and month short ("EEEE" → "EEE", "MMMM" → "MMM").
QString dateTemplate(const QString& preferred, bool compactWidth);

// "in PST (8 hours behind)" when the two offsets (seconds from GMT) differ;
// none when they are equal. Fractions of an hour show with up to two
// decimals ("5.5 hours ahead").
std::optional<QString> timeZoneNote(int entryOffsetSeconds, int deviceOffsetSeconds,
                                    const std::optional<QString>& zoneAbbreviation);
// The note for an entry's zone against the device's, offsets and the zone's
// abbreviation all taken at the entry's date: the clock the header shows.
std::optional<QString> timeZoneNote(const TimeZone& entryZone, const TimeZone& deviceZone, Date entryDate);

// weather + " " + date + " " + mood, trimmed of spaces and tabs.
QString headerText(const QString& dateText, const QString& mood, const QString& weather);
QString headerAccessibilityLabel(const QString& dateText, const QString& mood, const QString& weather);

struct InfoLine {
    QString text;
    bool secondary = false;  // the journal name rather than tags
};
InfoLine infoLine(const std::optional<QStringList>& tags, const std::optional<QString>& journal,
                  bool multiJournal);

struct StatusLine {
    QString text;
    bool error = false;  // red; otherwise the secondary label colour
};
// usesAttributedText: true for rich text, false for plain, none without text.
// wordCount is used only while the entry is available; failure says why the
// save failed, when known.
StatusLine statusLine(bool autosaveFailed, bool entryAvailable, std::optional<bool> usesAttributedText,
                      int wordCount, const QString& failure = QString());

}  // namespace EntryPageTexts
