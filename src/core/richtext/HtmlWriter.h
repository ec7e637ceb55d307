#pragma once

#include "core/richtext/AttributedString.h"

#include <QString>

#include <optional>

// Writes an attributed string as a complete HTML document: a style block
// with one "p.pN {…}" rule per paragraph style and one "span.sN {…}" rule per
// run style, and a body of <p class="pN"> paragraphs. Every text and
// attribute is escaped; only http, https and mailto links become anchors.
class HtmlWriter {
public:
    static QString write(const AttributedString& text);

    // The style block and the body of an HTML document, with the classes
    // p1, p2, … and s1, s2, … renamed to "pn-" + a fresh UUID in the rules and
    // in the class attributes. None without a body.
    static std::optional<QString> fragmentWithUniqueClasses(const QString& html);
};
