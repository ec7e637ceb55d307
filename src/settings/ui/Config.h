#pragma once

#include "settings/ui/EmitterCell.h"
#include "settings/ui/Particle.h"

#include <QColor>
#include <QList>

#include <functional>

// How one confetti view's bursts look; read by each start.
struct Config {
    Particle particle = Particle::confetti(Particle::all());
    QList<QColor> colors{QColor::fromRgbF(1, 0, 0),   QColor::fromRgbF(0, 1, 0),   QColor::fromRgbF(0, 0, 1),
                         QColor::fromRgbF(1, 1, 0),   QColor::fromRgbF(0.5, 0, 0.5), QColor::fromRgbF(1, 0.5, 0),
                         QColor::fromRgbF(0, 1, 1)};
    float colorRange = 0.8f;
    // Last word on the cells of each start.
    std::function<void(QList<EmitterCell>&)> customize;
};
