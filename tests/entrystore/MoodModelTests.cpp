/*
 * Checks the text mood models from three sides. The shipped model is held to labelled sentences
 * and to the minimum probabilities MoodDetector asks for, so it is judged by outcome and not by
 * exact numbers. An older lexicon model and two tiny models written by the tests pin down
 * negation, phrases, symbols and the arithmetic itself. The loading tests write damaged JSON to a
 * temporary folder and expect an error whose text names the fault. The scoring tests get their
 * answers through predictedLabelHypotheses, which lists mood labels and leaves neutral out.
 */
#include "entrystore/MoodDetector.h"
#include "entrystore/TextMoodClassifier.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// One line of the sentence corpus. The label is a mood label, or "none" for a text that must stay
// below the minimum of every label.
struct LabelledSentence {
    QString label;
    QString text;
};

// Reads one sentence per line as label, tab, text. Lines that are blank, start with # or hold no
// tab are dropped without an error, so a caller has to check that enough sentences came back.
QList<LabelledSentence> readSentences() {
    QList<LabelledSentence> sentences;
    const QString file = QString::fromUtf8(testsupport::readFile(QStringLiteral(PENMOOR_TEST_DATA_DIR "/mood_sentences.tsv")));
    for (const QString& line : file.split(QLatin1Char('\n'))) {
        // Trimming serves the blank-line test alone. The # must stand in the first column, and
        // spaces around a label are kept, so " joy" would match no mood.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) continue;
        // The first tab separates; a later one stays part of the text.
        sentences.append({line.left(tab), line.mid(tab + 1)});
    }
    return sentences;
}

// The classifier is a temporary that ends with this statement. The returned shared_ptr is what
// keeps the model alive for the test.
std::shared_ptr<const TextMoodModel> shippedModel() { return TextMoodClassifier().model; }

// Loads the model from a file the test chooses. If the file does not load, the constructor throws
// LoadError, and the calling test fails there.
std::shared_ptr<const TextMoodModel> modelAt(const QString& path) {
    TextMoodClassifier::Configuration configuration;
    configuration.resourcePath = path;
    return TextMoodClassifier(configuration).model;
}

// The lexicon model that shipped before the trained one, kept for comparison.
std::shared_ptr<const TextMoodModel> lexiconModel() {
    return modelAt(QStringLiteral(PENMOOR_TEST_DATA_DIR "/mood_lexicon_model.json"));
}

// A label that is not listed counts as probability 0. A check for a low probability therefore
// passes on an empty list too, while a check for a high one fails on it.
double probabilityOf(const QList<MoodHypothesis>& hypotheses, const QString& label) {
    for (const MoodHypothesis& h : hypotheses)
        if (h.label == label) return h.probability;
    return 0;
}

// The limit of 10 is above the six labels, so joy cannot be missing merely because other labels
// ranked higher.
double joy(const TextMoodModel& model, const char* text) {
    return probabilityOf(model.predictedLabelHypotheses(QString::fromUtf8(text), 10), QStringLiteral("joy"));
}

}  // namespace

TEST(TextMoodModelShipped, RanksPlainSentencesByTheirEmotion) {
    const auto model = shippedModel();
    const QList<LabelledSentence> sentences = readSentences();
    // Without this guard, an empty data file or one with wrong separators would leave the loop
    // nothing to check, and the test would pass.
    ASSERT_GE(sentences.size(), 30);
    for (const LabelledSentence& s : sentences) {
        SCOPED_TRACE(s.text.toStdString());
        const QList<MoodHypothesis> hypotheses = model->predictedLabelHypotheses(s.text, 10);
        // A "none" sentence may still lean towards a label. What matters is that each listed
        // probability stays below the minimum for its own label; an empty list is fine as well.
        if (s.label == QStringLiteral("none")) {
            for (const MoodHypothesis& h : hypotheses)
                EXPECT_LT(h.probability, MoodDetector::moodLabelMinimumProbability(h.label)) << h.label.toStdString();
            continue;
        }
        // first() needs a non-empty list, hence ASSERT. It stops the whole test, while the EXPECTs
        // below let the remaining sentences run.
        ASSERT_FALSE(hypotheses.isEmpty());
        EXPECT_EQ(hypotheses.first().label, s.label);
        EXPECT_GE(hypotheses.first().probability, MoodDetector::moodLabelMinimumProbability(s.label));
    }
}

