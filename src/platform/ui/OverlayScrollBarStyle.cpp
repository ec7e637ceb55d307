/*
 * Wraps the base style and replaces two of its answers, the transient hint and the bar's
 * thickness; all others pass through.
 */
#include "platform/ui/OverlayScrollBarStyle.h"

#include <QScrollBar>

namespace {
constexpr int kThickness = 8;
}

void OverlayScrollBarStyle::apply(QScrollBar* bar) {
    // A bar that already has this style keeps it.
    if (!bar || qobject_cast<OverlayScrollBarStyle*>(bar->style())) return;
    auto* style = new OverlayScrollBarStyle;
    // QWidget::setStyle takes no ownership, so the parent is what frees the style with its bar.
    style->setParent(bar);
    bar->setStyle(style);
}

int OverlayScrollBarStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                     QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int OverlayScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    if (metric == PM_ScrollBarExtent) return kThickness;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
