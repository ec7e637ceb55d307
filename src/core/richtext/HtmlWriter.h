#pragma once

#include "core/richtext/AttributedString.h"

#include <QString>

// Writes an attributed string as a complete HTML document: a style block
// with one "p.pN {…}" rule per paragraph style and one "span.sN {…}" rule per
// run style, and a body of <p class="pN"> paragraphs. Every text and
// attribute is escaped; only http, https and mailto links become anchors.
class HtmlWriter {
public:
    static QString write(const AttributedString& text);
};
