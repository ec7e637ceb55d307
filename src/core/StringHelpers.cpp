/*
 * Splits text into words or user-perceived characters through ICU, and checks and decodes UTF-8.
 * Word counting, edit distance and the character walk share one walker, which opens a break
 * iterator, hands segments to a callback and closes the iterator again. The UTF-8 functions work
 * on raw bytes without ICU: one scans them by hand, the other lets Qt decode. No state is kept
 * between calls.
 */
#include "core/StringHelpers.h"

#include <cstring>

#include <QStringDecoder>

#include <QLocale>

#include <unicode/ubrk.h>

#include <algorithm>
#include <vector>

namespace {

// Walks the break positions of one kind over the text; the callback gets
// each segment's bounds and its rule status, and stops the walk by returning false.
template <typename F>
void forEachSegment(UBreakIteratorType type, const QString& text, F&& segment) {
    if (text.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QLocale().name().toLatin1();
    UBreakIterator* it = ubrk_open(type, locale.constData(), reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()), &status);
    // On failure the callback is never called, so wordCount, for example, returns 0.
    if (U_FAILURE(status) || !it) {
        if (it)
            ubrk_close(it);
        return;
    }
    int32_t start = ubrk_first(it);
    // Each end becomes the next start, so the segments cover the text without gaps. Bounds are
    // UTF-16 indexes. A break still reaches the close below.
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it))
        if (!segment(start, end, ubrk_getRuleStatus(it)))
            break;
    ubrk_close(it);
}

}  // namespace

int wordCount(const QString& text) {
    int count = 0;
    forEachSegment(UBRK_WORD, text, [&](int32_t, int32_t, int32_t ruleStatus) {
        // Spaces and punctuation fall in the "none" range of word statuses.
        if (ruleStatus >= UBRK_WORD_NONE_LIMIT)
            ++count;
        return true;
    });
    return count;
}

int levenshtein(const QString& text, const QString& other) {
    const auto graphemes = [](const QString& s) {
        std::vector<QString> out;
        forEachSegment(UBRK_CHARACTER, s, [&](int32_t start, int32_t end, int32_t) {
            // Canonically equivalent characters count as the same character.
            out.push_back(s.mid(start, end - start).normalized(QString::NormalizationForm_C));
            return true;
        });
        return out;
    };
    const std::vector<QString> a = graphemes(text);
    const std::vector<QString> b = graphemes(other);
    if (a.empty())
        return static_cast<int>(b.size());
    if (b.empty())
        return static_cast<int>(a.size());

    // Two rows of the distance table are enough: previous[j] is the cost of turning the first i -
    // 1 characters of a into the first j of b. Row 0 is j insertions.
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            // For "ab" against "b" the rows are 0 1, then 1 1, then 2 1, so the distance is 1.
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap has moved the last finished row into previous.
    return previous[b.size()];
}

void forEachCharacter(const QString& text, const std::function<bool(qsizetype start, qsizetype end)>& character) {
    forEachSegment(UBRK_CHARACTER, text, [&](int32_t start, int32_t end, int32_t) { return character(start, end); });
}

QString entryCountText(qint64 count) {
    // Zero takes the plural: "0 entries".
    return count == 1 ? QStringLiteral("1 entry") : QString::number(count) + QStringLiteral(" entries");
}

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* const end = p + bytes.size();
    const auto continuation = [](uchar c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        // Most diary text is ASCII: eight bytes at a time while it lasts.
        while (end - p >= 8) {
            quint64 word;
            // Copied because p may not be aligned for a quint64. The mask tests the top bit of all
            // eight bytes, so byte order does not matter.
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p == end) break;
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The well-formed sequences: no overlong form, no surrogate, nothing past U+10FFFF.
        qsizetype length = 0;
        // The range of the second byte also serves as its continuation check; the lead bytes below
        // narrow it. E0 80 is overlong, ED A0 starts a surrogate and F4 90 would pass U+10FFFF.
        uchar secondLow = 0x80, secondHigh = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) secondLow = 0xA0;
            if (c == 0xED) secondHigh = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) secondLow = 0x90;
            if (c == 0xF4) secondHigh = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it keeps p[1] and the later bytes inside the buffer
        // when a sequence is cut off.
        if (end - p < length || p[1] < secondLow || p[1] > secondHigh) return false;
        for (qsizetype i = 2; i < length; ++i)
            if (!continuation(p[i])) return false;
        p += length;
    }
    return true;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of a remainder kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}
