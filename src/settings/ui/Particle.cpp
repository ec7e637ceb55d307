/*
 * Builds the look of confetti particles: each factory starts from a default Particle, sets its
 * kind and fills just the fields that kind uses, leaving the rest at their defaults.
 */
#include "settings/ui/Particle.h"

// Hands out the one shared list by reference, so a caller's change is seen by later callers.
QList<Particle::ConfettiShape>& Particle::all() {
    static QList<ConfettiShape> shapes{ConfettiShape::rectangle, ConfettiShape::circle, ConfettiShape::triangle,
                                       ConfettiShape::curvedQuadrilateral};
    return shapes;
}

Particle Particle::confetti(QList<ConfettiShape> allowedShapes) {
    Particle particle;
    particle.kind = Kind::confetti;
    particle.allowedShapes = std::move(allowedShapes);
    return particle;
}

Particle Particle::image(QList<QImage> images) {
    Particle particle;
    particle.kind = Kind::image;
    particle.images = std::move(images);
    return particle;
}

Particle Particle::text(QSizeF size, QStringList texts) {
    Particle particle;
    particle.kind = Kind::text;
    particle.textSize = size;
    particle.texts = std::move(texts);
    return particle;
}
