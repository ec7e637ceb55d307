/*
 * Paints a round keypad key by hand on top of QAbstractButton, which supplies the click, pressed
 * and focus handling. Hover and accent changes only store a value and call update(); paintEvent()
 * then combines them with the button's own state and the palette. Keys of the erase kind show a
 * drawn symbol in place of their text.
 */
#include "passcode/ui/KeypadButton.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kDiameter = 64;
constexpr int kFocusRing = 3;
}  // namespace

KeypadButton::KeypadButton(const QString& text, Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
    setText(text);
    // Tab reaches the key but a click does not focus it, so focus stays where it was during
    // clicking.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void KeypadButton::setAccentColor(const QColor& color) {
    m_accent = color;
    update();
}

// The focus ring needs room on both sides: 64 + 2 * 3 gives 70 each way.
QSize KeypadButton::sizeHint() const { return {kDiameter + 2 * kFocusRing, kDiameter + 2 * kFocusRing}; }

QSize KeypadButton::minimumSizeHint() const { return sizeHint(); }

void KeypadButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KeypadButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KeypadButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_accent.isValid() ? m_accent : palette().color(QPalette::Highlight);
    // The shorter side decides: at 100 by 70, side is 64 and the circle starts at (18, 3), still
    // centred.
    const qreal side = std::min(width(), height()) - 2 * kFocusRing;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);

    // Later cases override earlier ones: pressed wins over hover, and hover over the resting fill.
    QColor fill = palette().color(QPalette::Button);
    if (m_kind == Kind::erase) fill = Qt::transparent;
    if (m_hovered && isEnabled()) fill = palette().color(QPalette::Midlight);
    if (isDown()) {
        fill = accent;
        fill.setAlphaF(0.35);
    }
    painter.setPen(m_kind == Kind::digit ? QPen(palette().color(QPalette::Mid), 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);

    if (hasFocus()) {
        painter.setPen(QPen(accent, 2.5));
        painter.setBrush(Qt::NoBrush);
        // A 2.5 wide pen centred 1.5 outside the circle reaches 1.5 + 1.25 = 2.75, within the 3
        // that kFocusRing keeps free.
        painter.drawEllipse(circle.adjusted(-1.5, -1.5, 1.5, 1.5));
    }

    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    if (m_kind == Kind::erase) {
        paintEraseSymbol(painter, circle, ink);
        return;
    }
    QFont digitFont = font();
    digitFont.setPointSizeF(font().pointSizeF() * 2.0);
    painter.setFont(digitFont);
    painter.setPen(ink);
    painter.drawText(circle, Qt::AlignCenter, text());
}

void KeypadButton::paintEraseSymbol(QPainter& painter, const QRectF& circle, const QColor& color) const {
    // A tag pointing left with a cross in it: the usual sign for "delete back".
    const QPointF c = circle.center();
    const qreal w = circle.width() * 0.46;
    const qreal h = circle.height() * 0.30;
    QPainterPath tag;
    tag.moveTo(c.x() - w / 2, c.y());
    // Going h / 2 across and h / 2 up slopes the point at 45 degrees; for a circle of 64, h is
    // 19.2, so both are 9.6.
    tag.lineTo(c.x() - w / 2 + h / 2, c.y() - h / 2);
    tag.lineTo(c.x() + w / 2, c.y() - h / 2);
    tag.lineTo(c.x() + w / 2, c.y() + h / 2);
    tag.lineTo(c.x() - w / 2 + h / 2, c.y() + h / 2);
    tag.closeSubpath();
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tag);
    const QPointF x(c.x() + h * 0.35, c.y());
    const qreal d = h * 0.22;
    painter.drawLine(x + QPointF(-d, -d), x + QPointF(d, d));
    painter.drawLine(x + QPointF(-d, d), x + QPointF(d, -d));
}
