#include "passcode/ui/CenterView.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// A mid grey at a tenth of full strength, spread over the shadow radius.
constexpr int kShadowSteps = 15;
constexpr qreal kShadowOpacity = 0.1;
constexpr int kPanelPadding = 16;
}  // namespace

CenterView::CenterView(QWidget* parent) : QWidget(parent) {
    const int margin = kShadowRadius / 2;
    setContentsMargins(margin + kPanelPadding, margin + kPanelPadding, margin + kPanelPadding,
                       margin + kPanelPadding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CenterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int margin = kShadowRadius / 2;
    const QRectF panel = QRectF(rect()).adjusted(margin, margin, -margin, -margin);

    // Rings growing outward, each fainter: a soft glow that shows on light
    // and dark windows alike.
    painter.setPen(Qt::NoPen);
    for (int i = kShadowSteps; i >= 1; --i) {
        const qreal grow = qreal(i) * margin / kShadowSteps;
        QColor shade(128, 128, 128);
        shade.setAlphaF(kShadowOpacity * (1.0 - qreal(i) / (kShadowSteps + 1)) / 3.0);
        painter.setBrush(shade);
        painter.drawRoundedRect(panel.adjusted(-grow, -grow, grow, grow), kCornerRadius + grow, kCornerRadius + grow);
    }

    QPainterPath card;
    card.addRoundedRect(panel, kCornerRadius, kCornerRadius);
    painter.fillPath(card, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Midlight), 1));
    painter.drawPath(card);
}
