// The texts around the entry editor: time-zone note, header, info and status lines.

#include "entrypages/EntryPageTexts.h"

#include <gtest/gtest.h>

namespace {

// Checks the texts as plain functions from values to strings, without a window, mostly through
// tables of inputs and expected results. An empty optional stands for no note at all, which is
// different from an empty text. For the time-zone note the difference is the entry's offset minus
// the device's: positive is "ahead", negative "behind". It is given in hours with only the
// decimals it needs, so 5 hours 45 minutes is 20700 / 3600 = 5.75, and "hour" is singular for a
// difference of 1 either way.
TEST(EntryPageTexts, TimeZoneNoteStatesTheDifferenceInHours) {
    const struct {
        int entryOffset;
        int deviceOffset;
        // Null and empty are treated alike: both give "alt. timezone" in place of the
        // abbreviation.
        std::optional<QString> abbreviation;
        std::optional<QString> note;
    } cases[] = {
        {-8 * 3600, 0, QStringLiteral("PST"), QStringLiteral("in PST (8 hours behind)")},
        {3600, 0, QStringLiteral("CET"), QStringLiteral("in CET (1 hour ahead)")},
        {-3600, 0, QStringLiteral("GMT-1"), QStringLiteral("in GMT-1 (1 hour behind)")},
        {5 * 3600 + 1800, 0, QStringLiteral("IST"), QStringLiteral("in IST (5.5 hours ahead)")},
        {5 * 3600 + 45 * 60, 0, QStringLiteral("NPT"), QStringLiteral("in NPT (5.75 hours ahead)")},
        {0, 9 * 3600 + 1800, QStringLiteral("GMT"), QStringLiteral("in GMT (9.5 hours behind)")},
        {2 * 3600, 0, std::nullopt, QStringLiteral("in alt. timezone (2 hours ahead)")},
        {2 * 3600, 0, QString(), QStringLiteral("in alt. timezone (2 hours ahead)")},
        // Seconds below a minute do not count.
        {3600 + 59, 3600, QStringLiteral("X"), std::nullopt},
        {3600, 3600, QStringLiteral("CET"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entryOffset);
        const std::optional<QString> note = EntryPageTexts::timeZoneNote(c.entryOffset, c.deviceOffset, c.abbreviation);
        if (c.entryOffset == c.deviceOffset || !c.note) {
            if (c.entryOffset == c.deviceOffset) { EXPECT_FALSE(note.has_value()); }
            continue;
        }
        ASSERT_TRUE(note.has_value());
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(note->toStdString(), c.note->toStdString());
    }
}

TEST(EntryPageTexts, ZoneNoteComparesOffsetsAndNamesTheZoneAtTheEntryDate) {
    // withIdentifier gives an optional that is dereferenced unchecked, so the machine running the
    // test must know these zones.
    const TimeZone losAngeles = *TimeZone::withIdentifier(QStringLiteral("America/Los_Angeles"));
    const TimeZone utc = *TimeZone::withIdentifier(QStringLiteral("UTC"));
    const TimeZone london = *TimeZone::withIdentifier(QStringLiteral("Europe/London"));
    const TimeZone lisbon = *TimeZone::withIdentifier(QStringLiteral("Europe/Lisbon"));
    const Date january(1704067200);  // 2024-01-01
    const Date july(1719792000);     // 2024-07-01

    // In summer Los Angeles is 7 hours behind UTC, in winter 8.
    const std::optional<QString> note = EntryPageTexts::timeZoneNote(losAngeles, utc, july);
    ASSERT_TRUE(note.has_value());
    // The abbreviation is asked of the zone and not written out, since its form depends on the
    // time-zone data of the platform; only the wording around it is fixed here.
    EXPECT_EQ(*note, QStringLiteral("in ") + *losAngeles.abbreviation(july) + QStringLiteral(" (7 hours behind)"));
    EXPECT_TRUE(EntryPageTexts::timeZoneNote(losAngeles, utc, january)->endsWith(QStringLiteral("(8 hours behind)")));
    // Summer and winter names differ, so the comparison above holds only if the note uses the name
    // valid at the entry's date.
    EXPECT_NE(losAngeles.abbreviation(july), losAngeles.abbreviation(january));

    // Equal offsets with another identifier: no note.
    EXPECT_FALSE(EntryPageTexts::timeZoneNote(london, lisbon, july).has_value());
    // London's summer clock is an hour off UTC's, though the two agree in winter.
    EXPECT_FALSE(EntryPageTexts::timeZoneNote(london, utc, january).has_value());
    // value_or turns a missing note into an empty text, which fails the check instead of
    // dereferencing an empty optional.
    EXPECT_TRUE(EntryPageTexts::timeZoneNote(london, utc, july).value_or(QString()).endsWith(
        QStringLiteral("(1 hour ahead)")));
}

// Shortening takes one letter from the weekday and one from the month, EEEE to EEE and MMMM to
// MMM. It needs both the compact width and a time in the template: the last template has no time
// and stays long although the width is compact.
TEST(EntryPageTexts, DateTemplateIsShortenedOnlyInACompactWidthWithTheTime) {
    EXPECT_EQ(EntryPageTexts::dateTemplate(QStringLiteral("EEEEddMMMMyyyyhhmma"), true),
              QStringLiteral("EEEddMMMyyyyhhmma"));
    EXPECT_EQ(EntryPageTexts::dateTemplate(QStringLiteral("EEEEddMMMMyyyyhhmma"), false),
              QStringLiteral("EEEEddMMMMyyyyhhmma"));
    EXPECT_EQ(EntryPageTexts::dateTemplate(QStringLiteral("EEEEddMMMMyyyy"), true), QStringLiteral("EEEEddMMMMyyyy"));
}

TEST(EntryPageTexts, HeaderPutsWeatherFirstAndMoodLast) {
    const QString date = QStringLiteral("Monday, 01 January 2024");
    // The arguments are date, mood, weather, while the text puts the weather first; swapping the
    // two would go unnoticed by the compiler, as both are strings.
    EXPECT_EQ(EntryPageTexts::headerText(date, QStringLiteral("🙂"), QStringLiteral("☀️")),
              QStringLiteral("☀️ Monday, 01 January 2024 🙂"));
    // An empty mood or weather leaves no stray space behind.
    EXPECT_EQ(EntryPageTexts::headerText(date, QString(), QString()), date);
    // The spoken label keeps the order date, mood, weather, and an empty part is dropped together
    // with its "; " and its name.
    EXPECT_EQ(EntryPageTexts::headerAccessibilityLabel(date, QStringLiteral("🙂"), QStringLiteral("☀️")),
              date + QStringLiteral("; Mood: 🙂; Weather: ☀️"));
    EXPECT_EQ(EntryPageTexts::headerAccessibilityLabel(date, QString(), QStringLiteral("☀️")),
              date + QStringLiteral("; Weather: ☀️"));
}

// Tags win over the journal, and an empty list counts as none. The name "Default" is shown only
// when there are several journals, otherwise "JOURNAL" stands in for it; another name such as
// "Travel" is shown either way. Everything but the tags is marked secondary, even the empty text
// for an entry without a journal.
TEST(EntryPageTexts, InfoLineShowsTagsElseTheJournal) {
    const struct {
        std::optional<QStringList> tags;
        std::optional<QString> journal;
        bool multiJournal;
        QString text;
        bool secondary;
    } cases[] = {
        {QStringList{QStringLiteral("work"), QStringLiteral("ideas")}, QStringLiteral("Default"), false,
         QStringLiteral("#work #ideas"), false},
        {QStringList{}, QStringLiteral("Default"), false, QStringLiteral("JOURNAL"), true},
        {std::nullopt, QStringLiteral("Default"), true, QStringLiteral("Default"), true},
        {std::nullopt, QStringLiteral("Travel"), false, QStringLiteral("Travel"), true},
        {std::nullopt, std::nullopt, false, QString(), true},
    };
    for (const auto& c : cases) {
        const EntryPageTexts::InfoLine line = EntryPageTexts::infoLine(c.tags, c.journal, c.multiJournal);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.secondary, c.secondary) << c.text.toStdString();
    }
}

// A failed save comes first, even when the entry is unavailable, and is the only case marked as an
// error. Next comes the unavailable entry, whose word count is left out.
TEST(EntryPageTexts, StatusLineNamesTheKindAndCountsWords) {
    const struct {
        bool failed;
        bool available;
        // Null means the kind is not known: its name is left empty and the line begins with the
        // comma, as in ", 3 words".
        std::optional<bool> rich;
        int words;
        QString text;
        bool error;
    } cases[] = {
        {false, true, false, 1, QStringLiteral("Plain Text, 1 word"), false},
        {false, true, true, 1, QStringLiteral("Rich Text, 1 word"), false},
        {false, true, false, 0, QStringLiteral("Plain Text, 0 words"), false},
        {false, true, std::nullopt, 3, QStringLiteral(", 3 words"), false},
        {false, false, false, 3, QStringLiteral("Entry Status Unavailable"), false},
        {true, true, true, 3, QStringLiteral("ERROR: Save Failed!"), true},
        {true, false, true, 3, QStringLiteral("ERROR: Save Failed!"), true},
    };
    for (const auto& c : cases) {
        const EntryPageTexts::StatusLine line = EntryPageTexts::statusLine(c.failed, c.available, c.rich, c.words);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.error, c.error);
    }
}

}  // namespace
