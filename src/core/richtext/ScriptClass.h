#pragma once

#include <QStringView>

// The three kinds of text that word processors format apart: RTF gives East
// Asian and complex (right-to-left and Indic) text their own size, weight,
// slant and face through the associated controls (\dbch\afs… and \rtlch\afs…).
namespace ScriptClass {

enum Kind : unsigned char {
    Latin,    // Latin, Greek, Cyrillic and all other simple scripts
    Asian,    // Han, kana, Hangul, CJK punctuation and full-width forms, emoji
    Complex,  // Hebrew, Arabic, Indic, Thai and the like
    Weak,     // spaces, digits, punctuation, marks: they go with their neighbours
};

Kind of(char32_t c);

// Whether a text holds characters of each kind (weak ones not counted).
struct Presence {
    bool asian = false;
    bool complex = false;
};
Presence presentIn(QStringView text);

}  // namespace ScriptClass