// The sentence has a word for each of the six labels, and all six must be listed with a
// probability above 0, whatever their rank.
TEST(TextMoodModelShipped, GivesProbabilitiesOverTheSixLabels) {
    const auto model = shippedModel();
    const QString text = QStringLiteral(
        "So happy and excited, but also a bit scared and sad; I love them, I hate the wait. Wow, surprised!");
    const QList<MoodHypothesis> hypotheses = model->predictedLabelHypotheses(text, 10);
    EXPECT_EQ(hypotheses.size(), 6);
    const QStringList known = {"joy", "sadness", "anger", "surprise", "fear", "love"};
    double sum = 0;
    for (qsizetype i = 0; i < hypotheses.size(); ++i) {
        EXPECT_TRUE(known.contains(hypotheses[i].label));
        EXPECT_GT(hypotheses[i].probability, 0);
        EXPECT_LE(hypotheses[i].probability, 1);
        // Each entry is compared with the one before it: equal neighbours pass, a rise fails.
        // Other tests rely on this order when they take first() as the best label.
        if (i > 0) { EXPECT_GE(hypotheses[i - 1].probability, hypotheses[i].probability); }
        sum += hypotheses[i].probability;
    }
    // The sum may be below 1, because neutral can hold a share of the probability and is not in
    // the list.
    EXPECT_LE(sum, 1.0);
    EXPECT_EQ(model->predictedLabelHypotheses(text, 2).size(), 2);
    EXPECT_TRUE(model->predictedLabelHypotheses(QString(), 10).isEmpty());
}

TEST(TextMoodModelShipped, HandlesNegationCaseSymbolsAndLength) {
    const auto model = shippedModel();
    // Gives an empty hypothesis when nothing is listed, so a label comparison then fails in the
    // normal way instead of reading from an empty list.
    const auto first = [&](const char* text) {
        const QList<MoodHypothesis> hypotheses = model->predictedLabelHypotheses(QString::fromUtf8(text), 10);
        return hypotheses.isEmpty() ? MoodHypothesis{} : hypotheses.first();
    };
    // The threshold comes from MoodDetector and is not repeated as a number, so these checks
    // follow it when it is tuned.
    const double joyCounts = MoodDetector::moodLabelMinimumProbability(QStringLiteral("joy"));
    EXPECT_EQ(first("I am happy").label, QStringLiteral("joy"));
    EXPECT_GE(joy(*model, "I am happy"), joyCounts);
    // Negation turns joy away; a clause break or "but" ends the negation.
    EXPECT_LT(joy(*model, "I am not happy"), joyCounts);
    EXPECT_LT(joy(*model, "I don\u2019t feel happy"), joyCounts);
    // The curly apostrophe (U+2019) and the straight one must lead to exactly the same score, not
    // just to scores on the same side of the threshold.
    EXPECT_EQ(joy(*model, "I don\u2019t feel happy"), joy(*model, "I don't feel happy"));
    EXPECT_GE(joy(*model, "It did not rain but I was happy"), joyCounts);
    // Case does not matter; one happy line in a long neutral text does not count.
    EXPECT_EQ(joy(*model, "I AM HAPPY"), joy(*model, "i am happy"));
    EXPECT_LT(joy(*model,
                  "I am happy. Then I walked to the station, took the train into town, bought a ticket for the "
                  "museum, looked at the paintings on the second floor and went home by bus in the evening."),
              joyCounts);
    // Emoticons and emoji count.
    EXPECT_EQ(first(":D").label, QStringLiteral("joy"));
    // Each heart is followed by U+FE0F, the selector that asks for emoji display. It must not keep
    // the heart from being recognised.
    EXPECT_EQ(first("\u2764\uFE0F\u2764\uFE0F").label, QStringLiteral("love"));
    // This emoji lies beyond U+FFFF and takes two UTF-16 units in a QString, so it fails if
    // symbols are matched one unit at a time.
    EXPECT_EQ(first("\U0001F62D").label, QStringLiteral("sadness"));
}

