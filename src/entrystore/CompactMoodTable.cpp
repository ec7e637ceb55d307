/*
 * Packs a mood model into one block of bytes and answers lookups straight from that block. write()
 * counts everything first, places the sections with moodTableLayoutOf() and fills them; read()
 * computes the same layout from the header, checks counts and offsets, and keeps pointers into the
 * bytes. find() and weight() then index without range checks of their own, relying on what read()
 * has proved. Writer and reader share the layout and the hash, so changing either breaks tables
 * already written.
 */
#include "entrystore/CompactMoodTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

struct CompactMoodTable::Header {
    char magic[8];
    quint32 byteOrder;
    quint32 classCount;
    qint32 labelClass[labelCount];
    quint32 negationWindow;
    // 0: the weights are doubles; else each is a 16-bit integer divided by this.
    quint32 weightDivisor;
    quint32 weightCount;
    quint32 slotCount;  // a power of two, with at least one slot empty
    quint32 groupCount;
    quint32 negatorCount;
    quint32 clauseWordCount;
    quint32 symbolCount;
    quint32 charCount;
    // Brings the size to a multiple of 8, so the doubles right behind the header are aligned.
    quint32 padding;
};

// keyOffset and keyLength count UTF-16 units in the character section, not bytes; groupStart is an
// index into the groups, and offset one into the weights or -1.
struct CompactMoodTable::Slot {
    quint32 keyOffset;
    quint32 keyLength;  // 0: an empty slot
    qint32 offset;
    quint32 groupStart;
    quint32 groupCount;
};

struct CompactMoodTable::StringRef {
    quint32 offset;
    quint32 length;
};

