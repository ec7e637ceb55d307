#pragma once

#include <QFrame>
#include <QIcon>

#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVariantAnimation;

// One row of a table: an optional icon, a text, an optional detail text and
// an accessory (disclosure mark, check mark, or a control such as a switch).
// Focusable; a click (or, when asked, a double-click), Return or Space
// activates it. Right-click, the Menu key and Shift+F10 ask for its context
// menu; Delete asks for its deletion.
class TableViewCell : public QFrame {
    Q_OBJECT
public:
    // DetailDisclosureButton: an info button (its own control) beside the disclosure mark.
    enum class AccessoryType { None, DisclosureIndicator, Checkmark, DetailDisclosureButton };
    enum class SelectionStyle { None, Default };

    explicit TableViewCell(QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }
    QLabel* detailTextLabel() const { return m_detail; }
    void setIcon(const QIcon& icon);

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    // A control at the end of the row; replaces the accessory mark.
    QWidget* accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget* view);
    // Where custom content goes (between the texts and the accessory).
    QHBoxLayout* contentLayout() const { return m_layout; }

    // The info button of DetailDisclosureButton; none otherwise.
    QToolButton* accessoryButton() const { return m_accessoryButton; }

    // What a screen reader hears for the text and the detail instead of the
    // texts shown (none: the shown text); the hint is read after them.
    void setAccessibilityLabels(const std::optional<QString>& text, const std::optional<QString>& detail);
    void setAccessibilityHint(const QString& hint);

    // A single click only focuses the row; a double-click activates it.
    bool activatesOnDoubleClick() const { return m_activatesOnDoubleClick; }
    void setActivatesOnDoubleClick(bool doubleClick) { m_activatesOnDoubleClick = doubleClick; }

    // A short highlight that fades out, to show the user which row changed.
    void flash();
    bool isFlashing() const;

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style) { m_selectionStyle = style; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

signals:
    void activated();
    void contextMenuRequested(const QPoint& globalPos);
    void deleteRequested();
    void accessoryButtonTapped();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAccessibleName();
    QString spokenName() const;
    // Down and Up: the next or previous row (or what follows the table).
    void focusNeighbourRow(bool next);

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_accessoryMark = nullptr;
    QWidget* m_accessoryView = nullptr;
    QToolButton* m_accessoryButton = nullptr;
    std::optional<QString> m_textAccessibilityLabel;
    std::optional<QString> m_detailAccessibilityLabel;
    QVariantAnimation* m_flash = nullptr;
    int m_flashAlpha = 0;
    bool m_activatesOnDoubleClick = false;
    AccessoryType m_accessoryType = AccessoryType::None;
    SelectionStyle m_selectionStyle = SelectionStyle::Default;
    bool m_selected = false;
    bool m_pressed = false;
};
