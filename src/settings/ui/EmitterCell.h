#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>

// The values every particle of one cell is born with; a "range" lets each
// particle differ from the value by up to that much either way (the
// emission range is the whole cone's angle). Angles: 0 points up, π down.
struct EmitterCell {
    double birthRate = 20;  // particles per second
    double lifetime = 20;   // seconds
    double lifetimeRange = 10;
    double velocity = 250;  // pixels per second
    double velocityRange = 50;
    double emissionLongitude = 3.141592653589793;
    double emissionRange = 3.141592653589793 / 5;
    double spinRange = 5;  // radians per second
    double scale = 0.3;
    double scaleRange = 0.2;
    QColor color = Qt::white;
    double alphaSpeed = -0.1;  // per second
    QImage contents;           // white, tinted by the colour
    double xAcceleration = 20;  // pixels per second squared
    double yAcceleration = 50;
    double redRange = 0.8;
    double greenRange = 0.8;
    double blueRange = 0.8;
};

// One burst: a horizontal line that gives birth to particles of its cells.
struct EmitterLayer {
    QPointF emitterPosition;  // middle of the line
    double emitterWidth = 0;
    double birthRate = 1;  // multiplies every cell's; 0 silences the layer
    double beginTime = 0;  // the view's clock when it began
    QList<EmitterCell> cells;
};