// Short notes (none of them in the corpus): one that names no feeling gets no
// mood from a word or two that lean one way ("only", "same"), and one that
// names a feeling keeps it.
TEST(TextMoodModelShipped, ShortNotesGetAMoodOnlyWhenTheyNameAFeeling) {
    const auto model = shippedModel();
    // The same model seen through the interface that classifierMood takes, so the model's
    // probabilities and the detector's decision are checked on one object.
    const std::shared_ptr<const MoodClassifier> classifier = model;
    const struct {
        const char* text;
        const char* label;  // nullptr: no label may count
    } cases[] = {
        {"I am here now.", nullptr},
        {"Only one entry.", nullptr},
        {"Same as yesterday.", nullptr},
        {"Just got back.", nullptr},
        {"Entry for today.", nullptr},
        {"Writing at the kitchen table.", nullptr},
        {"Wrote this at lunch.", nullptr},
        {"I am sad.", "sadness"},
        {"So happy today!", "joy"},
        {"Furious with him.", "anger"},
        {"Scared of tomorrow.", "fear"},
        {"Wow, what a surprise!", "surprise"},
        {"I love you so much.", "love"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QList<MoodHypothesis> hypotheses = model->predictedLabelHypotheses(text, 10);
        if (!c.label) {
            for (const MoodHypothesis& h : hypotheses)
                EXPECT_LT(h.probability, MoodDetector::moodLabelMinimumProbability(h.label))
                    << h.label.toStdString() << " " << h.probability;
            // The probabilities alone do not settle the mood: the detector must also turn "no
            // label reaches its minimum" into the neutral mood. It takes a callable that hands
            // over the classifier, not the classifier itself.
            EXPECT_EQ(MoodDetector::classifierMood(text, [&] { return classifier; }), MoodDetector::neutralMood());
            continue;
        }
        ASSERT_FALSE(hypotheses.isEmpty());
        EXPECT_EQ(hypotheses.first().label, QString::fromUtf8(c.label));
        EXPECT_GE(hypotheses.first().probability, MoodDetector::moodLabelMinimumProbability(hypotheses.first().label));
    }
}

// Here the bounds are plain numbers or comparisons between two texts, unlike the shipped model's
// tests, which use MoodDetector's minimums.
TEST(TextMoodModelLexicon, HandlesNegationIntensityAndLength) {
    const auto model = lexiconModel();
    // Negation turns joy away; a clause break or "but" ends the negation.
    EXPECT_GT(joy(*model, "I am happy"), 0.5);
    // Exactly 0: in this model a negated word gives joy nothing at all. The shipped model only has
    // to fall below the minimum.
    EXPECT_EQ(joy(*model, "I am not happy"), 0);
    EXPECT_EQ(joy(*model, "I don\u2019t feel happy"), 0);
    // The spelling without an apostrophe must negate as well.
    EXPECT_EQ(joy(*model, "I dont feel happy"), 0);
    EXPECT_GT(joy(*model, "Not tired, happy"), 0.4);
    EXPECT_GT(joy(*model, "It did not rain but I was happy"), 0.4);
    // Intensifiers raise, softeners lower.
    EXPECT_GT(joy(*model, "I am very happy"), joy(*model, "I am happy"));
    EXPECT_LT(joy(*model, "I am slightly happy"), joy(*model, "I am happy"));
    // The same word counts for less in a long neutral text.
    EXPECT_LT(joy(*model,
                  "I am happy. Then I walked to the station, took the train into town, bought a ticket for the "
                  "museum, looked at the paintings on the second floor and went home by bus in the evening."),
              joy(*model, "I am happy."));
    // Upper case, emoticons and emoji count.
    EXPECT_GT(joy(*model, "I AM HAPPY"), 0.5);
    EXPECT_GT(joy(*model, ":D"), 0.3);
    EXPECT_GT(probabilityOf(model->predictedLabelHypotheses(QString::fromUtf16(u"\u2764\uFE0F\u2764\uFE0F"), 10),
                            QStringLiteral("love")),
              0.5);
}

TEST(TextMoodClassifierLoading, ReadsTheShippedModelOnce) {
    const auto first = TextMoodClassifier::shared();
    // Checked first because two null pointers would also compare equal below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TextMoodClassifier::shared(), first);
}

// Writes one faulty model per case and expects LoadError with a message that contains the given
// reason. A case should hold a single fault, since otherwise the loader might report another one
// first.
TEST(TextMoodClassifierLoading, RejectsInvalidModels) {
    struct InvalidCase {
        const char* name;
        QByteArray json;
        const char* reason;
    };
    // The bases have no braces, so each case adds its own keys and closes the object: "{" + base +
    // "}" is a complete model file that lacks nothing but words.
    const QByteArray base = R"("format": "penmoor.text-mood-lexicon", "version": 1)";
    // Keys given again later win in Qt's JSON reader, so a case can override one of these.
    const QByteArray linearBase = R"("format": "penmoor.text-mood-linear", "version": 1,
        "classes": ["joy", "sadness", "anger", "surprise", "fear", "love", "neutral"], "bias": [0, 0, 0, 0, 0, 0, 0])";
    // The reasons are fragments of the message. Where the fault sits in a named key, the fragment
    // contains that name, such as "very" or "gloom", so the message has to tell the reader which
    // entry to look at. Weights given as text are refused, not converted: "2" counts as out of
    // range.
    const InvalidCase cases[] = {
        {"not JSON", "garbage", "not a JSON object"},
        {"array", "[1, 2]", "not a JSON object"},
        {"other format", R"({"format": "other", "version": 1, "words": {"a": {"joy": 1}}})", "unknown format"},
        {"newer version", R"({"format": "penmoor.text-mood-lexicon", "version": 2, "words": {"a": {"joy": 1}}})",
         "unsupported version"},
        {"no words", "{" + base + "}", "no words"},
        {"unknown label", "{" + base + R"(, "words": {"happy": {"bliss": 1}}})", "unknown label"},
        {"negative weight", "{" + base + R"(, "words": {"happy": {"joy": -1}}})", "out of range"},
        {"weight as text", "{" + base + R"(, "words": {"happy": {"joy": "2"}}})", "out of range"},
        {"punctuation as word", "{" + base + R"(, "words": {"!": {"joy": 1}}})", "not a word or phrase"},
        {"bad neutral mass", "{" + base + R"(, "neutralMass": 0, "words": {"a": {"joy": 1}}})", "neutralMass"},
        {"bad negators", "{" + base + R"(, "negators": "not", "words": {"a": {"joy": 1}}})", "negators"},
        {"bad modifier", "{" + base + R"(, "modifiers": {"very": "x"}, "words": {"a": {"joy": 1}}})", "very"},
        {"bad transfer", "{" + base + R"(, "negationTransfer": {"joy": {"gloom": 1}}, "words": {"a": {"joy": 1}}})",
         "gloom"},
        {"empty symbol", "{" + base + R"(, "symbols": {"": {"joy": 1}}, "words": {"a": {"joy": 1}}})", "empty symbol"},
        {"linear: newer version", "{" + linearBase + R"(, "version": 2, "features": {"a": [1, 0, 0, 0, 0, 0, 0]}})",
         "unsupported version"},
        {"linear: unknown class",
         R"({"format": "penmoor.text-mood-linear", "version": 1, "bias": [0, 0, 0, 0, 0, 0, 0],
             "classes": ["joy", "sadness", "anger", "surprise", "fear", "love", "bliss"], "features": {"a": [1, 0, 0, 0, 0, 0, 0]}})",
         "unknown or repeated class \"bliss\""},
        {"linear: repeated class",
         R"({"format": "penmoor.text-mood-linear", "version": 1, "bias": [0, 0, 0, 0, 0, 0, 0],
             "classes": ["joy", "sadness", "anger", "surprise", "fear", "love", "joy"], "features": {"a": [1, 0, 0, 0, 0, 0, 0]}})",
         "unknown or repeated class \"joy\""},
        {"linear: a label missing",
         R"({"format": "penmoor.text-mood-linear", "version": 1, "bias": [0, 0, 0, 0, 0, 0],
             "classes": ["joy", "sadness", "anger", "surprise", "fear", "neutral"], "features": {"a": [1, 0, 0, 0, 0, 0]}})",
         "all six labels"},
        {"linear: short bias", "{" + linearBase + R"(, "bias": [0, 0], "features": {"a": [1, 0, 0, 0, 0, 0, 0]}})",
         "\"bias\" does not have one weight per class"},
        {"linear: weight out of range", "{" + linearBase + R"(, "features": {"a": [1, 0, 0, 0, 0, 0, 1000]}})",
         "\"a\" has a weight out of range"},
        {"linear: weight as text", "{" + linearBase + R"(, "features": {"a": [1, 0, 0, 0, 0, 0, "2"]}})",
         "\"a\" has a weight out of range"},
        {"linear: no features", "{" + linearBase + R"(, "features": {}})", "no features"},
        {"linear: short symbol weights",
         "{" + linearBase + R"json(, "features": {"a": [1, 0, 0, 0, 0, 0, 0]}, "symbols": {":)": [1]}})json",
         "\":)\" does not have one weight per class"},
        {"linear: long group member",
         "{" + linearBase + R"(, "features": {"a": [1, 0, 0, 0, 0, 0, 0]}, "groups": {"out of nowhere": ["@odd"]}})",
         "not a word, word pair or symbol"},
    };
    const QString dir = testsupport::makeTempDir();
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/model.json");
        testsupport::writeFile(path, c.json);
        TextMoodClassifier::Configuration configuration;
        configuration.resourcePath = path;
        try {
            TextMoodClassifier classifier(configuration);
            // ADD_FAILURE records the failure and goes on with the next case. Only LoadError is
            // caught below, so an exception of another type ends the test as a failure.
            ADD_FAILURE() << "loaded an invalid model";
        } catch (const TextMoodClassifier::LoadError& error) {
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.reason)))
                << error.localizedDescription().toStdString();
        }
    }
}

