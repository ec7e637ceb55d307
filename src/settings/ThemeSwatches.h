#pragma once

#include "core/ThemesV3.h"

#include <QColor>
#include <QList>
#include <QPalette>

// The colour strip of a theme colour row: the palette's colours, with the
// appearance's own colours where the palette has none, white and black,
// each distinct colour once, darkest first.
namespace ThemeSwatches {

// Relative luminance of the sRGB components (0.2126 R + 0.7152 G + 0.0722 B).
double luma(const QColor& color);

// At most seven colours: bar text (else tint, else the appearance's
// highlight), tint, bar (else window), calendar icon (else window), calendar
// text (else window text), white, black; equal colours (exact RGBA) once,
// ordered by luma with ties in that order.
QList<QColor> colors(const ThemesV3::ColorProperties& palette, const QPalette& appearance);

}  // namespace ThemeSwatches
