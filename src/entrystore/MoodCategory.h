#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A named category of mood emoji with short reply comments. The entry model
// offers it as EntryV3::MoodCategory.
class MoodCategory {
public:
    // Raw values 0 to 20 in this order.
    enum Value {
        happy,
        funny,
        cool,
        like,
        love,
        okay,
        neutral,
        sad,
        crying,
        mad,
        scared,
        shocked,
        disapproving,
        confused,
        sick,
        sleepy,
        ridiculous,
        disappointed,
        relieved,
        joking,
        attracted,
    };

    constexpr MoodCategory(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr int rawValue() const { return static_cast<int>(m_value); }

    // The categories of one mood emoji; empty for any other string.
    static QList<MoodCategory> classify(const QString& emoji);

    // One of the category's comments, chosen at random; none for a category without comments.
    std::optional<QString> generateCommentFromMoodCategory() const;

    friend constexpr bool operator==(MoodCategory a, MoodCategory b) { return a.m_value == b.m_value; }
    friend size_t qHash(MoodCategory category, size_t seed = 0) { return qHash(category.rawValue(), seed); }

private:
    Value m_value;
};

template <>
struct std::hash<MoodCategory> {
    size_t operator()(MoodCategory category) const noexcept { return std::hash<int>()(category.rawValue()); }
};
