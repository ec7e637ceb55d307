#pragma once

#include "entrystore/CompactMoodTable.h"
#include "entrystore/MoodClassifier.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The on-device mood model, read from a JSON document in one of two formats:
//
// - "penmoor.text-mood-lexicon": a weighted English lexicon per emotion label
//   with negation and intensity handling. Scores are turned into probabilities
//   against a neutral mass that grows with the length of the text, so a single
//   emotional word in a long neutral text stays weak.
// - "penmoor.text-mood-linear" (the shipped "TextMoodClassifier.json", built
//   into the program in its compact form, CompactMoodTable):
//   a multinomial logistic regression over the six labels and a neutral class,
//   trained by tools/mood-model. Features are stemmed words (negated within a
//   window after a negator), word pairs, symbols and the groups of words and
//   symbols; their summed weights are divided by the square root of the number
//   of features in the text, so one emotional word in a long neutral text stays
//   weak.
//
// Immutable once read.
class TextMoodModel : public MoodClassifier {
public:
    static constexpr int labelCount = 6;
    // The labels in the order of the weight vectors.
    static const std::array<QString, labelCount>& labels();

    // Reads a model; none with a reason in *error when the document is not a valid model.
    static std::optional<TextMoodModel> fromJson(const QByteArray& json, QString* error);
    // Reads a linear model in the compact form the build makes of its JSON
    // (compactForm()); the bytes are used in place.
    static std::optional<TextMoodModel> fromCompact(const QByteArray& bytes, QString* error);
    // A JSON model or its compact form, told apart by their first bytes.
    static std::optional<TextMoodModel> fromBytes(const QByteArray& bytes, QString* error);
    // The compact form of a linear model; empty for a lexicon model.
    QByteArray compactForm() const;

    QList<MoodHypothesis> predictedLabelHypotheses(const QString& text, int maximumCount) const override;

    // The raw label scores of a text, in the order of labels(): lexicon scores, or
    // the labels' logits of a linear model.
    std::array<double, labelCount> scores(const QString& text) const;

    // The word stem the linear model's features are made of ("laughed" and
    // "laughing" give "laugh"); the training script strips suffixes the same way.
    static QString stem(const QString& word);

private:
    using Weights = std::array<double, labelCount>;

    // The parts of a "penmoor.text-mood-linear" model.
    struct Linear {
        CompactMoodTable table;
    };

    struct Phrase {
        QStringList tokens;  // the words after the first one
        Weights weights{};
    };

    struct Tokens {
        QStringList items;  // words, and "." for a clause break
        int wordCount = 0;
    };

    TextMoodModel() = default;
    static Tokens tokenize(const QString& lowerText);
    static std::optional<TextMoodModel> lexiconFromJson(const QJsonObject& root, QString* error);
    static std::optional<TextMoodModel> linearFromJson(const QJsonObject& root, QString* error);
    bool readNegation(const QJsonObject& root, QString* error);
    Weights evaluate(const QString& text, int* wordCount) const;
    // The classes' logits of a linear model; none for a text without features.
    std::optional<std::vector<double>> linearLogits(const QString& text) const;
    bool isNegator(const QString& token) const;
    // The entry starting at tokens[i]: its weights and how many tokens it spans.
    std::optional<std::pair<Weights, int>> match(const QStringList& tokens, qsizetype i) const;

    std::optional<Linear> m_linear;
    double m_neutralMass = 1.0;
    double m_neutralMassPerWord = 0.0;
    int m_negationWindow = 3;
    int m_modifierWindow = 2;
    QSet<QString> m_negators;
    QSet<QString> m_clauseWords;
    QHash<QString, double> m_modifiers;
    QHash<QString, Weights> m_words;
    QHash<QString, std::vector<Phrase>> m_phrases;  // by first word, longest first
    std::vector<std::pair<QString, Weights>> m_symbols;
    // What a negated label's weight turns into: m_negationTransfer[from][to].
    std::array<Weights, labelCount> m_negationTransfer{};
};
