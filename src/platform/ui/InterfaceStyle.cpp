/*
 * Supplies fixed light and dark palettes, tells which of the two the desktop resembles, and sorts
 * window extents into size classes. Both palettes come from makePalette(), so they differ only in
 * the colours passed in. applyPalette() changes a single widget's palette and leaves the
 * application's alone, which is what systemStyle() reads to judge the desktop.
 */
#include "platform/ui/InterfaceStyle.h"

#include <QApplication>
#include <QWidget>

namespace {

QPalette makePalette(const QColor& window, const QColor& base, const QColor& alternateBase, const QColor& text,
                     const QColor& button, const QColor& highlight, const QColor& disabledText,
                     const QColor& placeholder) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternateBase);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, placeholder);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::LinkVisited, highlight.darker(120));
    // The bevel shades are derived from the button colour, so they follow it in both styles. For a
    // grey of 246, lighter(150) already ends at white.
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(125));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor() without a group writes the active, inactive and disabled groups alike, so the
    // disabled colours must come after the general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

}  // namespace

UserInterfaceStyle InterfaceStyle::systemStyle() {
    const QPalette p = QApplication::palette();
    // Compares the two colours instead of using a fixed threshold: a window of lightness 36 with
    // text of 235 is Dark, 236 with 20 is Light. Equal values count as Light.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness()
               ? UserInterfaceStyle::Dark
               : UserInterfaceStyle::Light;
}

UserInterfaceStyle InterfaceStyle::resolved(UserInterfaceStyle style) {
    return style == UserInterfaceStyle::Unspecified ? systemStyle() : style;
}

// Placeholder text also carries hints that say what to do (an empty list, a
// footer): it stays readable on the window and on the base colour.
QPalette InterfaceStyle::lightPalette() {
    // Built on the first call and kept; later calls return copies that share its data.
    static const QPalette palette = makePalette(QColor(236, 236, 236), Qt::white, QColor(245, 245, 245),
                                                QColor(20, 20, 20), QColor(246, 246, 246), QColor(0, 122, 255),
                                                QColor(160, 160, 160), QColor(105, 105, 105));
    return palette;
}

QPalette InterfaceStyle::darkPalette() {
    static const QPalette palette = makePalette(QColor(36, 36, 36), QColor(28, 28, 30), QColor(44, 44, 46),
                                                QColor(235, 235, 235), QColor(58, 58, 60), QColor(10, 132, 255),
                                                QColor(110, 110, 110), QColor(145, 145, 145));
    return palette;
}

void InterfaceStyle::applyPalette(QWidget* widget, UserInterfaceStyle style) {
    if (!widget) return;
    switch (style) {
    case UserInterfaceStyle::Light: widget->setPalette(lightPalette()); break;
    case UserInterfaceStyle::Dark: widget->setPalette(darkPalette()); break;
    // A default-constructed palette sets no roles of its own, so the widget inherits them all
    // again.
    case UserInterfaceStyle::Unspecified: widget->setPalette(QPalette()); break;
    }
}

UserInterfaceSizeClass InterfaceStyle::sizeClassForWidth(int width) {
    // The limit itself is Regular: 599 is Compact, 600 is not.
    return width < compactWidthLimit ? UserInterfaceSizeClass::Compact : UserInterfaceSizeClass::Regular;
}

UserInterfaceSizeClass InterfaceStyle::sizeClassForHeight(int height) {
    // Likewise 479 is Compact and 480 is Regular.
    return height < compactHeightLimit ? UserInterfaceSizeClass::Compact : UserInterfaceSizeClass::Regular;
}
