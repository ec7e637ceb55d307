/*
 * Holds the settings home as one fixed table of sections and rows, and looks rows up in it.
 * Identifiers are not stored: each row derives its own from the shared prefix and its page id, so
 * lookup by identifier and the way back to a page id rest on the same prefix.
 */
#include "settings/SettingsHomeRows.h"

namespace SettingsHomeRows {

const QList<Section>& sections() {
    // Built on the first call and shared from then on. The order here is the order callers
    // receive, and the first section has no header.
    static const QList<Section> table = {
        {std::nullopt,
         {{QStringLiteral("Themes"), QStringLiteral("Themes"), QStringLiteral("paintpalette")},
          {QStringLiteral("Experience"), QStringLiteral("Experience"), QStringLiteral("slider.horizontal.3")},
          {QStringLiteral("DateFormats"), QStringLiteral("Date Formats"), QStringLiteral("calendar")},
          {QStringLiteral("EntryText"), QStringLiteral("Entry Text"), QStringLiteral("character.cursor.ibeam")}}},
        {QStringLiteral("Entries & Journals"),
         {{QStringLiteral("NewEntryDefaults"), QStringLiteral("New Entry Defaults"), QStringLiteral("square.and.pencil")},
          {QStringLiteral("MultiJournalMode"), QStringLiteral("Multi-Journal Mode"), QStringLiteral("books.vertical")},
          {QStringLiteral("AutomationAndAI"), QStringLiteral("Automation & AI"), QStringLiteral("sparkles")}}},
        {QStringLiteral("Notifications & Privacy"),
         {{QStringLiteral("ReminderNotifications"), QStringLiteral("Reminder Notifications"), QStringLiteral("bell")},
          {QStringLiteral("Passcode"), QStringLiteral("Passcode"), QStringLiteral("lock")},
          {QStringLiteral("StorageLocationAndUsage"), QStringLiteral("Storage Location & Usage"),
           QStringLiteral("internaldrive")}}},
        {QStringLiteral("Data"),
         {{QStringLiteral("ExportData"), QStringLiteral("Export Data"), QStringLiteral("square.and.arrow.up")},
          {QStringLiteral("ImportData"), QStringLiteral("Import Data"), QStringLiteral("square.and.arrow.down")}}},
        {QStringLiteral("Support"),
         {{QStringLiteral("AppInfo"), QStringLiteral("About & Help"), QStringLiteral("info.circle")},
          {QStringLiteral("TipJar"), QStringLiteral("Tip Jar"), QStringLiteral("heart")},
          {QStringLiteral("RecoveryMode"), QStringLiteral("Recovery Mode"), QStringLiteral("lifepreserver")},
          {QStringLiteral("Advanced"), QStringLiteral("Advanced"), QStringLiteral("wrench")}}},
    };
    return table;
}

// Compares whole identifiers, so a bare page id such as "Themes" finds nothing while
// "Settings_SubmenuCell_Themes" finds the first row. The row is returned as a copy.
std::optional<Row> row(const QString& identifier) {
    for (const Section& section : sections())
        for (const Row& r : section.rows)
            if (r.identifier() == identifier) return r;
    return std::nullopt;
}

// Only the prefix is checked, not whether the home has such a row: "Settings_SubmenuCell_X" gives
// "X", and the prefix alone gives an empty string rather than none. Use row() to learn whether the
// row exists.
std::optional<QString> pageId(const QString& identifier) {
    if (!identifier.startsWith(kSubmenuCellPrefix)) return std::nullopt;
    return identifier.mid(kSubmenuCellPrefix.size());
}

}  // namespace SettingsHomeRows
