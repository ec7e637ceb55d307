/*
 * Picks each named colour by first resolving the requested style to light or dark; the background
 * comes from the InterfaceStyle palettes, the others are fixed here.
 */
#include "platform/ui/SystemColors.h"

#include "platform/ui/InterfaceStyle.h"

namespace SystemColors {

namespace {
// Whatever does not resolve to Dark counts as light.
bool isDark(UserInterfaceStyle style) { return InterfaceStyle::resolved(style) == UserInterfaceStyle::Dark; }
}  // namespace

QColor label(UserInterfaceStyle style) { return isDark(style) ? QColor(255, 255, 255) : QColor(0, 0, 0); }

QColor secondaryLabel(UserInterfaceStyle style) {
    // Alpha 153 of 255 is 60 percent, so the background shows through.
    return isDark(style) ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
}

QColor systemRed(UserInterfaceStyle style) { return isDark(style) ? QColor(255, 69, 58) : QColor(255, 59, 48); }

QColor systemBackground(UserInterfaceStyle style) {
    return isDark(style) ? InterfaceStyle::darkPalette().color(QPalette::Base)
                         : InterfaceStyle::lightPalette().color(QPalette::Base);
}

}  // namespace SystemColors
