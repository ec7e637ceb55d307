#pragma once

// The diary-like rich text the benchmarks measure with.

#include "core/richtext/AttributedString.h"

#include <QColor>

namespace benchtext {

// A diary-like text: paragraphs of words with a bold word, a coloured word
// and a link now and then.
inline AttributedString makeText(qsizetype characters) {
    TextAttributes plain;
    plain.font = FontDescriptor{QStringLiteral("Arial"), 14};
    plain.foregroundColor = QColor(Qt::black);
    TextAttributes bold = plain;
    bold.font->faceName = QStringLiteral("Arial-BoldMT");
    TextAttributes red = plain;
    red.foregroundColor = QColor(200, 0, 0);
    TextAttributes link = plain;
    link.link = QStringLiteral("https://example.com/page");
    link.underlineStyle = 1;

    AttributedString text;
    int i = 0;
    while (text.length() < characters) {
        text.append(QStringLiteral("Today I walked to the caf\u00e9 by the river and wrote a few lines "), plain);
        switch (i++ % 4) {
        case 0: text.append(QStringLiteral("important"), bold); break;
        case 1: text.append(QStringLiteral("red"), red); break;
        case 2: text.append(QStringLiteral("a link"), link); break;
        default: text.append(QStringLiteral("\U0001F600"), plain); break;
        }
        text.append(i % 3 == 0 ? QStringLiteral(".\n") : QStringLiteral(". "), plain);
    }
    return text;
}

}  // namespace benchtext
