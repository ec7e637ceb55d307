#pragma once

#include "platform/ui/BarAppearance.h"

#include <QToolBar>

#include <optional>

// The bar below a navigation stack, holding the top screen's toolbar items.
class Toolbar : public QToolBar {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);

    void setItems(const QList<QAction*>& items);

    BarAppearance standardAppearance() const { return m_standard; }
    void setStandardAppearance(const BarAppearance& appearance);
    std::optional<BarAppearance> scrollEdgeAppearance() const { return m_scrollEdge; }
    void setScrollEdgeAppearance(const std::optional<BarAppearance>& appearance) { m_scrollEdge = appearance; }

    // Colour of the items; invalid: the palette's button text colour.
    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTint();

    BarAppearance m_standard;
    std::optional<BarAppearance> m_scrollEdge;
    QColor m_tintColor;
};
