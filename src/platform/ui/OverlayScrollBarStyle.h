#pragma once

#include <QProxyStyle>

class QScrollBar;

// A scroll bar that lies over the edge of what it scrolls instead of taking
// room beside it: thin, and drawn only while the content moves or the
// pointer is over it (Qt's transient scroll bars), so a strip shows its items
// whole. The wheel, the keys and dragging the bar scroll as before.
class OverlayScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Gives the bar this style (owned by the bar).
    static void apply(QScrollBar* bar);

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};
