#include "entrystore/EntryV3.h"

#include "entrystore/MoodDetector.h"
#include "entrystore/TextMoodClassifier.h"

std::optional<QString> EntryV3::autoselectMood() { return autoselectMood(&TextMoodClassifier::shared); }

// The classifier is always present here (it ships with the program), so the
// keyword scorer that older systems fell back on is not chosen; it stays
// available as MoodDetector::keywordMoodEmoji.
std::optional<QString> EntryV3::autoselectMood(const MoodClassifierFactory& makeClassifier) {
    quint64 choicesBefore = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.available() || !m_state.moodAutoSelectAllowed.value_or(false)) return std::nullopt;
        choicesBefore = m_moodChoiceCount;
    }
    // The characters of the rich text when the entry has one, else its plain text.
    const std::optional<QString> text = plainText();
    if (!text) return std::nullopt;

    // Loading and running the model takes a while; the entry stays free for
    // the user meanwhile. None: the model could not be read.
    const std::optional<QString> detected = MoodDetector::classifierMood(*text, makeClassifier);

    std::lock_guard lock(m_mutex);
    // A mood picked by hand, or the choice switched, since the text was read wins.
    if (m_moodChoiceCount != choicesBefore || !m_state.available() ||
        !m_state.moodAutoSelectAllowed.value_or(false))
        return std::nullopt;
    const std::optional<QString> mood = detected ? detected : m_state.mood.value_or(MoodDetector::neutralMood());
    if (m_state.mood != mood) {
        m_state.mood = mood;
        m_state.markModified();
    }
    return mood;
}
