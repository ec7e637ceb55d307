#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

class QPainter;
class QPaintDevice;

// One line of text cut at the right with an ellipsis where it is wider than
// its room, as QFontMetrics::elidedText and QPainter::drawText show it, but
// shaped only once: eliding and then drawing the elided text shapes it twice,
// and shaping is most of what painting a row of text costs.
class ElidedLine {
public:
    ElidedLine() = default;
    // The device gives the resolution the text is laid out for (none: the screen's).
    ElidedLine(const QString& text, const QFont& font, double width, QPaintDevice* device = nullptr);

    // Whether the text was cut; false when all of it fits.
    bool elided() const { return m_elided; }

    // Draws the line centred vertically in the rectangle, from its left edge.
    void draw(QPainter* painter, const QRectF& rect) const;

private:
    QString m_text;
    QFont m_font;
    QTextLayout m_layout;
    int m_end = 0;
    bool m_elided = false;
    // Right-to-left text is drawn as Qt draws it, elided first.
    bool m_rightToLeft = false;
    QString m_ellipsis;
    double m_ellipsisX = 0;
};
