#include "entrystore/EntryV3.h"

#include "entrystore/MoodDetector.h"

// The classifier is always present here (it ships with the program), so the
// keyword scorer that older systems fell back on is not chosen; it stays
// available as MoodDetector::keywordMoodEmoji.
std::optional<QString> EntryV3::autoselectMood() {
    if (!available()) return std::nullopt;
    if (!moodAutoSelectAllowed()) return std::nullopt;
    // The characters of the rich text when the entry has one, else its plain text.
    const std::optional<QString> text = plainText();
    if (!text) return std::nullopt;

    // None: the model could not be read; the mood stays as it was.
    if (const std::optional<QString> detected = MoodDetector::classifierMood(*text)) setMood(*detected);
    if (!mood()) setMood(MoodDetector::neutralMood());
    return mood();
}
