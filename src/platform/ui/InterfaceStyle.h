#pragma once

#include "platform/TraitCollection.h"

#include <QPalette>

class QWidget;

// Light and dark painting through palettes. The application palette is left as
// the desktop made it, so "unspecified" always means "as the desktop is".
class InterfaceStyle {
public:
    InterfaceStyle() = delete;

    // Dark when the desktop's palette shows light text on a dark window.
    static UserInterfaceStyle systemStyle();
    // A style with Unspecified replaced by the desktop's style.
    static UserInterfaceStyle resolved(UserInterfaceStyle style);

    static QPalette lightPalette();
    static QPalette darkPalette();

    // Gives the widget, and everything it contains, the palette of the style;
    // Unspecified drops its own palette so it paints as its parent does.
    static void applyPalette(QWidget* widget, UserInterfaceStyle style);

    // The size class for a window extent along one axis.
    static UserInterfaceSizeClass sizeClassForWidth(int width);
    static UserInterfaceSizeClass sizeClassForHeight(int height);
    // Below these a window counts as compact (a narrow or a short window).
    static constexpr int compactWidthLimit = 600;
    static constexpr int compactHeightLimit = 480;
};
