#pragma once

#include <QList>
#include <QString>

// One emotion label of a text with the probability the classifier gives it.
struct MoodHypothesis {
    QString label;
    double probability = 0;

    friend bool operator==(const MoodHypothesis&, const MoodHypothesis&) = default;
};

// A text classifier over the emotion labels "joy", "sadness", "anger",
// "surprise", "fear" and "love". Implementations are immutable after
// construction and may be used from several threads at once.
class MoodClassifier {
public:
    virtual ~MoodClassifier() = default;

    // At most maximumCount hypotheses, each with a probability in [0, 1].
    virtual QList<MoodHypothesis> predictedLabelHypotheses(const QString& text, int maximumCount) const = 0;
};
