#include "timeline/ui/PreviewTextLayout.h"

#include "core/richtext/TextDocumentBridge.h"
#include "platform/ColorEmoji.h"

#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <cmath>

namespace {

// The options a document gives a paragraph's layout: its wrap mode and tab
// stops, the direction its text begins with, and the alignment turned to
// that direction (left means leading unless absolute).
QTextOption paragraphOption(const QString& text, const std::optional<ParagraphAlignment>& alignment) {
    const QTextBlockFormat format = TextDocumentBridge::blockFormat(alignment);
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    Qt::Alignment align = format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : Qt::AlignLeft;
    if (direction == Qt::RightToLeft && !(align & Qt::AlignAbsolute) && (align & (Qt::AlignLeft | Qt::AlignRight)))
        align ^= Qt::AlignLeft | Qt::AlignRight;
    QTextOption option(align);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    return option;
}

}  // namespace

PreviewTextLayout::PreviewTextLayout(AttributedString text, double width, int shownLines)
    : m_text(std::move(text)), m_shownLines(shownLines) {
    setWidth(width);
}

void PreviewTextLayout::setWidth(double width) {
    m_width = width;
    m_paragraphs.clear();
    m_lineCount = 0;
    m_shownLength = m_text.length();
    const QString& chars = m_text.string();
    const QList<AttributeRun>& runs = m_text.runs();
    // Runs share their attributes: each format is made once.
    QHash<const void*, QTextCharFormat> formats;
    const auto formatOf = [&formats](const SharedAttributes& attributes) -> const QTextCharFormat& {
        auto it = formats.constFind(attributes.identity());
        if (it == formats.constEnd())
            it = formats.insert(attributes.identity(), TextDocumentBridge::charFormat(attributes.get()));
        return *it;
    };
    const QFont base;
    qsizetype start = 0;
    qsizetype runIndex = 0;
    double top = 0;
    while (start <= chars.size() && m_lineCount <= m_shownLines) {
        qsizetype end = chars.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = chars.size();
        const QString paragraph = chars.mid(start, end - start);
        // A paragraph's own character format is its first letter's; a later
        // one's is that of the line break before it (which an empty
        // paragraph's line takes its height from).
        const TextAttributes mark = m_text.attributesAt(start == 0 ? 0 : start - 1);
        const std::optional<ParagraphAlignment> alignment =
            start == 0 || start < chars.size() ? m_text.attributesAt(start).alignment : mark.alignment;

        auto layout = std::make_unique<QTextLayout>(paragraph, TextDocumentBridge::charFormat(mark).font().resolve(base));
        QList<QTextLayout::FormatRange> ranges;
        while (runIndex < runs.size() && runs[runIndex].location + runs[runIndex].length <= start) ++runIndex;
        for (qsizetype r = runIndex; r < runs.size() && runs[r].location < end; ++r) {
            const qsizetype s = std::max(runs[r].location, start);
            const qsizetype e = std::min(runs[r].location + runs[r].length, end);
            if (s < e) ranges.append({int(s - start), int(e - s), formatOf(runs[r].attributes)});
        }
        // Over the text's own formats: emoji in the colour face.
        ranges.append(ColorEmoji::formats(paragraph));
        layout->setFormats(ranges);
        layout->setTextOption(paragraphOption(paragraph, alignment));
        // Kept shaped, so drawing does not shape again.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double y = 0;
        // A paragraph ends below its lines' boxes, where the next one begins.
        double bottom = 0;
        while (m_lineCount <= m_shownLines) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            // As a document places its lines: the leading counts.
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(0.0, width));
            line.setPosition(QPointF(0, y));
            bottom = std::max(bottom, y + line.height());
            // The next line of the paragraph starts where a document starts it:
            // below the whole ascent, descent and leading, the leading counted
            // even when a face makes it negative (Nimbus Sans for Arial), which
            // the line's own height leaves out.
            y += std::ceil(line.ascent() + line.descent() + line.leading());
            if (m_lineCount == m_shownLines) m_shownLength = start + line.textStart();
            ++m_lineCount;
        }
        layout->endLayout();
        m_paragraphs.push_back({start, std::move(layout), top});
        top += bottom;
        start = end + 1;
    }
}

double PreviewTextLayout::linesBottom(int lines) const {
    double bottom = 0;
    int seen = 0;
    for (const Paragraph& paragraph : m_paragraphs)
        for (int i = 0; i < paragraph.layout->lineCount() && seen < lines; ++i, ++seen)
            bottom = paragraph.top + paragraph.layout->lineAt(i).rect().bottom();
    return bottom;
}

std::vector<PreviewTextLayout::Line> PreviewTextLayout::lines() const {
    std::vector<Line> result;
    for (const Paragraph& paragraph : m_paragraphs) {
        const QPointF offset(0, paragraph.top);
        for (int i = 0; i < paragraph.layout->lineCount(); ++i) {
            const QTextLine line = paragraph.layout->lineAt(i);
            result.push_back({paragraph.start + line.textStart(), line.textLength(), line.rect().translated(offset),
                              line.naturalTextRect().translated(offset)});
        }
    }
    return result;
}

QList<QGlyphRun> PreviewTextLayout::glyphRuns(qsizetype start, qsizetype length) const {
    QList<QGlyphRun> runs;
    for (const Paragraph& paragraph : m_paragraphs) {
        const qsizetype from = std::max(start, paragraph.start);
        const qsizetype to = std::min(start + length, paragraph.start + paragraph.layout->text().size());
        if (from < to) runs.append(paragraph.layout->glyphRuns(int(from - paragraph.start), int(to - from)));
    }
    return runs;
}

void PreviewTextLayout::draw(QPainter* painter, const QPointF& origin, const QRectF& clip) const {
    // Line by line: a layout draws a line that begins right at the clip's
    // bottom too (the one beyond the shown ones), only for the clip to drop it.
    for (const Paragraph& paragraph : m_paragraphs) {
        const QPointF at = origin + QPointF(0, paragraph.top);
        for (int i = 0; i < paragraph.layout->lineCount(); ++i) {
            const QTextLine line = paragraph.layout->lineAt(i);
            const double top = paragraph.top + line.y();
            if (top >= clip.bottom()) return;
            if (top + line.height() > clip.top()) line.draw(painter, at);
        }
    }
}
