#pragma once

#include <QList>
#include <QString>

#include <memory>

// Finds the dates written in a text, for search. Built on ICU with the names
// of ICU's default locale and of English, and checked with a non-lenient
// calendar of the user (ICU's default calendar, locale and time zone, read
// when the detector is made). It recognises, not glued to letters or digits:
//   - ISO dates "2024-03-05", with " 14:30" or "T14:30";
//   - numeric dates with a year in the field order of the locale's short date
//     pattern (3/5/2024 in en_US, 5/3/2024 in en_GB, 5.3.2024 in de), with
//     "/", "." or "-", two-digit years in ICU's century window;
//   - a day and a month name, full or abbreviated, in either order, with an
//     optional year: "5 March 2024", "5. März", "March 5, 2024", "March 5th";
//   - "today", "yesterday", "tomorrow" and the locale's words for them;
//   - each of these followed by a time, optionally after "at" or ",":
//     "14:30", "2:30 pm", "2pm".
// A date without a year is in the current year; one without a time is at
// 12:00, clear of midnight and of daylight-saving switches. Weekdays,
// relative phrases ("3 days ago"), times alone, bare numbers, a month without
// a day and days that do not exist are not dates.
class DateDetector {
public:
    struct Match {
        qsizetype start = 0;   // UTF-16 offset into the text
        qsizetype length = 0;  // in UTF-16 units
        double secondsSince1970 = 0;
    };

    DateDetector();
    ~DateDetector();
    DateDetector(const DateDetector&) = delete;
    DateDetector& operator=(const DateDetector&) = delete;

    // False when ICU could not provide the calendar or the names; such a
    // detector finds nothing.
    bool isValid() const;
    // The dates of the text in order of appearance. Safe from any thread.
    QList<Match> matches(const QString& text) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
