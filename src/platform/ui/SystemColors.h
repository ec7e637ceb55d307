#pragma once

#include "platform/TraitCollection.h"

#include <QColor>

// The system's named colours for light and dark screens (Unspecified follows
// the desktop). Screens take their text and background colours from here so
// that every screen agrees on them.
namespace SystemColors {

QColor label(UserInterfaceStyle style);
QColor secondaryLabel(UserInterfaceStyle style);
QColor systemRed(UserInterfaceStyle style);
QColor systemBackground(UserInterfaceStyle style);

}  // namespace SystemColors
