#pragma once

#include "core/richtext/AttributedString.h"

class QTextDocument;

// Moves attributed strings into and out of a QTextDocument for the editor.
// Attributes Qt cannot show (face names, exact line styles, colours of lines,
// obliqueness, shadow, writing direction) ride along as user properties of
// the character formats, so an unchanged document gives back an equal string.
class TextDocumentBridge {
public:
    // Replaces the document's content with the text.
    static void setContent(QTextDocument& document, const AttributedString& text);
    static AttributedString attributedString(const QTextDocument& document);
};
