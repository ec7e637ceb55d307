#pragma once

#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

// What the confetti particles look like: drawn shapes, given pictures, or
// short rich texts drawn into a picture each.
struct Particle {
    enum class ConfettiShape { rectangle, circle, triangle, curvedQuadrilateral };
    // The shapes a default confetti uses; settable.
    static QList<ConfettiShape>& all();

    enum class Kind { confetti, image, text };

    static Particle confetti(QList<ConfettiShape> allowedShapes);
    static Particle image(QList<QImage> images);
    // Each text is rich text (HTML), drawn into a rectangle of the given size.
    static Particle text(QSizeF size, QStringList texts);

    Kind kind = Kind::confetti;
    QList<ConfettiShape> allowedShapes;
    QList<QImage> images;
    QSizeF textSize;
    QStringList texts;
};
