#pragma once

#include "entrystore/MoodClassifier.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Turns the text of an entry into one mood emoji, either through the emotion
// classifier or through fixed keyword and emoticon scores. Stateless; safe
// from any thread.
class MoodDetector {
public:
    // "🙂", also the default mood of a new entry.
    static QString neutralMood();

    // Least probability a label must reach to count (0.5 for an unknown label).
    static double moodLabelMinimumProbability(const QString& label);
    // Probability from which a label or pair key counts as strong (0.75 for an unknown key).
    static double moodLabelStrongProbability(const QString& key);
    static std::optional<QString> strongMoodEmoji(const QString& key);
    static std::optional<QString> mildMoodEmoji(const QString& key);
    // The emoji of a pair key such as "joy+surprise" (labels in text order, joined by "+").
    static std::optional<QString> moodLabelPairEmoji(const QString& key);

    // Filters, sorts and maps classifier hypotheses to an emoji; none when no
    // label is strong enough or a pair has no emoji of its own. Logs its findings.
    static std::optional<QString> emojiForHypotheses(const QList<MoodHypothesis>& hypotheses);

    using ClassifierFactory = std::function<std::shared_ptr<const MoodClassifier>()>;

    // The mood the classifier gives the text ("🙂" when it finds none). None when
    // the classifier could not be made (the factory threw); that is logged and
    // the caller keeps the mood it had. The default factory is the shipped model.
    static std::optional<QString> classifierMood(const QString& text);
    static std::optional<QString> classifierMood(const QString& text, const ClassifierFactory& makeClassifier);

    // The keyword and emoticon scorer; always gives an emoji.
    static QString keywordMoodEmoji(const QString& text);

    // How many hypotheses the classifier is asked for.
    static constexpr int maximumHypothesisCount = 10;
};
