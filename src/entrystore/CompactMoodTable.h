#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

// The linear mood model's features in one flat block of bytes that is used
// where it lies: a hash table of feature names with their weight offsets and
// groups, the weights, the bias and the word lists. The build turns the
// shipped JSON model into this form, so a start reads it without parsing
// JSON or building a hash of tens of thousands of strings; a model read from
// JSON is turned into the same form, so both answer alike. Immutable.
class CompactMoodTable {
public:
    static constexpr int labelCount = 6;

    // The weight offsets of a group a feature belongs to, plain and negated
    // (-1 for none).
    struct Group {
        qint32 plain = -1;
        qint32 negated = -1;
    };

    // What the table is made from.
    struct Source {
        int classCount = 0;
        std::array<int, labelCount> labelClass{};
        int negationWindow = 0;
        std::vector<double> bias;
        std::vector<double> weights;
        struct Entry {
            qsizetype offset = -1;
            std::vector<Group> groups;
        };
        QHash<QString, Entry> entries;
        QStringList negators;
        QStringList clauseWords;
        QStringList symbols;
    };

    // One feature found: its weights' offset (-1 when it has none of its own)
    // and its groups.
    struct Found {
        qsizetype offset = -1;
        const Group* groups = nullptr;
        qsizetype groupCount = 0;
    };

    static QByteArray write(const Source& source);
    // Checks every count and offset before use; none with a reason in *error
    // when the bytes are not a whole table. The bytes are kept, not copied,
    // unless they are not aligned for reading in place.
    static std::optional<CompactMoodTable> read(const QByteArray& bytes, QString* error);
    // The bytes start like a table (and may still be damaged).
    static bool looksLikeTable(const QByteArray& bytes);

    std::optional<Found> find(QStringView key) const;
    double weight(qsizetype index) const;
    double bias(int classIndex) const;

    int classCount() const;
    const std::array<int, labelCount>& labelClass() const { return m_labelClass; }
    int negationWindow() const;
    const QStringList& negators() const { return m_negators; }
    const QStringList& clauseWords() const { return m_clauseWords; }
    const QStringList& symbols() const { return m_symbols; }
    const QByteArray& bytes() const { return m_bytes; }

    struct Header;
    struct Slot;
    struct StringRef;

private:
    CompactMoodTable() = default;

    QByteArray m_bytes;
    const Header* m_header = nullptr;
    const double* m_bias = nullptr;
    const double* m_doubleWeights = nullptr;
    const qint16* m_scaledWeights = nullptr;
    const Slot* m_slots = nullptr;
    const Group* m_groups = nullptr;
    const char16_t* m_chars = nullptr;
    std::array<int, labelCount> m_labelClass{};
    QStringList m_negators;
    QStringList m_clauseWords;
    QStringList m_symbols;
};
