/*
 * Pins down the two ways a text becomes a mood emoji, by classifier hypotheses and by keyword
 * scores. On the first path a stub supplies fixed hypotheses, so the cases exercise only the
 * filtering, ordering and table lookups that follow, and the log is read back to see which key was
 * chosen. A classifier that finds nothing gives the neutral mood, while one that fails gives no
 * mood and a logged reason. The keyword path needs no classifier and is tested on text alone.
 */
#include "entrystore/MoodDetector.h"
#include "entrystore/TextMoodClassifier.h"

#include "core/Log.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// A classifier that answers every text with the same hypotheses.
class FixedClassifier : public MoodClassifier {
public:
    explicit FixedClassifier(QList<MoodHypothesis> hypotheses) : m_hypotheses(std::move(hypotheses)) {}
    QList<MoodHypothesis> predictedLabelHypotheses(const QString&, int maximumCount) const override {
        // Checked on each call, so a change to the number of hypotheses requested shows up in the
        // tests that use this stub.
        EXPECT_EQ(maximumCount, 10);
        return m_hypotheses;
    }

private:
    QList<MoodHypothesis> m_hypotheses;
};

// Callers take the last line as the newest message, so the nullopt call must not add a line of its
// own.
QString flushedLog() {
    writeLog(std::nullopt);
    return QString::fromUtf8(testsupport::readFile(logURL()));
}

struct HypothesesCase {
    const char* name;
    QList<MoodHypothesis> hypotheses;
    const char16_t* mood;      // what the entry's mood becomes
    const char* loggedKey;     // the key in the "Final mood detected" line, "NIL" when none
    const char* loggedEmoji;   // nullptr: the mood; else the literal text logged
};

const QString kNeutral = QString::fromUtf16(u"\U0001F642");

}  // namespace

// Labels below their own minimum are dropped, the rest are ordered by probability, and the first
// two form the key, joined in alphabetical order. A single label then picks a strong or a mild
// emoji, and a pair is looked up in the pair table.
TEST(MoodDetectorHypotheses, MapsLabelsAndPairsToEmoji) {
    // Both limits are inclusive: joy at 0.3 is kept and at 0.7 is strong. In "three kept", anger
    // 0.6 and sadness 0.5 come before joy 0.4, so the key is "anger+sadness" although joy stands
    // second in the input. In "surprise dropped", 0.55 is under the 0.6 that surprise needs, which
    // leaves joy at 0.45 and its mild emoji.
    const HypothesesCase cases[] = {
        // Single labels, strong and mild, at and around the thresholds.
        {"joy strong", {{"joy", 0.9}}, u"\U0001F603", "joy", nullptr},
        {"joy at strong", {{"joy", 0.7}}, u"\U0001F603", "joy", nullptr},
        {"joy mild", {{"joy", 0.5}}, u"\U0001F60A", "joy", nullptr},
        {"joy at least", {{"joy", 0.3}}, u"\U0001F60A", "joy", nullptr},
        {"joy below least", {{"joy", 0.29}}, u"\U0001F642", "NIL", "NIL"},
        {"sadness strong", {{"sadness", 0.8}}, u"\U0001F62D", "sadness", nullptr},
        {"sadness mild", {{"sadness", 0.79}}, u"\U0001F61E", "sadness", nullptr},
        {"sadness at least", {{"sadness", 0.4}}, u"\U0001F61E", "sadness", nullptr},
        {"sadness below least", {{"sadness", 0.39}}, u"\U0001F642", "NIL", "NIL"},
        {"anger strong", {{"anger", 0.85}}, u"\U0001F621", "anger", nullptr},
        {"anger mild", {{"anger", 0.5}}, u"\U0001F620", "anger", nullptr},
        {"anger below least", {{"anger", 0.49}}, u"\U0001F642", "NIL", "NIL"},
        {"surprise strong", {{"surprise", 0.8}}, u"\U0001F62E", "surprise", nullptr},
        {"surprise mild", {{"surprise", 0.6}}, u"\U0001F62E", "surprise", nullptr},
        {"surprise below least", {{"surprise", 0.59}}, u"\U0001F642", "NIL", "NIL"},
        {"fear strong", {{"fear", 0.9}}, u"\U0001F631", "fear", nullptr},
        {"fear mild", {{"fear", 0.89}}, u"\U0001F630", "fear", nullptr},
        {"fear below least", {{"fear", 0.49}}, u"\U0001F642", "NIL", "NIL"},
        {"love strong", {{"love", 0.8}}, u"\U0001F60D", "love", nullptr},
        {"love mild", {{"love", 0.5}}, u"\U0001F60D", "love", nullptr},
        {"love below least", {{"love", 0.49}}, u"\U0001F642", "NIL", "NIL"},
        // Labels outside the six pass the 0.5 filter but have no emoji.
        {"unknown label", {{"boredom", 0.9}}, u"\U0001F642", "boredom", "NIL"},
        {"unknown label below 0.5", {{"boredom", 0.49}}, u"\U0001F642", "NIL", "NIL"},
        {"nothing at all", {}, u"\U0001F642", "NIL", "NIL"},
        // A dropped label does not take part in the key.
        {"surprise dropped", {{"surprise", 0.55}, {"joy", 0.45}}, u"\U0001F60A", "joy", nullptr},
        // Every pair of the pair table, in either order.
        {"joy+surprise", {{"joy", 0.6}, {"surprise", 0.65}}, u"\U0001F602", "joy+surprise", nullptr},
        {"joy+sadness", {{"sadness", 0.5}, {"joy", 0.4}}, u"\U0001F636", "joy+sadness", nullptr},
        {"anger+joy", {{"joy", 0.6}, {"anger", 0.5}}, u"\U0001F624", "anger+joy", nullptr},
        {"joy+love", {{"love", 0.6}, {"joy", 0.35}}, u"\U0001F60D", "joy+love", nullptr},
        {"fear+sadness", {{"fear", 0.5}, {"sadness", 0.45}}, u"\U0001F630", "fear+sadness", nullptr},
        {"anger+sadness", {{"anger", 0.55}, {"sadness", 0.42}}, u"\U0001F613", "anger+sadness", nullptr},
        // Pairs without a row give no emoji, even when strong.
        {"fear+joy", {{"fear", 0.6}, {"joy", 0.5}}, u"\U0001F642", "fear+joy", "NIL"},
        {"love+surprise strong", {{"surprise", 0.95}, {"love", 0.9}}, u"\U0001F642", "love+surprise", "NIL"},
        // Only the first two kept labels make the key.
        {"three kept", {{"anger", 0.6}, {"joy", 0.4}, {"sadness", 0.5}}, u"\U0001F613", "anger+sadness", nullptr},
    };
    for (const HypothesesCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto classifier = std::make_shared<FixedClassifier>(c.hypotheses);
        // The text is irrelevant here, as the stub ignores it.
        const std::optional<QString> mood =
            MoodDetector::classifierMood(QStringLiteral("some text"), [&] { return classifier; });
        // Finding nothing still yields a mood, the neutral one. An empty optional is reserved for
        // a classifier that failed.
        ASSERT_TRUE(mood.has_value());
        EXPECT_EQ(*mood, QString::fromUtf16(c.mood));

        // Where no emoji was found, the log says NIL although the mood becomes neutral, so the log
        // can tell a detected mood from the fallback.
        const QString expectedEmoji = c.loggedEmoji ? QString::fromUtf8(c.loggedEmoji) : QString::fromUtf16(c.mood);
        // Trimmed first, because after a final newline the last section would be empty.
        const QString lastLine = flushedLog().trimmed().section(QLatin1Char('\n'), -1);
        // Only the end is compared, so whatever precedes the bracket may vary from run to run.
        EXPECT_TRUE(lastLine.endsWith(QStringLiteral("] ~ Final mood detected: ") + QString::fromUtf8(c.loggedKey) +
                                      QStringLiteral(", Emoji: ") + expectedEmoji))
            << lastLine.toStdString();
    }
}

