/*
 * Chooses one emoji for a text by two independent routes. The classifier route obtains a model
 * from a factory, asks it for label probabilities, drops the weak ones and looks up the best label
 * or the best pair of labels. The keyword route counts fixed patterns in the lower-cased text,
 * scores each table row and takes the highest. Both fall back to the neutral emoji when nothing
 * stands out, but the classifier route returns nullopt when no model could be made. The tables are
 * built on first use and only read afterwards.
 */
#include "entrystore/MoodDetector.h"

#include "core/Log.h"
#include "entrystore/TextMoodClassifier.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Thresholds and emoji of one label. Below `minimum` the label is dropped, from `minimum` up to
// `strong` it gives `mildEmoji`, and from `strong` on `strongEmoji`. Both bounds are inclusive,
// and `minimum` has to stay below `strong` for the mild emoji to be reachable.
struct LabelRow {
    double minimum;
    double strong;
    QString strongEmoji;
    QString mildEmoji;
};

// Holds single labels only. A pair key such as "joy+love" is not found here, which
// emojiForHypotheses() relies on for pairs without an emoji.
const QHash<QString, LabelRow>& labelTable() {
    static const QHash<QString, LabelRow> table = {
        {QStringLiteral("joy"), {0.3, 0.7, QStringLiteral("\U0001F603"), QStringLiteral("\U0001F60A")}},
        {QStringLiteral("sadness"), {0.4, 0.8, QStringLiteral("\U0001F62D"), QStringLiteral("\U0001F61E")}},
        {QStringLiteral("anger"), {0.5, 0.8, QStringLiteral("\U0001F621"), QStringLiteral("\U0001F620")}},
        {QStringLiteral("surprise"), {0.6, 0.8, QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F62E")}},
        {QStringLiteral("fear"), {0.5, 0.9, QStringLiteral("\U0001F631"), QStringLiteral("\U0001F630")}},
        {QStringLiteral("love"), {0.5, 0.8, QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F60D")}},
    };
    return table;
}

// The two labels of a key must stand in ascending text order, because emojiForHypotheses() builds
// its keys that way; "joy+anger" would never be found. Only some pairs have an entry.
const QHash<QString, QString>& pairTable() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("joy+surprise"), QStringLiteral("\U0001F602")},
        {QStringLiteral("joy+sadness"), QStringLiteral("\U0001F636")},
        {QStringLiteral("anger+joy"), QStringLiteral("\U0001F624")},
        {QStringLiteral("joy+love"), QStringLiteral("\U0001F60D")},
        {QStringLiteral("fear+sadness"), QStringLiteral("\U0001F630")},
        {QStringLiteral("anger+sadness"), QStringLiteral("\U0001F613")},
    };
    return table;
}

QString describe(const QList<MoodHypothesis>& hypotheses) {
    QStringList parts;
    for (const MoodHypothesis& h : hypotheses) parts << h.label + QStringLiteral(": ") + QString::number(h.probability);
    return QStringLiteral("[") + parts.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// Non-overlapping occurrences scanning from the start.
int occurrences(const QString& text, const QString& pattern) {
    // The search resumes behind each hit, so "hahaha" holds "haha" once. A pattern must not be
    // empty, or the position would never advance.
    int count = 0;
    for (qsizetype from = text.indexOf(pattern); from >= 0; from = text.indexOf(pattern, from + pattern.size()))
        ++count;
    return count;
}

// Scoring rule for one emoji. Each hit in `plus` adds one and each hit in `minus` takes one away.
// Since matching is by substring, a negated phrase also hits its positive part: "not great" gives
// +1 for "great" and -1 for "not great", so 0 in all.
struct KeywordRow {
    QString emoji;
    QStringList plus;
    QStringList minus;
    // Extra terms: the weighted count of each pattern.
    std::vector<std::pair<QString, int>> weighted;
    // For the three divisors, 0 switches the term off. The division is between integers, so with a
    // divisor of 2 three marks add 1 and a single mark adds nothing.
    int exclamationDivisor = 0;  // score += count("!") / divisor
    int questionDivisor = 0;     // score += count("?") / divisor
    int bothDivisor = 0;         // score += (count("!") + count("?")) / divisor
};

QString s(const char16_t* text) { return QString::fromUtf16(text); }

const std::vector<KeywordRow>& keywordTable() {
    // The lambda runs once, on the first call: it fills the rows, lower-cases their patterns and
    // hands the finished list to the constant table.
    static const std::vector<KeywordRow> table = [] {
        std::vector<KeywordRow> rows;
        rows.push_back({s(u"\U0001F603"),
                        {s(u"yay"), s(u"yeah"), s(u"great"), s(u"happy")},
                        {s(u"not great"), s(u"not happy")},
                        {{s(u":D"), 2}, {s(u"\U0001F603"), 2}},
                        2});
        // This row and the next share "haha", "hehe", ":P" and ";P". For "haha" both score 1, and
        // the lower code point, U+1F602, wins; "crazy" or one of the next row's own emoji tips the
        // choice to U+1F61C.
        rows.push_back({s(u"\U0001F602"),
                        {s(u"haha"), s(u"hehe")},
                        {},
                        {{s(u":P"), 2}, {s(u";P"), 2}, {s(u"\U0001F602"), 2}, {s(u"\U0001F923"), 2}},
                        3});
        rows.push_back({s(u"\U0001F61C"),
                        {s(u"haha"), s(u"hehe"), s(u"crazy")},
                        {},
                        {{s(u":P"), 2}, {s(u";P"), 2}, {s(u"\U0001F61C"), 2}, {s(u"\U0001F92A"), 2}},
                        3});
        // A bare ":)" scores 2 here and 2 in the U+1F642 row, and the tie goes to the neutral
        // emoji. "good :)" scores 3 here and wins.
        rows.push_back({s(u"\U0001F60A"),
                        {s(u"not sad"), s(u"not bad"), s(u"good")},
                        {s(u"not good")},
                        {{s(u":)"), 2}, {s(u"\U0001F60A"), 2}}});
        // "love hate" is listed as a term of its own to outweigh the minus: "love" +1, "love hate"
        // +1, "hate" -1, so 1. The U+1F621 row also gets 1 for "hate", and the lower code point,
        // U+1F60D, wins the tie.
        rows.push_back({s(u"\U0001F60D"),
                        {s(u"love"), s(u"love hate"), s(u"\u2764\uFE0F"), s(u"\U0001F618")},
                        {s(u"hate")},
                        {{s(u"\U0001F60D"), 2}}});
        rows.push_back({s(u"\U0001F642"), {}, {}, {{s(u":)"), 2}, {s(u"\U0001F642"), 2}}});
        rows.push_back({s(u"\U0001F610"),
                        {s(u"no mood"), s(u"moodless"), s(u"no comment"), s(u"bored"), s(u"boring")},
                        {},
                        {}});
        {
            // Takes up phrases that other rows cancel: "not happy" comes to 0 in the U+1F603 row
            // but 1 here. In the other direction "not bad" comes to 0 here and scores 1 for
            // U+1F60A.
            KeywordRow row{s(u"\U0001F615"),
                           {s(u"not happy"),        s(u"bad"),           s(u"not good"),      s(u"not ok"),
                            s(u"don't understand"), s(u"dont understand"), s(u"do not understand"), s(u"fail"),
                            s(u"lose"),             s(u"lost"),          s(u"dislike"),       s(u"don't like"),
                            s(u"dont like"),        s(u"not like"),      s(u"don't feel like"), s(u"dont feel like"),
                            s(u"not feel like"),    s(u"don't want"),    s(u"dont want"),     s(u"not want"),
                            s(u"serious"),          s(u"ridiculous"),    s(u"problem")},
                           {s(u"not bad"), s(u"joking"), s(u"not serious"), s(u"no problem")},
                           {{s(u":("), 2}, {s(u"\U0001F615"), 2}, {s(u"\U0001F641"), 2}, {s(u"\u2639\uFE0F"), 2}}};
            row.questionDivisor = 2;
            rows.push_back(row);
        }
        {
            // "screwed" is in `minus` because it contains "screw"; the two cancel here, and the
            // word counts for U+1F630 instead.
            KeywordRow row{s(u"\U0001F621"),
                           {s(u"dislike"), s(u"hate"), s(u"cheat"), s(u"lied"), s(u"not ok"), s(u"mad"), s(u"angry"),
                            s(u"annoyed"), s(u"screw"), s(u">:(")},
                           {s(u"not mad"), s(u"not angry"), s(u"not annoyed"), s(u"screwed")},
                           {{s(u"\U0001F620"), 2}, {s(u"\U0001F621"), 2}}};
            // Both marks are added up before dividing, so "?!?" gives 1 although neither mark
            // reaches three alone.
            row.bothDivisor = 3;
            rows.push_back(row);
        }
        rows.push_back({s(u"\U0001F912"), {s(u"sick"), s(u"fever"), s(u"\U0001F912")}, {}, {}});
        // Word stems are enough for a substring search: "sneez" is found in "sneeze" and in
        // "sneezing".
        rows.push_back({s(u"\U0001F927"), {s(u"sneez"), s(u"cough"), s(u"runny nose"), s(u"\U0001F927")}, {}, {}});
        rows.push_back({s(u"\U0001F630"),
                        {s(u"oh no"), s(u"doomed"), s(u"argh"), s(u"stress"), s(u"screwed")},
                        {},
                        {{s(u"\U0001F630"), 2}}});
        // "sad" weighs 2 here and 1 in the next row, so a plain "sad" gives U+1F61E. "not sad"
        // weighs -2 to cancel the "sad" inside it. For "cry" both rows score 1 and U+1F61E wins by
        // code point.
        rows.push_back({s(u"\U0001F61E"),
                        {s(u"why??"), s(u"fail"), s(u"lose"), s(u"lost"), s(u"cry")},
                        {},
                        {{s(u"sad"), 2},
                         {s(u"not sad"), -2},
                         {s(u"\U0001F61E"), 2},
                         {s(u"\U0001F614"), 2},
                         {s(u"\U0001F623"), 2},
                         {s(u"\U0001F616"), 2},
                         {s(u"\U0001F62B"), 2},
                         {s(u"\U0001F629"), 2}}});
        rows.push_back({s(u"\U0001F62D"),
                        {s(u"sad"), s(u"why??"), s(u"fail"), s(u"lose"), s(u"lost"), s(u"cry")},
                        {s(u"not sad")},
                        {{s(u"\U0001F622"), 2}, {s(u"\U0001F62D"), 4}}});
        rows.push_back({s(u"\U0001F92F"), {s(u"mind blown"), s(u"mindblown")}, {}, {{s(u"\U0001F92F"), 2}}});
        // Longer hums score higher: "hmm" gives 1, while "hmmmm" hits both patterns and gives 2.
        rows.push_back({s(u"\U0001F914"),
                        {s(u"hmm"), s(u"hmmmm"), s(u"thonk"), s(u"\U0001F914"), s(u"\U0001F9D0")},
                        {},
                        {}});
        // Patterns are compared in lower case, like the text.
        for (KeywordRow& row : rows) {
            for (QString& p : row.plus) p = p.toLower();
            for (QString& p : row.minus) p = p.toLower();
            // The reference is needed to change the stored pattern. ":D" becomes ":d" and ":P"
            // becomes ":p"; left in upper case they would never be found in the lowered text.
            for (auto& [p, weight] : row.weighted) p = p.toLower();
        }
        return rows;
    }();
    return table;
}

// Orders candidate emoji by code point.
bool codePointLess(const QString& a, const QString& b) {
    // QString's own order goes by UTF-16 units, where the surrogates of U+1F603 sort before
    // U+FE0F. Decoding to UCS-4 first gives true code point order.
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

QString MoodDetector::neutralMood() { return QStringLiteral("\U0001F642"); }

double MoodDetector::moodLabelMinimumProbability(const QString& label) {
    const auto it = labelTable().constFind(label);
    return it == labelTable().constEnd() ? 0.5 : it->minimum;
}

// Pair keys are not in the table either, so they get the 0.75 default.
double MoodDetector::moodLabelStrongProbability(const QString& key) {
    const auto it = labelTable().constFind(key);
    return it == labelTable().constEnd() ? 0.75 : it->strong;
}

std::optional<QString> MoodDetector::strongMoodEmoji(const QString& key) {
    const auto it = labelTable().constFind(key);
    if (it == labelTable().constEnd()) return std::nullopt;
    return it->strongEmoji;
}

std::optional<QString> MoodDetector::mildMoodEmoji(const QString& key) {
    const auto it = labelTable().constFind(key);
    if (it == labelTable().constEnd()) return std::nullopt;
    return it->mildEmoji;
}

std::optional<QString> MoodDetector::moodLabelPairEmoji(const QString& key) {
    const auto it = pairTable().constFind(key);
    if (it == pairTable().constEnd()) return std::nullopt;
    return *it;
}

// Gives the emoji of the top label, or of the top two together. Joy at 0.6 alone is below its
// strong bound of 0.7 and gives the mild U+1F60A. With sadness at 0.5 as well, both pass their
// minimum and the pair "joy+sadness" gives U+1F636.
std::optional<QString> MoodDetector::emojiForHypotheses(const QList<MoodHypothesis>& hypotheses) {
    QList<MoodHypothesis> kept;
    for (const MoodHypothesis& h : hypotheses) {
        if (h.probability >= moodLabelMinimumProbability(h.label)) kept.append(h);
    }
    // Equal probabilities keep the classifier's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MoodHypothesis& a, const MoodHypothesis& b) { return a.probability > b.probability; });
    writeLog(QStringLiteral("Filtered mood prediction results: ") + describe(kept));

    if (kept.isEmpty()) {
        writeLog(QStringLiteral("Final mood detected: NIL, Emoji: NIL"));
        return std::nullopt;
    }

    QString key = kept.first().label;
    // Only the two most probable labels form the key; a third one is ignored.
    if (kept.size() >= 2) {
        const QString& first = kept.at(0).label;
        const QString& second = kept.at(1).label;
        // Sorts the labels by text, not by probability: surprise at 0.9 and joy at 0.4 still give
        // "joy+surprise".
        key = first < second ? first + QStringLiteral("+") + second : second + QStringLiteral("+") + first;
    }

    std::optional<QString> emoji = moodLabelPairEmoji(key);
    // For a single label this picks the strong or the mild emoji. For a pair missing from
    // pairTable() both lookups fail as well, so the result is nullopt: "fear+joy" gives none,
    // however probable either label is.
    if (!emoji) {
        const double probability = kept.first().probability;
        emoji = probability >= moodLabelStrongProbability(key) ? strongMoodEmoji(key) : mildMoodEmoji(key);
    }
    writeLog(QStringLiteral("Final mood detected: ") + key + QStringLiteral(", Emoji: ") +
             emoji.value_or(QStringLiteral("NIL")));
    return emoji;
}

std::optional<QString> MoodDetector::classifierMood(const QString& text) {
    return classifierMood(text, &TextMoodClassifier::shared);
}

// The try block covers only the making of the classifier. An exception from the prediction itself
// goes on to the caller.
std::optional<QString> MoodDetector::classifierMood(const QString& text, const ClassifierFactory& makeClassifier) {
    std::shared_ptr<const MoodClassifier> classifier;
    try {
        classifier = makeClassifier();
        // A null result joins the path of a failed load. An empty factory ends up in the second
        // handler, as calling it throws std::bad_function_call.
        if (!classifier) throw TextMoodClassifier::LoadError(QStringLiteral("No mood model is available."));
    } catch (const TextMoodClassifier::LoadError& error) {
        writeLog(QStringLiteral("mood detection failed: ") + error.localizedDescription());
        return std::nullopt;
    } catch (const std::exception& error) {
        writeLog(QStringLiteral("mood detection failed: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    const QList<MoodHypothesis> hypotheses = classifier->predictedLabelHypotheses(text, maximumHypothesisCount);
    // With a working classifier there is a result in every case, so nullopt tells the caller that
    // no model was available and nothing else.
    return emojiForHypotheses(hypotheses).value_or(neutralMood());
}

// Scores each row against the lowered text, then sorts by score, with the neutral emoji first
// among equals and code point order after that.
QString MoodDetector::keywordMoodEmoji(const QString& text) {
    const QString lower = text.toLower();
    const int exclamations = occurrences(lower, QStringLiteral("!"));
    const int questions = occurrences(lower, QStringLiteral("?"));

    struct Candidate {
        QString emoji;
        int score;
    };
    // The neutral entry with score 0 keeps the list from being empty and beats every row that
    // scores 0 or less, so a text without hits gives the neutral emoji.
    std::vector<Candidate> candidates = {{neutralMood(), 0}};
    for (const KeywordRow& row : keywordTable()) {
        int score = 0;
        for (const QString& p : row.plus) score += occurrences(lower, p);
        for (const QString& p : row.minus) score -= occurrences(lower, p);
        for (const auto& [p, weight] : row.weighted) score += weight * occurrences(lower, p);
        if (row.exclamationDivisor) score += exclamations / row.exclamationDivisor;
        if (row.questionDivisor) score += questions / row.questionDivisor;
        if (row.bothDivisor) score += (exclamations + questions) / row.bothDivisor;
        candidates.push_back({row.emoji, score});
    }

    const QString neutral = neutralMood();
    // The tie rules make the result independent of the row order in the table.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        const bool aNeutral = a.emoji == neutral;
        const bool bNeutral = b.emoji == neutral;
        if (aNeutral != bNeutral) return aNeutral;
        return codePointLess(a.emoji, b.emoji);
    });
    return candidates.front().emoji;
}
