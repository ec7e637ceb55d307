/*
 * Collects candidate colours from the theme palette and the widget palette, drops missing, invalid
 * and repeated ones, then sorts the rest by luma.
 */
#include "settings/ThemeSwatches.h"

#include <algorithm>

namespace ThemeSwatches {

// Converted first, so colours in other specs such as HSV are weighed alike; pure green gives
// 0.7152, pure red 0.2126.
double luma(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
}

QList<QColor> colors(const ThemesV3::ColorProperties& palette, const QPalette& appearance) {
    const QColor tint = appearance.color(QPalette::Highlight);
    const QColor background = appearance.color(QPalette::Window);
    const QColor label = appearance.color(QPalette::WindowText);
    // The tint entry alone may be empty; the others have a fallback.
    QList<std::optional<QColor>> wanted{
        palette.barTextColor.value_or(palette.tintColor.value_or(tint)),
        palette.tintColor,
        palette.barColor.value_or(background),
        palette.calendarIconColor.value_or(background),
        palette.calendarTextColor.value_or(label),
        QColor(Qt::white),
        QColor(Qt::black),
    };
    QList<QColor> strip;
    for (const std::optional<QColor>& color : wanted) {
        if (!color || !color->isValid()) continue;
        // Compared as RGBA values because QColor's own equality also depends on the colour spec.
        const QRgba64 value = color->toRgb().rgba64();
        const bool seen = std::any_of(strip.cbegin(), strip.cend(),
                                      [value](const QColor& kept) { return kept.toRgb().rgba64() == value; });
        if (!seen) strip << color->toRgb();
    }
    // A stable sort keeps equally bright colours in candidate order.
    std::stable_sort(strip.begin(), strip.end(), [](const QColor& a, const QColor& b) { return luma(a) < luma(b); });
    return strip;
}

}  // namespace ThemeSwatches