// The list is logged by falling probability, surprise 0.65 before joy 0.6, while the key is
// alphabetical, "joy+surprise". Fear at 0.2 is under its minimum and must be missing from the
// list.
TEST(MoodDetectorHypotheses, LogsTheFilteredListBeforeTheResult) {
    auto classifier = std::make_shared<FixedClassifier>(
        QList<MoodHypothesis>{{"joy", 0.6}, {"surprise", 0.65}, {"fear", 0.2}});
    MoodDetector::classifierMood(QStringLiteral("x"), [&] { return classifier; });
    const QString log = flushedLog();
    const qsizetype filtered = log.indexOf(QStringLiteral("Filtered mood prediction results: [surprise: 0.65, joy: 0.6]"));
    const qsizetype final = log.indexOf(QStringLiteral("Final mood detected: joy+surprise"));
    // indexOf gives -1 for a missing text, so this check comes first; the next one then proves
    // both that the result line exists and that it follows the list.
    EXPECT_GE(filtered, 0) << log.toStdString();
    EXPECT_GT(final, filtered);
}

// Each factory fails in its own way: a model that cannot be loaded, a null pointer, or a foreign
// exception. The caller gets nullopt in each case, and nothing may escape from classifierMood.
TEST(MoodDetectorClassifierFailure, KeepsTheMoodAndLogsTheReason) {
    struct FailureCase {
        const char* name;
        MoodDetector::ClassifierFactory factory;
        const char* logged;
    };
    const FailureCase cases[] = {
        {"missing resource",
         [] {
             TextMoodClassifier::Configuration configuration;
             configuration.resourcePath = QStringLiteral(":/models/NoSuchModel.json");
             // Building the classifier is what fails, inside the factory call, so classifierMood
             // has to guard that call and not only the prediction.
             return std::shared_ptr<const MoodClassifier>(TextMoodClassifier(configuration).model);
         },
         "mood detection failed: The mood model \"TextMoodClassifier\" could not be opened"},
        {"corrupt model",
         [] {
             TextMoodClassifier::Configuration configuration;
             // This file can be opened but not understood, which is why the expected message says
             // "read" where the case above says "opened".
             configuration.resourcePath = QStringLiteral(PENMOOR_TEST_DATA_DIR "/mood_model_corrupt.json");
             return std::shared_ptr<const MoodClassifier>(TextMoodClassifier(configuration).model);
         },
         "mood detection failed: The mood model \"TextMoodClassifier\" could not be read"},
        {"no model", [] { return std::shared_ptr<const MoodClassifier>(); }, "mood detection failed: "},
        {"other exception",
         []() -> std::shared_ptr<const MoodClassifier> { throw std::runtime_error("out of memory"); },
         "mood detection failed: out of memory"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MoodDetector::classifierMood(QStringLiteral("I am so happy"), c.factory), std::nullopt);
        EXPECT_TRUE(flushedLog().contains(QString::fromUtf8(c.logged)));
    }
}