TEST(TextMoodClassifierLoading, AcceptsAMinimalModel) {
    const QString path = testsupport::makeTempDir() + QStringLiteral("/model.json");
    testsupport::writeFile(path, R"({"format": "penmoor.text-mood-lexicon", "version": 1,
        "words": {"sunny": {"joy": 3}, "over the moon": {"joy": 4}}})");
    TextMoodClassifier::Configuration configuration;
    configuration.resourcePath = path;
    const TextMoodClassifier classifier(configuration);
    // The file sets no neutralMass, and the default adds 1 to the divisor: a weight of 3 gives 3 /
    // (3 + 1) = 0.75, never quite 1.
    EXPECT_DOUBLE_EQ(joy(*classifier.model, "sunny"), 3.0 / (3.0 + 1.0));
    // A phrase matches as a whole, whatever its case and with punctuation after it: 4 / (4 + 1) =
    // 0.8.
    EXPECT_DOUBLE_EQ(joy(*classifier.model, "Over the moon!"), 4.0 / (4.0 + 1.0));
    // Part of a phrase earns nothing, not even a share of its weight.
    EXPECT_EQ(joy(*classifier.model, "over the"), 0);
}

namespace {

// Classes in an order of their own, a neutral class with a head start, and
// one feature of each kind.
constexpr const char* kLinearModel = R"json({
    "format": "penmoor.text-mood-linear", "version": 1,
    "classes": ["neutral", "love", "fear", "surprise", "anger", "sadness", "joy"],
    "negationWindow": 2, "negators": ["not"], "clauseWords": ["but"],
    "bias": [1, 0, 0, 0, 0, 0, 0],
    "features": {
        "sunny": [0, 0, 0, 0, 0, 0, 2],
        "~sunny": [0, 0, 0, 0, 0, 3, 0],
        "laugh": [0, 0, 0, 0, 0, 0, 4],
        "heart pound": [0, 0, 5, 0, 0, 0, 0],
        "@storm": [0, 0, 2, 0, 0, 0, 0],
        "~@storm": [0, 0, 0, 1, 0, 0, 0],
        "@smile": [0, 0, 0, 0, 0, 0, 1]
    },
    "symbols": {":)": [0, 0, 0, 0, 0, 0, 1]},
    "groups": {"thunder": ["@storm"], "hail storm": ["@storm"], "drizzle": ["@wet"], ":)": ["@smile"]}
})json";

}  // namespace

