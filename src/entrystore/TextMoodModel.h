#pragma once

#include "entrystore/MoodClassifier.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The on-device mood model: a weighted English lexicon per emotion label with
// negation and intensity handling. Scores are turned into probabilities
// against a neutral mass that grows with the length of the text, so a single
// emotional word in a long neutral text stays weak.
//
// The model is read from a JSON document (see the shipped resource
// "TextMoodClassifier.json" for the format). Immutable once read.
class TextMoodModel : public MoodClassifier {
public:
    static constexpr int labelCount = 6;
    // The labels in the order of the weight vectors.
    static const std::array<QString, labelCount>& labels();

    // Reads a model; none with a reason in *error when the document is not a valid model.
    static std::optional<TextMoodModel> fromJson(const QByteArray& json, QString* error);

    QList<MoodHypothesis> predictedLabelHypotheses(const QString& text, int maximumCount) const override;

    // The raw label scores of a text, in the order of labels() (for tuning the lexicon).
    std::array<double, labelCount> scores(const QString& text) const;

private:
    using Weights = std::array<double, labelCount>;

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
    Weights evaluate(const QString& text, int* wordCount) const;
    bool isNegator(const QString& token) const;
    // The entry starting at tokens[i]: its weights and how many tokens it spans.
    std::optional<std::pair<Weights, int>> match(const QStringList& tokens, qsizetype i) const;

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
