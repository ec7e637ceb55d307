#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Cuts a text into word tokens with ICU's word break rules for ICU's default
// locale. Kept: word segments (letters, numbers, kana, ideographs) and emoji
// or symbol segments, so mood and weather values are tokens too. A "#"
// followed by anything but white space or another "#" starts a tag token,
// which runs to the next white space as a tag does ("#travel", "#day-out",
// "#c++"); spaces, punctuation and a lone "#" are dropped.
class WordTokenizer {
public:
    struct Token {
        qsizetype start = 0;   // UTF-16 offset into the text
        qsizetype length = 0;  // in UTF-16 units
        bool operator==(const Token&) const = default;
    };
    // Empty when the text has no words or ICU cannot cut it.
    static QList<Token> tokenize(const QString& text);
    // The tokens' substrings, in order.
    static QStringList words(const QString& text);
};