// Pins down the linear score: add up the weights of all features found, counting repeats, and
// divide by the square root of the number of features. Features without weights count in that
// number too, so "sunny day" has three and joy gets 2 / sqrt(3), about 1.15. The bias is added
// undivided, which is why neutral stays at 1.
TEST(TextMoodModelLinear, ScoresWordsPairsGroupsAndSymbols) {
    const QString path = testsupport::makeTempDir() + QStringLiteral("/model.json");
    testsupport::writeFile(path, kLinearModel);
    const auto model = modelAt(path);

    struct Case {
        const char* text;
        const char* label;  // the label with a logit; the others stay at 0, neutral at 1
        double logit;
    };
    const Case cases[] = {
        {"sunny", "joy", 2},
        {"SUNNY", "joy", 2},
        {"sunny day", "joy", 2 / std::sqrt(3.0)},                     // sunny, day, "sunny day"
        {"not sunny", "sadness", 3 / std::sqrt(3.0)},                 // not, ~sunny, "not sunny"
        {"I don\u2019t feel sunny", "sadness", 3 / std::sqrt(7.0)},   // i, don't, ~feel, ~sunny and three pairs
        {"Not cold, sunny", "joy", 2 / std::sqrt(4.0)},               // the comma ends the negation and the pair
        {"not cold but sunny", "joy", 2 / std::sqrt(7.0)},            // so does a clause word
        {"not very cold sunny", "joy", 2 / std::sqrt(7.0)},           // the window is two words
        {"They laughed, laughing", "joy", 8 / std::sqrt(4.0)},        // both stem to "laugh"
        {"heart pounding", "fear", 5 / std::sqrt(3.0)},               // the pair "heart pound"
        {"thunder", "fear", 2 / std::sqrt(2.0)},                      // thunder, @storm
        {"not thunder", "surprise", 1 / std::sqrt(4.0)},              // not, ~thunder, ~@storm, "not thunder"
        {"hail storm", "fear", 2 / std::sqrt(4.0)},                   // hail, storm, "hail storm", @storm
        {"drizzle", "joy", 0},                                        // @wet has no weights but counts
        {":) :)", "joy", 4 / std::sqrt(4.0)},                         // each ":)" also counts as @smile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QList<MoodHypothesis> hypotheses = model->predictedLabelHypotheses(QString::fromUtf8(c.text), 10);
        // All six labels are listed even when their logits are equal, as for "drizzle"; neutral is
        // never among them.
        ASSERT_EQ(hypotheses.size(), 6);
        // The softmax divisor: e^1 for neutral, e^0 = 1 for each of the five other labels, and the
        // case's own term. For "sunny" that is 2.718 + 5 + 7.389 = 15.107, so joy gets about 0.489
        // and each other label about 0.066.
        const double total = std::exp(1.0) + 5 + std::exp(c.logit);
        for (const MoodHypothesis& h : hypotheses) {
            const double logit = h.label == QString::fromUtf8(c.label) ? c.logit : 0;
            EXPECT_NEAR(h.probability, std::exp(logit) / total, 1e-12) << h.label.toStdString();
        }
        const auto& labels = TextMoodModel::labels();
        // scores() is indexed in the order of TextMoodModel::labels(), not in the order of
        // "classes" in the file. The test model lists its classes in another order so that a
        // mix-up of the two shows.
        const auto label = std::find(labels.begin(), labels.end(), QString::fromUtf8(c.label)) - labels.begin();
        EXPECT_DOUBLE_EQ(model->scores(QString::fromUtf8(c.text))[static_cast<size_t>(label)], c.logit);
    }
    // A text without words or symbols says nothing.
    EXPECT_TRUE(model->predictedLabelHypotheses(QString(), 10).isEmpty());
    // Punctuation that is no known symbol yields no features. The answer must then be an empty
    // list, not probabilities made from the bias alone.
    EXPECT_TRUE(model->predictedLabelHypotheses(QStringLiteral("?! ..."), 10).isEmpty());
    EXPECT_EQ(model->predictedLabelHypotheses(QStringLiteral("sunny"), 2).size(), 2);
}

