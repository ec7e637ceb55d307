/*
 * Sorts characters into Latin, Asian, Complex or Weak by their Unicode script, with ICU's emoji
 * properties settling what has no script of its own. presentIn runs the per-character test over a
 * text and keeps only whether Asian and Complex occur, which RtfWriter uses to decide on
 * associated font controls.
 */
#include "core/richtext/ScriptClass.h"

#include <QChar>

#include <unicode/uchar.h>

namespace ScriptClass {

Kind of(char32_t c) {
    if (c < 0x0590) {
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? Latin : Weak;
        if (c < 0x0300)
            return QChar::script(c) == QChar::Script_Latin ? Latin : Weak;
    }
    // Tested before the script: the ideographic comma U+3001 is Common and would end up Weak, and
    // fullwidth A, U+FF21, would end up Latin.
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF))
        return Asian;
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
        return Asian;
    case QChar::Script_Hebrew:
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Thaana:
    case QChar::Script_Nko:
    case QChar::Script_Samaritan:
    case QChar::Script_Mandaic:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Tibetan:
    case QChar::Script_Myanmar:
    case QChar::Script_Khmer:
        return Complex;
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        // Emoji are laid out like East Asian text; © and ‼ stay with their words.
        if (u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION) ||
            (c >= 0x1F000 && u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC)))
            return Asian;
        return Weak;
    default:
        // Greek, Cyrillic and other scripts not listed above count as Latin.
        return Latin;
    }
}

Presence presentIn(QStringView text) {
    Presence found;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // No character below U+0590 is Asian or Complex, so skipping the lookup cannot change the
        // result.
        if (c < 0x0590)
            continue;
        // The pair D83D DE00 becomes U+1F600, which counts as Asian; an unpaired surrogate is
        // classified by itself and sets neither flag.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const Kind kind = of(c);
        found.asian = found.asian || kind == Asian;
        found.complex = found.complex || kind == Complex;
        if (found.asian && found.complex)
            break;
    }
    return found;
}

}  // namespace ScriptClass
