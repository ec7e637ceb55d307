/*
 * Fills a fixed tool bar with actions, tints their widgets and paints its own background from the
 * standard appearance. The tint is kept and applied again whenever the items change, since it sits
 * on the widgets made for them.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/BarItems.h"

#include <QPainter>

Toolbar::Toolbar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(18, 18));
    setToolButtonStyle(Qt::ToolButtonFollowStyle);
}

void Toolbar::setItems(const QList<QAction*>& items) {
    BarItems::fill(this, items);
    applyTint();
}

void Toolbar::setStandardAppearance(const BarAppearance& appearance) {
    m_standard = appearance;
    update();
}

void Toolbar::setTintColor(const QColor& color) {
    m_tintColor = color;
    applyTint();
}

void Toolbar::applyTint() {
    for (QAction* action : actions()) {
        QWidget* widget = widgetForAction(action);
        // An action may have no widget in the bar, in which case there is nothing to tint.
        if (!widget) continue;
        // Only the tinted roles are fixed; the rest follows the bar's palette.
        QPalette p;
        if (m_tintColor.isValid()) {
            p.setColor(QPalette::ButtonText, m_tintColor);
            p.setColor(QPalette::WindowText, m_tintColor);
        }
        // With an invalid tint the palette stays empty, so setting it clears an earlier tint and
        // the widget inherits its colours again.
        widget->setPalette(p);
    }
    BarItems::applyTint(this, m_tintColor);
}

void Toolbar::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    // The base class is not called to paint, so a transparent bar draws nothing of its own here.
    if (m_standard.background == BarAppearance::Background::Transparent) return;
    painter.fillRect(rect(), m_standard.backgroundColor.isValid() ? m_standard.backgroundColor
                                                                  : palette().color(QPalette::Window));
    // Only the default background gets the line along the top edge that sets the bar off from the
    // content above.
    if (m_standard.background == BarAppearance::Background::Default) {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(rect().topLeft(), rect().topRight());
    }
}