// An unknown label needs 0.5 to be kept and an unknown key 0.75 to be strong. The single label
// tables do not know pairs such as "joy+love", and the pair table knows only the alphabetical
// order: "joy+surprise" has an emoji, "surprise+joy" has none.
TEST(MoodDetectorTables, UnknownKeysFallBackToDefaults) {
    EXPECT_DOUBLE_EQ(MoodDetector::moodLabelMinimumProbability(QStringLiteral("boredom")), 0.5);
    EXPECT_DOUBLE_EQ(MoodDetector::moodLabelStrongProbability(QStringLiteral("joy+love")), 0.75);
    EXPECT_EQ(MoodDetector::strongMoodEmoji(QStringLiteral("joy+love")), std::nullopt);
    EXPECT_EQ(MoodDetector::mildMoodEmoji(QStringLiteral("boredom")), std::nullopt);
    EXPECT_EQ(MoodDetector::moodLabelPairEmoji(QStringLiteral("surprise+joy")), std::nullopt);
}

// Words and emoticons add points to emoji, a negation takes points away, and the highest total
// wins. If no total is above zero the answer is the neutral emoji, as for empty text or for 2 - 3
// in the last case.
TEST(MoodDetectorKeywords, ScoresKeywordsAndEmoticons) {
    struct KeywordCase {
        const char16_t* text;
        const char16_t* emoji;
    };
    // Question marks are divided with the remainder dropped: six give 6/2 = 3 and 6/3 = 2, four
    // give 2 and 1. On a tie the lower code point wins, U+1F602 over U+1F61C for "haha", but for
    // ":)" the neutral U+1F642 wins over the lower U+1F60A. Adding "good good" lifts U+1F60A past
    // that tie. The ":D" and ":d" rows show that case does not matter.
    const KeywordCase cases[] = {
        {u"", u"\U0001F642"},
        {u"Went to the shop and bought bread.", u"\U0001F642"},
        {u"not happy", u"\U0001F615"},           // 😃 +1 -1, 😕 +1
        {u"hmmmm", u"\U0001F914"},               // "hmm" once, "hmmmm" once
        {u"haha", u"\U0001F602"},                // tie 😂 / 😜: lower code point
        {u"SAD :(", u"\U0001F615"},              // 😕 2, 😞 2, 😭 1
        {u":D", u"\U0001F603"},
        {u":d", u"\U0001F603"},
        {u"Yay! Such a great, happy day!!!", u"\U0001F603"},
        {u":)", u"\U0001F642"},                  // tie 😊 / 🙂 at 2: 🙂 wins
        {u"good good :)", u"\U0001F60A"},
        {u"I love you \u2764\uFE0F", u"\U0001F60D"},
        {u"I hate this, I am so angry and annoyed", u"\U0001F621"},
        {u"bored, so boring, no comment", u"\U0001F610"},
        {u"sick with a fever", u"\U0001F912"},
        {u"sneezing, coughing, runny nose", u"\U0001F927"},
        {u"oh no, I am doomed, argh", u"\U0001F630"},
        {u"\U0001F62D", u"\U0001F62D"},           // +4
        {u"mind blown, mindblown", u"\U0001F92F"},
        {u"crazy crazy", u"\U0001F61C"},
        {u"\U0001F914 \U0001F9D0", u"\U0001F914"},
        {u"that was not sad at all", u"\U0001F60A"},  // 😊 +1; 😞 2-2; 😭 1-1
        {u"???? ??", u"\U0001F615"},              // 😕 6/2 = 3 beats 😡 6/3 = 2
        {u"Why?? why??", u"\U0001F615"},          // 😕 2 (?), 😞 2, 😭 2, 😡 1: lowest code point of the tie
        {u"no problem, not serious, just joking", u"\U0001F642"},  // 😕 2 - 3 < 0
    };
    for (const KeywordCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // The trace needs a byte string, so the UTF-16 text is converted; a failure then names the
        // input that caused it.
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(MoodDetector::keywordMoodEmoji(text), QString::fromUtf16(c.emoji));
    }
}
