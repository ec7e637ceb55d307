#pragma once

#include "core/richtext/AttributedString.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

// The first lines of an entry's text as a row shows them: its paragraphs
// with their formats, broken into lines at a width and placed one under the
// other exactly as a QTextDocument of the same text lays them out, but
// without building the document; emoji are laid out in the colour face.
// Each line is shaped once and kept for drawing. Lines are laid out only until one beyond the shown ones is begun:
// a begun further line proves the shown ones whole.
class PreviewTextLayout {
public:
    PreviewTextLayout(AttributedString text, double width, int shownLines);

    // Lays the text out again at another width.
    void setWidth(double width);

    // The text laid out (of which the beginning shows).
    const QString& text() const { return m_text.string(); }
    // Lines laid out: at most one more than the shown ones.
    int lineCount() const { return m_lineCount; }
    // The characters of the shown lines: up to where the next line begins
    // (all of text() while no further line is begun).
    qsizetype shownLength() const { return m_shownLength; }
    // The bottom of the first lines.
    double linesBottom(int lines) const;
    // The lines as laid out, with their positions from the top left.
    struct Line {
        qsizetype start = 0;  // in text()
        qsizetype length = 0;
        QRectF rect;         // the line's box
        QRectF naturalRect;  // the box of its text, placed by the alignment
    };
    std::vector<Line> lines() const;
    // The glyphs of a piece of text() as laid out (lines not laid out have none).
    QList<QGlyphRun> glyphRuns(qsizetype start, qsizetype length) const;

    // Draws the lines that meet the clip (from the text's top left), the
    // text's top left at origin.
    void draw(QPainter* painter, const QPointF& origin, const QRectF& clip) const;

private:
    struct Paragraph {
        qsizetype start = 0;
        std::unique_ptr<QTextLayout> layout;
        double top = 0;
    };

    AttributedString m_text;
    int m_shownLines = 3;
    double m_width = 0;
    std::vector<Paragraph> m_paragraphs;
    int m_lineCount = 0;
    qsizetype m_shownLength = 0;
};
