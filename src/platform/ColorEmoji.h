#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

class QTextDocument;

// Emoji in colour in laid-out text. Qt 6.4 draws each character with the
// first font of the fallback list that has a glyph for it, and the usual text
// faces (DejaVu Sans among them) carry plain black-and-white glyphs for many
// emoji, so the colour face never gets its turn. Text that shows as emoji is
// laid out in the colour face through the layouts' extra formats instead:
// only what is drawn changes, never the text or its own formats, so nothing
// of it is saved, copied or counted as an edit.
namespace ColorEmoji {

// The colour emoji face asked for by name: "Noto Color Emoji".
QString fontFamily();

// The format that lays a piece of text in the colour face (size, weight and
// colour stay the text's own).
QTextCharFormat format();

// Where the text shows as emoji: characters of emoji presentation, others
// followed by U+FE0F, and what joins them (skin tones, U+200D, keycaps, tags).
struct Run {
    int start = 0;   // UTF-16 offset
    int length = 0;  // in UTF-16 units
    bool operator==(const Run&) const = default;
};
QList<Run> runs(const QString& text);

// The runs as extra formats for a QTextLayout of that text.
QList<QTextLayout::FormatRange> formats(const QString& text);

// Lays the emoji of the blocks from position `from` to `to` (-1: the end)
// in the colour face. The document sees no edit: no contentsChange, no
// undo step, no change of its modified state.
void applyToBlocks(QTextDocument& document, int from = 0, int to = -1);

// Keeps the document's emoji in colour from now on, through every change of
// its text (once per document; it stops when the document goes away).
void follow(QTextDocument* document);

}  // namespace ColorEmoji
