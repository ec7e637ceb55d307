/*
 * Holds the mood and weather emoji on offer and turns a chosen emoji into its spoken name. Names
 * are tied to emoji by position alone: choiceName finds the emoji's index in the choices and reads
 * the same index in the names. An emoji added, removed or moved in one list therefore needs the
 * same change in the other, or the entries after it get wrong names.
 */
#include "entrystore/EmojiChoices.h"

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& moodEmojiChoices() {
    static const QStringList choices = {
        QStringLiteral("\U0001F603"), QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F61C"),
        QStringLiteral("\U0001F602"), QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F618"),
        QStringLiteral("\U0001F911"), QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F60F"),
        QStringLiteral("\U0001F914"), QStringLiteral("\U0001F642"), QStringLiteral("\U0001F610"),
        QStringLiteral("\U0001F611"), QStringLiteral("\U0001F636"), QStringLiteral("\U0001F612"),
        QStringLiteral("\U0001F644"), QStringLiteral("\U0001F615"), QStringLiteral("\u2639\uFE0F"),
        QStringLiteral("\U0001F614"), QStringLiteral("\U0001F61E"), QStringLiteral("\U0001F622"),
        QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F634"), QStringLiteral("\U0001F912"),
        QStringLiteral("\U0001F927"), QStringLiteral("\U0001F624"), QStringLiteral("\U0001F620"),
        QStringLiteral("\U0001F621"), QStringLiteral("\U0001F613"), QStringLiteral("\U0001F625"),
        QStringLiteral("\U0001F627"), QStringLiteral("\U0001F630"), QStringLiteral("\U0001F628"),
        QStringLiteral("\U0001F631"), QStringLiteral("\U0001F6AB"),
    };
    return choices;
}

const QStringList& weatherEmojiChoices() {
    // Several entries are two code points, a symbol followed by U+FE0F. The selector is part of
    // the string, so U+2614 without it does not match the entry here.
    static const QStringList choices = {
        QStringLiteral("\u2600\uFE0F"), QStringLiteral("\u26C5\uFE0F"), QStringLiteral("\u2601\uFE0F"),
        QStringLiteral("\u26A1\uFE0F"), QStringLiteral("\u2614\uFE0F"), QStringLiteral("\U0001F308"),
        QStringLiteral("\U0001F525"),   QStringLiteral("\U0001F343"),   QStringLiteral("\u2744\uFE0F"),
        QStringLiteral("\U0001F319"),   QStringLiteral("\U0001F6AB"),
    };
    return choices;
}

namespace {

// indexOf gives -1 for an emoji that is not offered, and the emoji itself is returned. The size
// check does the same for a choice at the end of the list that has no name yet, instead of reading
// past the names.
QString choiceName(const QStringList& choices, const QStringList& names, const QString& emoji) {
    const qsizetype at = choices.indexOf(emoji);
    return at >= 0 && at < names.size() ? names.at(at) : emoji;
}

}  // namespace

QString moodEmojiName(const QString& emoji) {
    // In the order of moodEmojiChoices().
    static const QStringList names = {
        QStringLiteral("Very Happy"),   QStringLiteral("Pleased"),    QStringLiteral("Playful"),
        QStringLiteral("Laughing"),     QStringLiteral("In Love"),    QStringLiteral("Affectionate"),
        QStringLiteral("Well Off"),     QStringLiteral("Cool"),       QStringLiteral("Smug"),
        QStringLiteral("Thoughtful"),   QStringLiteral("Happy"),      QStringLiteral("Neutral"),
        QStringLiteral("Blank"),        QStringLiteral("Speechless"), QStringLiteral("Unamused"),
        QStringLiteral("Exasperated"),  QStringLiteral("Confused"),   QStringLiteral("Unhappy"),
        QStringLiteral("Pensive"),      QStringLiteral("Disappointed"), QStringLiteral("Sad"),
        QStringLiteral("Sobbing"),      QStringLiteral("Sleepy"),     QStringLiteral("Sick"),
        QStringLiteral("Sneezing"),     QStringLiteral("Frustrated"), QStringLiteral("Angry"),
        QStringLiteral("Furious"),      QStringLiteral("Stressed"),   QStringLiteral("Sad but Relieved"),
        QStringLiteral("Anguished"),    QStringLiteral("Anxious"),    QStringLiteral("Fearful"),
        QStringLiteral("Terrified"),    QStringLiteral("No Mood"),
    };
    // For example, U+1F642 stands at index 10 of the choices, and names[10] is "Happy".
    return choiceName(moodEmojiChoices(), names, emoji);
}

QString weatherEmojiName(const QString& emoji) {
    // In the order of weatherEmojiChoices().
    static const QStringList names = {
        QStringLiteral("Sunny"), QStringLiteral("Partly Cloudy"), QStringLiteral("Cloudy"),
        QStringLiteral("Thunderstorm"), QStringLiteral("Rainy"), QStringLiteral("Rainbow"),
        QStringLiteral("Hot"), QStringLiteral("Windy"), QStringLiteral("Snowy"),
        QStringLiteral("Night"), QStringLiteral("No Weather"),
    };
    // U+1F6AB ends both choice lists, so the function called decides its name: index 10 here gives
    // "No Weather", while index 34 among the moods gives "No Mood".
    return choiceName(weatherEmojiChoices(), names, emoji);
}
