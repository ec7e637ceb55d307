/*
 * Lays a line of text out once, finds where it must be cut to leave room for an ellipsis, and
 * draws the kept glyphs from that same layout. The constructor does the measuring and draw only
 * reads its results, so another width needs a new object. Right-to-left text bypasses the layout
 * and is held as an already elided string.
 */
#include "timeline/ui/ElidedLine.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLine>

ElidedLine::ElidedLine(const QString& text, const QFont& font, double width, QPaintDevice* device)
    : m_text(text), m_font(font), m_layout(text, font, device), m_rightToLeft(text.isRightToLeft()) {
    if (m_rightToLeft) {
        m_text = QFontMetricsF(font, device).elidedText(text, Qt::ElideRight, width);
        m_elided = m_text != text;
        return;
    }
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    m_layout.setTextOption(option);
    // Kept shaped, so drawing does not shape again.
    m_layout.setCacheEnabled(true);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    if (line.isValid()) line.setLineWidth(std::max(width, 0.0));
    m_layout.endLayout();
    m_end = int(text.size());
    if (!line.isValid() || line.naturalTextWidth() <= width) return;

    const QFontMetricsF metrics(font, device);
    const QChar ellipsis(0x2026);
    m_ellipsis = metrics.inFont(ellipsis) ? QString(ellipsis) : QStringLiteral("...");
    m_elided = true;
    const double room = width - metrics.horizontalAdvance(m_ellipsis);
    // Not even the ellipsis fits: nothing shows.
    if (room < 0) m_ellipsis.clear();
    // The nearest gap between characters may lie past the room, so the loop steps back by whole
    // cursor positions. With width 100 and an ellipsis 10 wide, room is 90; a gap at 93 is given
    // up for one at 84, where the ellipsis then starts.
    int end = room > 0 ? line.xToCursor(room, QTextLine::CursorBetweenCharacters) : 0;
    while (end > 0 && line.cursorToX(end) > room) end = m_layout.previousCursorPosition(end);
    m_end = end;
    m_ellipsisX = end > 0 ? line.cursorToX(end) : 0;
}

void ElidedLine::draw(QPainter* painter, const QRectF& rect) const {
    if (m_rightToLeft) {
        painter->setFont(m_font);
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
        return;
    }
    if (m_layout.lineCount() == 0) return;
    const QTextLine line = m_layout.lineAt(0);
    const QPointF origin(rect.left(), rect.top() + (rect.height() - line.height()) / 2);
    if (!elided()) {
        line.draw(painter, origin);
        return;
    }
    if (m_end > 0)
        for (const QGlyphRun& run : line.glyphRuns(0, m_end)) painter->drawGlyphRun(origin, run);
    if (m_ellipsis.isEmpty()) return;
    painter->setFont(m_font);
    // drawText takes a point on the baseline, hence the ascent added to the line's top.
    painter->drawText(origin + QPointF(m_ellipsisX, line.ascent()), m_ellipsis);
}
