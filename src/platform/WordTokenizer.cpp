#include "platform/WordTokenizer.h"

#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace {

// An emoji or other symbol: the word rules put these in the "none" range,
// but a mood such as "🙂" or a weather such as "☀️" must stay searchable.
bool isSymbolSegment(const QString& text, int32_t start, int32_t end) {
    UChar32 c;
    int32_t i = start;
    U16_NEXT(reinterpret_cast<const UChar*>(text.utf16()), i, end, c);
    return u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) || u_charType(c) == U_OTHER_SYMBOL;
}

}  // namespace

QList<WordTokenizer::Token> WordTokenizer::tokenize(const QString& text) {
    QList<Token> tokens;
    if (text.isEmpty())
        return tokens;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, icu::Locale::getDefault().getName(),
                                   reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status) || !it) {
        if (it)
            ubrk_close(it);
        return tokens;
    }
    // Where a "#" ends the segment before the current one, or -1.
    qsizetype hashStart = -1;
    int32_t start = ubrk_first(it);
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
        if (hashStart >= 0 && !text.at(start).isSpace() && text.at(start) != QLatin1Char('#')) {
            // A tag holds every character but white space ("#day-out", "#c++").
            while (end != UBRK_DONE && end < text.size() && !text.at(end).isSpace()) end = ubrk_next(it);
            if (end == UBRK_DONE) end = int32_t(text.size());
            tokens.append({hashStart, end - hashStart});
            hashStart = -1;
            continue;
        }
        const bool word = ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT;
        if (word || isSymbolSegment(text, start, end)) {
            tokens.append({start, end - start});
            hashStart = -1;
        } else {
            hashStart = text.at(end - 1) == QLatin1Char('#') ? end - 1 : -1;
        }
    }
    ubrk_close(it);
    return tokens;
}

QStringList WordTokenizer::words(const QString& text) {
    QStringList words;
    for (const Token& t : tokenize(text))
        words.append(text.mid(t.start, t.length));
    return words;
}
