/*
 * Draws the passcode entry field by hand: the inherited label text is the content, and paintEvent
 * compares it with kIncorrectText to choose between widely spaced dots in the accent colour and a
 * smaller bold word in the warning colour.
 */
#include "passcode/ui/PasswordLabel.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kCornerRadius = 8;
}

PasswordLabel::PasswordLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PasswordLabel::setAccentColor(const QColor& color) {
    m_accent = color;
    update();
}

void PasswordLabel::setWarningColor(const QColor& color) {
    m_warning = color;
    update();
}

QSize PasswordLabel::sizeHint() const { return {260, fontMetrics().height() * 3}; }

QSize PasswordLabel::minimumSizeHint() const { return sizeHint(); }

void PasswordLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-pixel pen on pixel centres, so the outline stays
    // sharp and is not cut off at the widget's edge.
    const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(field, kCornerRadius, kCornerRadius);
    painter.fillPath(outline, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(outline);
    painter.setClipPath(outline);

    const bool incorrect = text() == kIncorrectText;
    QFont textFont = font();
    if (incorrect) {
        textFont.setPointSizeF(font().pointSizeF() * 1.2);
        textFont.setBold(true);
    } else {
        textFont.setPointSizeF(font().pointSizeF() * 2.0);
        textFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    }
    painter.setFont(textFont);
    QColor ink = palette().color(QPalette::Text);
    // A colour that was never set is invalid, and the text then keeps the palette's own colour.
    if (incorrect && m_warning.isValid()) ink = m_warning;
    if (!incorrect && m_accent.isValid()) ink = m_accent;
    painter.setPen(ink);
    const QRect inner = rect().adjusted(12, 0, -12, 0);
    // Measured with the enlarged font that draws the text; at 260 pixels wide, 236 are left for
    // it.
    painter.drawText(inner, Qt::AlignCenter, QFontMetrics(textFont).elidedText(text(), Qt::ElideLeft, inner.width()));
}
