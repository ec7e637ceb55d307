// The mood model the program reads at start is the compact form the build
// makes of its JSON: it must answer exactly as the JSON does, and damaged
// bytes must be refused, never read past.

#include "entrystore/CompactMoodTable.h"
#include "entrystore/TextMoodClassifier.h"

#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char* const kShippedJson = PENMOOR_TEST_DATA_DIR "/../../../src/entrystore/resources/TextMoodClassifier.json";

std::shared_ptr<const TextMoodModel> compactJsonModelAt(const QString& path) {
    TextMoodClassifier::Configuration configuration;
    configuration.resourcePath = path;
    return TextMoodClassifier(configuration).model;
}

// Every sentence of the test data, labelled or not, and texts that reach the
// model's corners: negation, clause words, pairs, symbols, other scripts.
QStringList compactFormTexts() {
    QStringList texts = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("I am not happy at all, but the evening was lovely :)"),
        QStringLiteral("Never again. I can't stand this; hardly slept <3 <3"),
        QStringLiteral("My heart pounded when the thunder hit at 3 am!!"),
        QStringLiteral("Über den Wolken – ça va? 東京は雨でした 😀😭❤️"),
        QStringLiteral("laughed laughing laughs LAUGHED"),
        QStringLiteral("didn't cry, wasn't scared, won't worry"),
        QString(400, QLatin1Char('x')),
    };
    for (const char* file : {"/mood_sentences.tsv", "/mood_corpus.tsv"}) {
        const QString content =
            QString::fromUtf8(testsupport::readFile(QStringLiteral(PENMOOR_TEST_DATA_DIR) + QString::fromLatin1(file)));
        for (const QString& line : content.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('#')) || line.trimmed().isEmpty()) continue;
            texts.append(line.section(QLatin1Char('\t'), -1));
        }
    }
    return texts;
}

TEST(MoodModelCompactForm, TheShippedFormScoresEveryTextAsItsJson) {
    const auto shipped = TextMoodClassifier().model;
    const auto fromJson = compactJsonModelAt(QString::fromUtf8(kShippedJson));
    ASSERT_FALSE(shipped->compactForm().isEmpty());
    // Made by the build from the JSON: the same bytes, or the build is stale.
    EXPECT_EQ(shipped->compactForm(), fromJson->compactForm());
    const QStringList texts = compactFormTexts();
    ASSERT_GT(texts.size(), 1000);
    for (const QString& text : texts) {
        EXPECT_EQ(shipped->scores(text), fromJson->scores(text)) << text.toStdString();
        EXPECT_EQ(shipped->predictedLabelHypotheses(text, 3), fromJson->predictedLabelHypotheses(text, 3))
            << text.toStdString();
    }
}

TEST(MoodModelCompactForm, FindsEveryFeatureWithTheWeightsOfItsJson) {
    const QJsonObject root = QJsonDocument::fromJson(testsupport::readFile(QString::fromUtf8(kShippedJson))).object();
    QString error;
    const std::optional<CompactMoodTable> table =
        CompactMoodTable::read(TextMoodClassifier().model->compactForm(), &error);
    ASSERT_TRUE(table) << error.toStdString();
    const int classes = int(root.value(QStringLiteral("classes")).toArray().size());
    ASSERT_EQ(table->classCount(), classes);
    const QJsonObject features = root.value(QStringLiteral("features")).toObject();
    ASSERT_FALSE(features.isEmpty());
    for (auto it = features.begin(); it != features.end(); ++it) {
        const std::optional<CompactMoodTable::Found> found = table->find(it.key());
        ASSERT_TRUE(found) << it.key().toStdString();
        ASSERT_GE(found->offset, 0) << it.key().toStdString();
        const QJsonArray weights = it.value().toArray();
        for (int c = 0; c < classes; ++c)
            ASSERT_EQ(table->weight(found->offset + c), weights.at(c).toDouble()) << it.key().toStdString();
    }
    const QJsonArray bias = root.value(QStringLiteral("bias")).toArray();
    for (int c = 0; c < classes; ++c) EXPECT_EQ(table->bias(c), bias.at(c).toDouble());
    for (const char* unknown : {"", "zzzzqqq", "happy happy happy", "~", "@"})
        EXPECT_FALSE(table->find(QString::fromUtf8(unknown))) << unknown;
}

// A small model: the damage cases below cover all of it.
QByteArray smallCompactForm() {
    const QString path = testsupport::makeTempDir() + QStringLiteral("/small.json");
    testsupport::writeFile(path, R"json({
        "format": "penmoor.text-mood-linear", "version": 1,
        "classes": ["joy", "sadness", "anger", "surprise", "fear", "love", "neutral"],
        "negators": ["not"], "clauseWords": ["but"], "bias": [0.5, 0, 0, 0, 0, 0, 1],
        "features": {"sunny": [2, 0, 0, 0, 0, 0, 0], "~sunny": [0, 1.25, 0, 0, 0, 0, 0], "@storm": [0, 0, 0, 0, 2, 0, 0]},
        "symbols": {":)": [1, 0, 0, 0, 0, 0, 0]},
        "groups": {"thunder": ["@storm"]}})json");
    return compactJsonModelAt(path)->compactForm();
}

TEST(MoodModelCompactForm, RefusesDamagedTables) {
    const QByteArray good = smallCompactForm();
    ASSERT_FALSE(good.isEmpty());
    QString error;
    ASSERT_TRUE(CompactMoodTable::read(good, &error)) << error.toStdString();

    const auto withWord = [&](qsizetype at, quint32 value) {
        QByteArray bad = good;
        std::memcpy(bad.data() + at, &value, sizeof value);
        return bad;
    };
    struct DamageCase {
        const char* name;
        QByteArray bytes;
    };
    // Header words: magic (8 bytes), byte order, class count, six label
    // classes, negation window, weight scale, weight count, slot count.
    const DamageCase cases[] = {
        {"cut short", good.left(good.size() - 8)},
        {"longer", good + QByteArray(8, '\0')},
        {"header only", good.left(16)},
        {"other byte order", withWord(8, 0x04030201)},
        {"no classes", withWord(12, 0)},
        {"label class beyond the classes", withWord(16, 7)},
        {"negative label class", withWord(20, quint32(-1))},
        {"negation window too wide", withWord(40, 21)},
        {"unknown weight scale", withWord(44, 7)},
        {"more weights than bytes", withWord(48, 1000)},
        {"slot count not a power of two", withWord(52, 3)},
    };
    const QString dir = testsupport::makeTempDir();
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CompactMoodTable::read(c.bytes, &error));
        EXPECT_FALSE(error.isEmpty());
        // Through the loader: a clear error, never a model.
        const QString path = dir + QStringLiteral("/damaged.mood");
        testsupport::writeFile(path, c.bytes);
        EXPECT_THROW(compactJsonModelAt(path), TextMoodClassifier::LoadError);
    }

    // Every byte damaged in turn: refused, or a model that still answers
    // without reading outside its bytes.
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (const char flip : {char(0xFF), char(0x80), char(0x01)}) {
            QByteArray bad = good;
            bad[at] = char(bad[at] ^ flip);
            const std::optional<TextMoodModel> model = TextMoodModel::fromCompact(bad, &error);
            if (!model) continue;
            for (const char* text : {"sunny but not sunny :)", "thunder", "not thunder"})
                model->scores(QString::fromUtf8(text));
        }
    }
}

}  // namespace
