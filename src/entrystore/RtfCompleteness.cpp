/*
 * Walks the bytes once from the first opening brace, counting group depth, and succeeds where that
 * group closes. Escaped braces and binary data are stepped over, since their braces do not open or
 * close groups. Whatever follows the closing brace is not looked at.
 */
#include "entrystore/RtfCompleteness.h"

namespace RtfCompleteness {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isComplete(const QByteArray& rtf) {
    const qsizetype size = rtf.size();
    qsizetype i = rtf.indexOf('{');
    if (i < 0) return false;
    long depth = 0;
    while (i < size) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            ++i;
        } else if (c == '}') {
            // The walk starts on a brace, so depth is at least 1 here and cannot drop below zero.
            if (--depth == 0) return true;
            ++i;
        } else if (c == '\\') {
            ++i;
            if (i >= size) return false;
            if (!isLetter(rtf[i])) {
                ++i;  // a control symbol such as \{ \} \\ \'
                continue;
            }
            const qsizetype wordStart = i;
            while (i < size && isLetter(rtf[i])) ++i;
            const QByteArrayView word(rtf.constData() + wordStart, i - wordStart);
            bool negative = false;
            if (i < size && rtf[i] == '-') {
                negative = true;
                ++i;
            }
            qint64 parameter = 0;
            bool hasParameter = false;
            while (i < size && isDigit(rtf[i])) {
                // The value stops growing once it reaches 2^40, so a long run of digits cannot
                // overflow; the remaining digits are still consumed.
                if (parameter < (qint64(1) << 40)) parameter = parameter * 10 + (rtf[i] - '0');
                hasParameter = true;
                ++i;
            }
            // One space only ends the control word and is not part of the \bin data, so it goes
            // before the bytes are counted.
            if (i < size && rtf[i] == ' ') ++i;
            // \binN is followed by N bytes of data that may hold braces.
            if (word == "bin" && hasParameter && !negative) {
                // Fewer bytes left than announced means the file was cut inside the data.
                if (parameter > size - i) return false;
                i += qsizetype(parameter);
            }
        } else {
            ++i;
        }
    }
    return false;
}

}  // namespace RtfCompleteness
