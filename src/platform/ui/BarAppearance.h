#pragma once

#include <QColor>

#include <optional>

// How a navigation bar or toolbar paints its background and titles.
struct BarAppearance {
    enum class Background {
        Default,      // the window's own colour with a hairline below
        Opaque,       // a solid fill, backgroundColor or the window colour
        Transparent,  // no fill: the screen shows through
    };

    Background background = Background::Default;
    // The fill; invalid: the palette's colour for the background kind.
    QColor backgroundColor;
    // Title text; none: the palette's text colour.
    std::optional<QColor> titleColor;
    std::optional<QColor> largeTitleColor;

    static BarAppearance withDefaultBackground() { return {}; }
    static BarAppearance withOpaqueBackground() { return {Background::Opaque, {}, {}, {}}; }
    static BarAppearance withTransparentBackground() { return {Background::Transparent, {}, {}, {}}; }

    bool operator==(const BarAppearance&) const = default;
};
