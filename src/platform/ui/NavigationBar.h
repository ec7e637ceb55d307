#pragma once

#include "platform/ui/BarAppearance.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class NavigationItem;
class QLabel;
class QToolBar;
class QToolButton;

// The bar above a navigation stack: back button, the top screen's left items,
// its title, its right items. Painted by its standard appearance; the
// scroll-edge and compact appearances are kept for screens that set them.
class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    // The item shown and the one below it (for the back button; none at the root).
    void setItems(NavigationItem* topItem, NavigationItem* backItem);
    NavigationItem* topItem() const;
    // A back button at the root too, with this title, that leads out of the
    // stack (backRequested with no item below); none: no back button there.
    void setRootBackTitle(const std::optional<QString>& title);
    std::optional<QString> rootBackTitle() const { return m_rootBackTitle; }

    BarAppearance standardAppearance() const { return m_standard; }
    void setStandardAppearance(const BarAppearance& appearance);
    std::optional<BarAppearance> scrollEdgeAppearance() const { return m_scrollEdge; }
    void setScrollEdgeAppearance(const std::optional<BarAppearance>& appearance);
    std::optional<BarAppearance> compactAppearance() const { return m_compact; }
    void setCompactAppearance(const std::optional<BarAppearance>& appearance);

    // Colour of the bar's buttons; invalid: the palette's button text colour.
    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);

    bool prefersLargeTitles() const { return m_prefersLargeTitles; }
    void setPrefersLargeTitles(bool prefers);

    QString titleText() const;
    QToolButton* backButton() const { return m_backButton; }
    QToolBar* leftItemsBar() const { return m_left; }
    QToolBar* rightItemsBar() const { return m_right; }

signals:
    void backRequested();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the bar paints itself with.
    QColor fillColor() const;
    void tintItems();
    void refresh();
    void applyAppearance();
    void balanceSides();

    QPointer<NavigationItem> m_topItem;
    QPointer<NavigationItem> m_backItem;
    BarAppearance m_standard;
    std::optional<BarAppearance> m_scrollEdge;
    std::optional<BarAppearance> m_compact;
    QColor m_tintColor;
    bool m_prefersLargeTitles = false;
    std::optional<QString> m_rootBackTitle;

    QToolButton* m_backButton = nullptr;
    QToolBar* m_left = nullptr;
    QToolBar* m_right = nullptr;
    QWidget* m_leftSide = nullptr;
    QWidget* m_rightSide = nullptr;
    QLabel* m_title = nullptr;
};
