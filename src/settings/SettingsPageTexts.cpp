/*
 * Keeps the caption texts of the settings pages in one table and answers lookups by page id and
 * section index. The list of ids and the lookup of a page's captions read the table directly; the
 * header and footer lookups go through the page lookup and add a bounds check. Sections have no
 * names of their own, so position in the table is the only link between a caption and the section
 * it belongs to. Nothing changes the table once it is built, and callers receive copies.
 */
#include "settings/SettingsPageTexts.h"

#include <QHash>

namespace SettingsPageTexts {

namespace {

using Page = QList<Captions>;

// Each entry pairs a page id with its sections, and each section is a header followed by a footer.
// A section without captions still needs its {none, none} entry: on the "Advanced" page it holds
// index 1, which keeps the text about the public beta at index 2. Adding, removing or moving a
// section here shifts the index of those after it, so the code asking for them by number must
// change in step.
const QList<std::pair<QString, Page>>& settingsPageCaptionTable() {
    // Short name for a missing caption; it turns into an empty optional, which is different from a
    // caption with empty text.
    const std::nullopt_t none = std::nullopt;
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid between calls. Adjacent string literals are joined with nothing in between: each
    // piece that continues a sentence must carry its own space at the end, and a blank line in the
    // shown text has to be written as \n\n.
    static const QList<std::pair<QString, Page>> table = {
        {QStringLiteral("Themes"),
         {{QStringLiteral("Current Theme"),
           QStringLiteral("This controls whether the light or dark color scheme settings are used.\n\n"
                          "Auto - Follows the desktop's light or dark style: this computer gives Penmoor no "
                          "screen brightness to go dark by.\n"
                          "System - Follows the desktop's light or dark style.")},
          {QStringLiteral("Configuration"), none}}},
        {QStringLiteral("Themes_LightPicker"), {{QStringLiteral("Style"), none}, {QStringLiteral("Color"), none}}},
        {QStringLiteral("Themes_DarkPicker"), {{QStringLiteral("Style"), none}, {QStringLiteral("Color"), none}}},
        {QStringLiteral("Experience"),
         {{none,
           QStringLiteral("This allows you to see both the Timeline and the Entry Page side by side, instead of both "
                          "taking up the full screen.\n\nThis will only make a difference with sufficiently wide "
                          "landscape displays or app window width, and changes will take effect after you exit "
                          "settings.")},
          {QStringLiteral("Timeline View"),
           QStringLiteral("Default to Today's Entry will scroll the list such that the entry that's closest to today "
                          "(the current date and time) is positioned as close to the center of the scroll panel as "
                          "possible when the Timeline first becomes visible. If this is disabled, the app will launch "
                          "with the Timeline scroll panel at the top.")},
          {QStringLiteral("Entry Page View"),
           QStringLiteral("Focused Editing Mode will hide the top navigation bar (and the side Timeline panel for "
                          "split view) while editing in the Entry Page to reduce distractions. To exit, press Esc.\n\n"
                          "Page Curl Animations will cause pages to be curled in the Entry Page as you switch or "
                          "swipe between entries.")}}},
        {QStringLiteral("DateFormats"),
         {{QStringLiteral("Timeline View"),
           QStringLiteral("The selected date components will always be visible in entry previews in the Timeline. "
                          "Note that additional components may be shown regardless of your settings to avoid "
                          "ambiguity between different entries.")},
          {QStringLiteral("Entry View"),
           QStringLiteral("The selected date format is used for the date label when reading an entry page.")}}},
        {QStringLiteral("EntryText"),
         {{QStringLiteral("Timeline Preview Text Size"), none},
          {QStringLiteral("Entry Page Text Size"), none},
          {QStringLiteral("Entry Page Maximum Horizontal Span"),
           QStringLiteral("This sets the maximum width the entry page text contents can span when on large landscape "
                          "windows. This is most noticable when you are using the app in fullscreen but don't want "
                          "text to span the entire width of the display, like on an ultrawide display.")},
          {QStringLiteral("Miscellaneous"), none}}},
        {QStringLiteral("NewEntryDefaults"),
         {{none, QStringLiteral("These options apply during the creation of a new entry. They do not affect old ones.")}}},
        {QStringLiteral("MultiJournalMode"),
         {{none,
           QStringLiteral("Enabling Multi-Journal Mode will allow you to create and manage multiple journals or "
                          "diaries that each store independent entries, such as separate ones for Work and Personal "
                          "items or sharing with multiple users.\n\nThis is always on if you already have more than "
                          "one journal.")},
          {none,
           QStringLiteral("If this is on and you have a journal open, it is kept open and won't auto-close if you quit "
                          "the app.\n\nThis is off by default, meaning closing the app would automatically close the "
                          "current journal. On the subsequent app launch, the Journal Picker will be shown or your "
                          "preferred journal will auto-open.\n\nThis setting applies only to Multi-Journal Mode "
                          "users.")}}},
        {QStringLiteral("AutomationAndAI"),
         {{none,
           QStringLiteral("Auto Mood Detection only supported for English contents.\n\n"
                          "Auto Weather Selection determines your location with GPS or IP Address information, then "
                          "allows auto-selection of the weather via the weather service.\n\n"
                          "Notes:\n- Auto-selection can be overridden on a per-entry basis.\n"
                          "- This only changes automation and AI settings. To disable Mood and Weather entirely when "
                          "writing new entries, turn off 'Mood and Weather' in 'New Entry Defaults'\n"
                          "- AI Entry Feedback in legacy app versions is currently not available due to performance "
                          "penalties, poor responses and user demand. If you'd still like to use this feature, please "
                          "contact app support and provide feedback!")},
          {QStringLiteral("Siri"), none}}},
        {QStringLiteral("ReminderNotifications"),
         {{none,
           QStringLiteral("By enabling this, you'll be notified to write in your diary every day at the specified "
                          "time. This time can be slightly fluctuated by up to ±30 minutes if you prefer.")}}},
        {QStringLiteral("Passcode"),
         {{QStringLiteral("Passcode Protection"),
           QStringLiteral("Biometrics Unlock uses the system's fingerprint or face authentication, if available.")},
          {QStringLiteral("Miscellaneous"),
           QStringLiteral("The watch companion is a program of yours that connects to Penmoor through "
                          "$XDG_RUNTIME_DIR/penmoor/watch while Penmoor runs. It can only sync data with this computer "
                          "(not the cloud), it reads and changes your journals, and it cannot protect itself with a "
                          "passcode. While Penmoor is locked, it is told \"Penmoor is locked\" and reads or changes "
                          "nothing until you unlock.")}}},
        {QStringLiteral("StorageLocationAndUsage"),
         {{QStringLiteral("Data Storage & Access Location"),
           QStringLiteral("This picks the storage location that will be actively used by the app for all actions like "
                          "creating and viewing entries.")},
          {QStringLiteral("Cloud Storage State"),
           QStringLiteral("This allows you to check the current state of Cloud Storage data, and trigger downloads and "
                          "updates as necessary.")},
          {QStringLiteral("Storage Usage"),
           QStringLiteral("These storage figures reflect the storage usage by all your Diary data on this device, and "
                          "how much more storage here can be immediately used by the app.")}}},
        {QStringLiteral("Advanced"),
         {{none,
           QStringLiteral("These options above should not be touched unless requested by technical support. This may "
                          "also make the app slower and less reliable.")},
          {none, none},
          {none,
           QStringLiteral("Join the public beta and get access to test experimental and bleeding-edge features on all "
                          "platforms.\n\nWARNING: Backup your data before installing any beta versions. Beta releases, "
                          "while generally stable, may have bugs that may cause unexpected data loss. Also note that "
                          "data created in newer betas may not work with older versions of the app.")}}},
    };
    return table;
}

}  // namespace

// The ids come out in table order, with the two theme pickers right after "Themes". Settings home
// rows such as "ExportData" or "TipJar" have no entry in the table and so are not among them.
QStringList pageIds() {
    QStringList ids;
    for (const auto& [id, page] : settingsPageCaptionTable()) ids << id;
    return ids;
}

// Searches from the top and compares the whole id, case included; if an id were entered twice, the
// first entry would win. The result is a separate list, which Qt shares internally until one side
// changes it, so returning it does not copy the texts.
QList<Captions> captions(const QString& pageId) {
    for (const auto& [id, page] : settingsPageCaptionTable())
        if (id == pageId) return page;
    // An empty list lets header() and footer() treat an unknown page like a section out of range,
    // with no check of their own.
    return {};
}

// None can mean three things: the page is unknown, the index is out of range, or the section has
// no header. For "MultiJournalMode" section 0 gives none although the section exists and has a
// footer. Callers that must tell these apart need captions().
std::optional<QString> header(const QString& pageId, int section) {
    const QList<Captions> page = captions(pageId);
    // Both bounds are tested before indexing, because QList does not allow an index outside its
    // size; a negative section is therefore harmless and gives none.
    return section >= 0 && section < page.size() ? page[section].header : std::nullopt;
}

// Works like header() on the other half of the caption. On "Advanced", section 1 gives none
// because it is blank, section 2 gives the beta text, and section 3 gives none because the page
// ends there.
std::optional<QString> footer(const QString& pageId, int section) {
    const QList<Captions> page = captions(pageId);
    return section >= 0 && section < page.size() ? page[section].footer : std::nullopt;
}

}  // namespace SettingsPageTexts
