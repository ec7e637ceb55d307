#pragma once

#include <QString>

#include <optional>

// Fills a journal with random entries for testing large journals: dates from
// 1825 days back to one day ahead, 100 to 10,000 characters of random words
// (one in ten as rich text in random Arial faces), a random mood and weather.
class DebugJournalGenerator {
public:
    // "GENERATED-" + the last group of a new UUID (12 uppercase hex digits).
    static QString makeGroupName();
    // Creates `count` entries in the journal (made when missing) and saves
    // each one. Throws the journal errors of entry creation; entries made
    // before an error stay.
    static void fill(const QString& group, int count, const std::optional<QString>& storageRootURL);
};
