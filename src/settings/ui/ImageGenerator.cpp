/*
 * Paints one white, antialiased confetti shape on a transparent image. The path is laid out in
 * logical units, and the image's device pixel ratio scales it to pixels.
 */
#include "settings/ui/ImageGenerator.h"

#include <QPainter>
#include <QPainterPath>

std::optional<QImage> ImageGenerator::generate(Particle::ConfettiShape shape) const {
    const qreal w = size.width();
    const qreal h = size.height();
    const QSize pixels(qRound(w * m_devicePixelRatio), qRound(h * m_devicePixelRatio));
    if (pixels.isEmpty()) return std::nullopt;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, which takes its scale from it: size 20 x 20 at ratio 2 gives
    // 40 x 40 pixels, still drawn in coordinates 0 to 20.
    image.setDevicePixelRatio(m_devicePixelRatio);
    image.fill(Qt::transparent);

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    switch (shape) {
    case Particle::ConfettiShape::rectangle:
        path.addRect(QRectF(0, 0, w, h * 0.5));
        break;
    case Particle::ConfettiShape::circle:
        path.addEllipse(QRectF(0, 0, w, h));
        break;
    case Particle::ConfettiShape::triangle:
        path.moveTo(w * 0.5, 0);
        path.lineTo(w, h);
        path.lineTo(0, h);
        path.closeSubpath();
        break;
    case Particle::ConfettiShape::curvedQuadrilateral:
        path.moveTo(0, 0);
        path.lineTo(w * 0.3, 0);
        // The 5 and the 8 below are fixed logical units and do not grow with the size; at 20 x 20
        // the control points are (15, 5) and (10, 12).
        path.quadTo(QPointF(w - 5, 5), QPointF(w, h));
        path.lineTo(w * 0.7, h);
        path.quadTo(QPointF(w * 0.5, h - 8), QPointF(0, 0));
        path.closeSubpath();
        break;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::white);
    return image;
}