// Feature names in a model file are stems, so a word whose stem comes out differently finds no
// weights and is silently ignored. The cases cover doubled consonants that are undone (running,
// hopped) or kept (falling, kissed, buzzing), and short words whose ending only looks like a
// suffix (sing, red, bus).
TEST(TextMoodModelLinear, StemsSuffixesLikeTheTrainingScript) {
    const std::pair<const char*, const char*> cases[] = {
        {"laughed", "laugh"}, {"laughing", "laugh"}, {"laughs", "laugh"},   {"running", "run"},
        {"falling", "fall"},  {"kissed", "kiss"},    {"cries", "cry"},       {"cried", "cry"},
        {"watches", "watch"}, {"boxes", "box"},      {"mum's", "mum"},       {"dogs", "dog"},
        {"glass", "glass"},   {"bus", "bus"},        {"this", "this"},       {"sing", "sing"},
        {"bring", "bring"},   {"string", "string"},  {"red", "red"},         {"need", "need"},
        {"hopped", "hop"},    {"buzzing", "buzz"},   {"sobbed", "sob"},      {"happy", "happy"},
    };
    for (const auto& [word, stem] : cases) EXPECT_EQ(TextMoodModel::stem(QString::fromUtf8(word)), QString::fromUtf8(stem)) << word;
}
