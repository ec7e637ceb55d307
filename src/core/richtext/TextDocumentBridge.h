#pragma once

#include "core/richtext/AttributedString.h"

#include <QColor>
#include <QTextFormat>

class QTextBlockFormat;
class QTextCharFormat;
class QTextDocument;

// Moves attributed strings into and out of a QTextDocument for the editor.
// Attributes Qt cannot show (face names, exact line styles, colours of lines,
// obliqueness, shadow, writing direction) ride along as user properties of
// the character formats, so an unchanged document gives back an equal string.
class TextDocumentBridge {
public:
    // paletteText, when valid, is the colour the view draws text in that has
    // none of its own: runs of that colour go into the document without a
    // colour and come back with it. A theme change then needs only a new
    // palette, not an edit of the document.

    // Replaces the document's content with the text.
    static void setContent(QTextDocument& document, const AttributedString& text, const QColor& paletteText = {});
    static AttributedString attributedString(const QTextDocument& document, const QColor& paletteText = {});

    // One run's attributes as a character format and back, for editors that
    // change formats in place.
    static QTextCharFormat charFormat(const TextAttributes& attributes, const QColor& paletteText = {});
    static TextAttributes attributes(const QTextCharFormat& format, const QColor& paletteText = {});
    // The format of a paragraph of that alignment (none: the document's own).
    static QTextBlockFormat blockFormat(const std::optional<ParagraphAlignment>& alignment);

    // The user properties that carry what Qt has no place for.
    enum Property {
        FaceNameProperty = QTextFormat::UserProperty + 0x5200,
        UnderlineValueProperty,
        StrikethroughValueProperty,
        StrikethroughColorProperty,
        ObliquenessProperty,
        ShadowProperty,
        WritingDirectionProperty,
    };
};
