#pragma once

#include "settings/ui/Particle.h"

#include <QImage>
#include <QSizeF>

#include <optional>

// Draws the white confetti shapes at a given size (logical pixels) and
// device pixel ratio.
class ImageGenerator {
public:
    explicit ImageGenerator(QSizeF size = QSizeF(20, 20), qreal devicePixelRatio = 1.0)
        : size(size), m_devicePixelRatio(devicePixelRatio) {}

    std::optional<QImage> generate(Particle::ConfettiShape shape) const;

    QSizeF size;

private:
    qreal m_devicePixelRatio;
};