namespace {

constexpr char kMoodTableMagic[8] = {'P', 'M', 'M', 'O', 'O', 'D', '0', '1'};
constexpr quint32 kMoodTableByteOrder = 0x01020304;
// Weights with at most two decimals are kept as hundredths: the division
// gives back the very double the JSON text was read as.
constexpr quint32 kMoodTableWeightDivisor = 100;
constexpr double kMoodTableMaxWeight = 100.0;
constexpr quint32 kMoodTableMaxClasses = 64;

static_assert(sizeof(CompactMoodTable::Header) % 8 == 0);
static_assert(sizeof(CompactMoodTable::Group) == 8);

// The sections' places, each moodTableAligned for its widest member.
struct MoodTableLayout {
    quint64 bias = 0, weights = 0, slotArray = 0, groups = 0, strings = 0, chars = 0, end = 0;
};

// Rounds up to the next multiple of 8 and leaves multiples alone: 13 gives 20 & ~7 = 16, and 16
// gives 23 & ~7 = 16.
quint64 moodTableAligned(quint64 at) { return (at + 7) & ~quint64(7); }

// The products are taken in 64 bits, because read() passes in counts it has not yet checked
// against the size, and a wrapped 32-bit product could make a wrong size look right.
MoodTableLayout moodTableLayoutOf(const CompactMoodTable::Header& h) {
    MoodTableLayout l;
    l.bias = sizeof(CompactMoodTable::Header);
    l.weights = moodTableAligned(l.bias + quint64(h.classCount) * sizeof(double));
    l.slotArray = moodTableAligned(l.weights + quint64(h.weightCount) * (h.weightDivisor ? sizeof(qint16) : sizeof(double)));
    l.groups = moodTableAligned(l.slotArray + quint64(h.slotCount) * sizeof(CompactMoodTable::Slot));
    l.strings = moodTableAligned(l.groups + quint64(h.groupCount) * sizeof(CompactMoodTable::Group));
    l.chars = moodTableAligned(l.strings + (quint64(h.negatorCount) + h.clauseWordCount + h.symbolCount) *
                                      sizeof(CompactMoodTable::StringRef));
    l.end = moodTableAligned(l.chars + quint64(h.charCount) * sizeof(char16_t));
    return l;
}

// FNV-1a, fed with whole UTF-16 units instead of bytes. The result decides where a key lies in the
// stored table, so find() must use the same function as write().
quint32 moodTableHash(QStringView key) {
    quint32 h = 2166136261u;
    for (const QChar c : key) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

template <typename T>
void putMoodTable(QByteArray& bytes, quint64 at, const T& value) {
    // A byte copy, so the target needs no alignment; the caller makes sure that sizeof(T) bytes
    // fit at this place.
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

bool isMoodTableWeight(double value) { return std::isfinite(value) && value >= -kMoodTableMaxWeight && value <= kMoodTableMaxWeight; }

}  // namespace

bool CompactMoodTable::looksLikeTable(const QByteArray& bytes) {
    // The size is tested first, so that a short input is never compared beyond its end.
    return bytes.size() >= qsizetype(sizeof kMoodTableMagic) && std::memcmp(bytes.constData(), kMoodTableMagic, sizeof kMoodTableMagic) == 0;
}

// Ranges are not checked here but in read(); source.bias must hold at least classCount values.
QByteArray CompactMoodTable::write(const Source& source) {
    Header h{};
    std::memcpy(h.magic, kMoodTableMagic, sizeof kMoodTableMagic);
    h.byteOrder = kMoodTableByteOrder;
    h.classCount = quint32(source.classCount);
    for (int i = 0; i < labelCount; ++i) h.labelClass[i] = source.labelClass[size_t(i)];
    h.negationWindow = quint32(source.negationWindow);
    // One weight that does not survive the round trip turns the whole table to doubles: 0.25
    // becomes 25 and comes back equal, but 0.125 rounds to 13 and comes back as 0.13. The limit of
    // 32767 is what a qint16 holds.
    const bool scaled = std::all_of(source.weights.begin(), source.weights.end(), [](double w) {
        const double hundredths = std::round(w * kMoodTableWeightDivisor);
        return std::abs(hundredths) <= 32767 && hundredths / kMoodTableWeightDivisor == w;
    });
    h.weightDivisor = scaled ? kMoodTableWeightDivisor : 0;
    h.weightCount = quint32(source.weights.size());
    // More than twice as many slots as keys keeps probe runs short and leaves an empty slot: 3
    // keys need 7 and get 8, 4 keys need 9 and get 16, and no keys still get one empty slot.
    quint32 slotTotal = 1;
    while (slotTotal < 2 * quint64(source.entries.size()) + 1) slotTotal *= 2;
    h.slotCount = slotTotal;
    quint64 groups = 0;
    quint64 chars = 0;
    for (auto it = source.entries.begin(); it != source.entries.end(); ++it) {
        groups += it->groups.size();
        chars += quint64(it.key().size());
    }
    for (const QStringList* list : {&source.negators, &source.clauseWords, &source.symbols})
        for (const QString& s : *list) chars += quint64(s.size());
    h.groupCount = quint32(groups);
    h.negatorCount = quint32(source.negators.size());
    h.clauseWordCount = quint32(source.clauseWords.size());
    h.symbolCount = quint32(source.symbols.size());
    h.charCount = quint32(chars);

    const MoodTableLayout l = moodTableLayoutOf(h);
    // The zero fill matters: slots not written below keep keyLength 0, which marks them empty, and
    // the gaps between sections are the same on every run.
    QByteArray bytes(qsizetype(l.end), '\0');
    putMoodTable(bytes, 0, h);
    for (quint32 c = 0; c < h.classCount; ++c) putMoodTable(bytes, l.bias + c * sizeof(double), source.bias[c]);
    // Rounding is needed as the product may fall just below the whole number: 0.29 * 100 is
    // slightly less than 29 and a plain cast would store 28.
    for (quint32 i = 0; i < h.weightCount; ++i) {
        if (scaled)
            putMoodTable(bytes, l.weights + i * sizeof(qint16), qint16(std::lround(source.weights[i] * kMoodTableWeightDivisor)));
        else
            putMoodTable(bytes, l.weights + i * sizeof(double), source.weights[i]);
    }

    quint64 nextChar = 0;
    // Appends the text to the character section and returns its start in UTF-16 units. The section
    // has room for exactly the strings counted above, so each is put once.
    const auto putChars = [&](const QString& s) {
        const quint64 at = nextChar;
        std::memcpy(bytes.data() + l.chars + at * sizeof(char16_t), s.utf16(), size_t(s.size()) * sizeof(char16_t));
        nextChar += quint64(s.size());
        return quint32(at);
    };
    // Keys in a fixed order, so the same model always gives the same bytes.
    QStringList keys = source.entries.keys();
    std::sort(keys.begin(), keys.end());
    quint64 nextGroup = 0;
    std::vector<bool> taken(slotTotal, false);
    for (const QString& key : keys) {
        const Source::Entry& entry = source.entries[key];
        // Linear probing: a taken slot sends the key to the next one, wrapping at the end, so with
        // 8 slots 7 is followed by 0. find() walks the same path.
        quint32 at = moodTableHash(key) & (slotTotal - 1);
        while (taken[at]) at = (at + 1) & (slotTotal - 1);
        taken[at] = true;
        // nextGroup is read before the loop below advances it, so groupStart names the first group
        // of this key and its groups lie side by side.
        Slot slot{putChars(key), quint32(key.size()), qint32(entry.offset), quint32(nextGroup),
                  quint32(entry.groups.size())};
        putMoodTable(bytes, l.slotArray + at * sizeof(Slot), slot);
        for (const Group& group : entry.groups) putMoodTable(bytes, l.groups + nextGroup++ * sizeof(Group), group);
    }
    // The three lists share one run of references without markers between them; read() splits it
    // by the counts in the header, in this same order.
    quint64 nextString = 0;
    for (const QStringList* list : {&source.negators, &source.clauseWords, &source.symbols})
        for (const QString& s : *list)
            putMoodTable(bytes, l.strings + nextString++ * sizeof(StringRef), StringRef{putChars(s), quint32(s.size())});
    return bytes;
}

// On failure returns nothing and writes the reason to error, which must not be null. The header's
// own fields are checked before the layout is computed from them, and the layout before a section
// is touched.
std::optional<CompactMoodTable> CompactMoodTable::read(const QByteArray& input, QString* error) {
    const auto fail = [error](const char* reason) {
        *error = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!looksLikeTable(input) || input.size() < qsizetype(sizeof(Header))) return fail("the model is not a mood table");
    CompactMoodTable table;
    table.m_bytes = input;
    // Resource data need not be moodTableAligned; a copy of a few hundred kilobytes is.
    if (quintptr(table.m_bytes.constData()) % alignof(double) != 0)
        table.m_bytes = QByteArray(input.constData(), input.size());
    const char* base = table.m_bytes.constData();
    const auto* h = reinterpret_cast<const Header*>(base);
    // A table from a machine of the other byte order shows 0x04030201 here.
    if (h->byteOrder != kMoodTableByteOrder) return fail("the mood table was made for another byte order");
    if (h->classCount == 0 || h->classCount > kMoodTableMaxClasses) return fail("the mood table has no valid class count");
    if (h->weightDivisor != 0 && h->weightDivisor != kMoodTableWeightDivisor)
        return fail("the mood table has an unknown weight scale");
    // find() wraps with slotCount - 1 as a bit mask, which works only for powers of two: 8 & 7 is
    // 0, while 6 & 5 is 4 and is refused.
    if (h->slotCount == 0 || (h->slotCount & (h->slotCount - 1)) != 0)
        return fail("the mood table's slot count is not a power of two");
    if (h->negationWindow > 20) return fail("the mood table's negation window is out of range");
    const MoodTableLayout l = moodTableLayoutOf(*h);
    // An exact match proves that all sections lie inside the bytes; only then may the pointers
    // below be followed.
    if (l.end != quint64(table.m_bytes.size())) return fail("the mood table is cut short or too long");
    for (int i = 0; i < labelCount; ++i) {
        // The sign is tested before the cast, which would turn a negative class into a large
        // number.
        if (h->labelClass[i] < 0 || quint32(h->labelClass[i]) >= h->classCount)
            return fail("the mood table names an unknown class");
        table.m_labelClass[size_t(i)] = h->labelClass[i];
    }
    // The header and weight pointers are set before the checks that follow, because weight()
    // already uses them there.
    table.m_header = h;
    table.m_bias = reinterpret_cast<const double*>(base + l.bias);
    if (h->weightDivisor)
        table.m_scaledWeights = reinterpret_cast<const qint16*>(base + l.weights);
    else
        table.m_doubleWeights = reinterpret_cast<const double*>(base + l.weights);
    table.m_slots = reinterpret_cast<const Slot*>(base + l.slotArray);
    table.m_groups = reinterpret_cast<const Group*>(base + l.groups);
    table.m_chars = reinterpret_cast<const char16_t*>(base + l.chars);

    for (quint32 c = 0; c < h->classCount; ++c)
        if (!isMoodTableWeight(table.m_bias[c])) return fail("the mood table has a bias out of range");
    for (quint32 i = 0; i < h->weightCount; ++i)
        if (!isMoodTableWeight(table.weight(i))) return fail("the mood table has a weight out of range");
    const auto validOffset = [h](qint64 offset) {
        // An offset names the first of classCount weights in a row, or is -1. With 3 classes and
        // 12 weights, 9 is the last valid one, since 10 + 3 passes the end.
        return offset == -1 || (offset >= 0 && quint64(offset) + h->classCount <= h->weightCount);
    };
    for (quint32 g = 0; g < h->groupCount; ++g)
        if (!validOffset(table.m_groups[g].plain) || !validOffset(table.m_groups[g].negated))
            return fail("a group of the mood table points outside its weights");
    bool anyEmpty = false;
    for (quint32 s = 0; s < h->slotCount; ++s) {
        const Slot& slot = table.m_slots[s];
        if (slot.keyLength == 0) {
            anyEmpty = true;
            continue;
        }
        // Widened to 64 bits, so that an offset near the top of the 32-bit range plus a length
        // cannot wrap to a small sum.
        if (quint64(slot.keyOffset) + slot.keyLength > h->charCount || !validOffset(slot.offset) ||
            quint64(slot.groupStart) + slot.groupCount > h->groupCount)
            return fail("a feature of the mood table points outside the table");
    }
    // A lookup of an unknown feature stops at an empty slot.
    if (!anyEmpty) return fail("the mood table is full");

    const auto* strings = reinterpret_cast<const StringRef*>(base + l.strings);
    // Runs on across the three lists, while i starts again for each.
    quint32 next = 0;
    for (QStringList* list : {&table.m_negators, &table.m_clauseWords, &table.m_symbols}) {
        const quint32 count = list == &table.m_negators      ? h->negatorCount
                              : list == &table.m_clauseWords ? h->clauseWordCount
                                                             : h->symbolCount;
        for (quint32 i = 0; i < count; ++i, ++next) {
            const StringRef& ref = strings[next];
            if (ref.length == 0 || quint64(ref.offset) + ref.length > h->charCount)
                return fail("a word of the mood table points outside the table");
            // This QString constructor copies the characters, so the lists do not depend on the
            // table's bytes.
            list->append(QString(reinterpret_cast<const QChar*>(table.m_chars + ref.offset), qsizetype(ref.length)));
        }
    }
    return table;
}

// An empty key is turned away first, as length 0 marks an empty slot. The loop has no bound of its
// own: it ends because read() insists on at least one empty slot. The groups in the result point
// into the table's bytes and are valid only as long as those are.
std::optional<CompactMoodTable::Found> CompactMoodTable::find(QStringView key) const {
    if (key.isEmpty()) return std::nullopt;
    const quint32 mask = m_header->slotCount - 1;
    for (quint32 at = moodTableHash(key) & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.keyLength == 0) return std::nullopt;
        if (slot.keyLength == quint32(key.size()) &&
            std::memcmp(m_chars + slot.keyOffset, key.utf16(), size_t(key.size()) * sizeof(char16_t)) == 0)
            return Found{slot.offset, m_groups + slot.groupStart, qsizetype(slot.groupCount)};
    }
}

// The index is not checked and must be below weightCount. A stored 125 with divisor 100 gives
// 1.25.
double CompactMoodTable::weight(qsizetype index) const {
    if (m_scaledWeights) return double(m_scaledWeights[index]) / m_header->weightDivisor;
    return m_doubleWeights[index];
}

double CompactMoodTable::bias(int classIndex) const { return m_bias[classIndex]; }

int CompactMoodTable::classCount() const { return int(m_header->classCount); }

// Fits an int, since read() refuses values above 20.
int CompactMoodTable::negationWindow() const { return int(m_header->negationWindow); }
