/*
 * Builds journals of random entries for load testing. For each entry, fill draws a date, a text, a
 * mood and a weather from the helpers, sets them on a new EntryV3 and saves it before starting the
 * next. The randomness comes from Qt's global generator, which is not seeded here, so a run cannot
 * be repeated exactly.
 */
#include "entrystore/DebugJournalGenerator.h"

#include "entrystore/EntryV3.h"

#include <QRandomGenerator>
#include <QUuid>

namespace {

constexpr double kEarliestOffset = -157680000.0;  // 1825 days back
constexpr double kLatestOffset = 86400.0;         // one day ahead
constexpr int kShortestText = 100;
constexpr int kLongestText = 10000;

const QStringList& moods() {
    static const QStringList list = {QStringLiteral("😃"), QStringLiteral("😊"), QStringLiteral("😍"),
                                     QStringLiteral("😎"), QStringLiteral("😜"), QStringLiteral("🤧"),
                                     QStringLiteral("😤"), QStringLiteral("😡"), QStringLiteral("😰"),
                                     QStringLiteral("😱"), QStringLiteral("😭")};
    return list;
}

const QStringList& weathers() {
    static const QStringList list = {QStringLiteral("☀️"), QStringLiteral("⛅️"), QStringLiteral("⚡️"),
                                     QStringLiteral("🌈"), QStringLiteral("☔️"), QStringLiteral("🍃")};
    return list;
}

// Five slots: the regular face has three chances in five.
const QStringList& fontFaces() {
    static const QStringList list = {QStringLiteral("Arial"), QStringLiteral("Arial"), QStringLiteral("Arial"),
                                     QStringLiteral("Arial-BoldMT"), QStringLiteral("Arial-ItalicMT")};
    return list;
}

const QString& alphabet() {
    static const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return text;
}

// Inclusive integer range.
int randomInt(int low, int high) { return int(QRandomGenerator::global()->bounded(qint64(low), qint64(high) + 1)); }

// The list must not be empty. The result refers to an element inside it, so the list has to
// outlive the use, as the static lists above do.
const QString& pick(const QStringList& list) { return list[randomInt(0, int(list.size()) - 1)]; }

// Each character a space with probability 1 in 5, else one of the alphabet.
QString randomCharacters(int length) {
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += randomInt(1, 5) == 1 ? QLatin1Char(' ') : alphabet()[randomInt(0, int(alphabet().size()) - 1)];
    return text;
}

// The words of the characters, one random font each, separated by single
// spaces without attributes.
AttributedString randomRichText(const QString& characters) {
    AttributedString text;
    // Runs of spaces count as one break and outer spaces vanish, so "ab  c " becomes "ab c" and
    // rich text can end up shorter than the length drawn.
    const QStringList words = characters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0) text.append(QStringLiteral(" "));
        TextAttributes attributes;
        attributes.font = FontDescriptor{pick(fontFaces()), 12.0};
        text.append(words[i], attributes);
    }
    return text;
}

}  // namespace

QString DebugJournalGenerator::makeGroupName() {
    // Braces are left out because the closing one would otherwise remain in the last group, which
    // makeGroupName cuts off at the final dash.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("GENERATED-") + uuid.section(QLatin1Char('-'), -1);
}

void DebugJournalGenerator::fill(const QString& group, int count, const std::optional<QString>& storageRootURL) {
    for (int i = 0; i < count; ++i) {
        const EntryV3::Ptr entry = EntryV3::newEntry(group, storageRootURL);
        // The draw covers 0 up to but not including 157766400 seconds; a draw of 157680000 gives
        // offset 0, which is now. Larger draws date the entry in the future.
        const double offset = kEarliestOffset + QRandomGenerator::global()->bounded(kLatestOffset - kEarliestOffset);
        entry->setDate(Date::now().addingTimeInterval(offset));
        const QString characters = randomCharacters(randomInt(kShortestText, kLongestText));
        // One value in ten selects rich text; the other nine keep the characters as drawn,
        // repeated spaces included.
        if (randomInt(1, 10) == 1)
            entry->setAttributedText(randomRichText(characters));
        else
            entry->setPlainText(characters);
        entry->setMood(pick(moods()));
        entry->setWeather(pick(weathers()));
        entry->save(true, false);
    }
}
