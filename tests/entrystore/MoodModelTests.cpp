#include "entrystore/MoodDetector.h"
#include "entrystore/TextMoodClassifier.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

struct LabelledSentence {
    QString label;
    QString text;
};

QList<LabelledSentence> readSentences() {
    QList<LabelledSentence> sentences;
    const QString file = QString::fromUtf8(testsupport::readFile(QStringLiteral(PENMOOR_TEST_DATA_DIR "/mood_sentences.tsv")));
    for (const QString& line : file.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) continue;
        sentences.append({line.left(tab), line.mid(tab + 1)});
    }
    return sentences;
}

std::shared_ptr<const TextMoodModel> shippedModel() { return TextMoodClassifier().model; }

double probabilityOf(const QList<MoodHypothesis>& hypotheses, const QString& label) {
    for (const MoodHypothesis& h : hypotheses)
        if (h.label == label) return h.probability;
    return 0;
}

double joy(const TextMoodModel& model, const char* text) {
    return probabilityOf(model.predictedLabelHypotheses(QString::fromUtf8(text), 10), QStringLiteral("joy"));
}

}  // namespace

TEST(TextMoodModelShipped, RanksPlainSentencesByTheirEmotion) {
    const auto model = shippedModel();
    const QList<LabelledSentence> sentences = readSentences();
    ASSERT_GE(sentences.size(), 30);
    for (const LabelledSentence& s : sentences) {
        SCOPED_TRACE(s.text.toStdString());
        const QList<MoodHypothesis> hypotheses = model->predictedLabelHypotheses(s.text, 10);
        if (s.label == QStringLiteral("none")) {
            for (const MoodHypothesis& h : hypotheses)
                EXPECT_LT(h.probability, MoodDetector::moodLabelMinimumProbability(h.label)) << h.label.toStdString();
            continue;
        }
        ASSERT_FALSE(hypotheses.isEmpty());
        EXPECT_EQ(hypotheses.first().label, s.label);
        EXPECT_GE(hypotheses.first().probability, MoodDetector::moodLabelMinimumProbability(s.label));
    }
}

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
        if (i > 0) { EXPECT_GE(hypotheses[i - 1].probability, hypotheses[i].probability); }
        sum += hypotheses[i].probability;
    }
    EXPECT_LE(sum, 1.0);
    EXPECT_EQ(model->predictedLabelHypotheses(text, 2).size(), 2);
    EXPECT_TRUE(model->predictedLabelHypotheses(QString(), 10).isEmpty());
}

TEST(TextMoodModelShipped, HandlesNegationIntensityAndLength) {
    const auto model = shippedModel();
    // Negation turns joy away; a clause break or "but" ends the negation.
    EXPECT_GT(joy(*model, "I am happy"), 0.5);
    EXPECT_EQ(joy(*model, "I am not happy"), 0);
    EXPECT_EQ(joy(*model, "I don\u2019t feel happy"), 0);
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
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TextMoodClassifier::shared(), first);
}

TEST(TextMoodClassifierLoading, RejectsInvalidModels) {
    struct InvalidCase {
        const char* name;
        QByteArray json;
        const char* reason;
    };
    const QByteArray base = R"("format": "penmoor.text-mood-lexicon", "version": 1)";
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
    EXPECT_DOUBLE_EQ(joy(*classifier.model, "sunny"), 3.0 / (3.0 + 1.0));
    EXPECT_DOUBLE_EQ(joy(*classifier.model, "Over the moon!"), 4.0 / (4.0 + 1.0));
    EXPECT_EQ(joy(*classifier.model, "over the"), 0);
}
