#pragma once

#include <QFrame>
#include <QIcon>

class QHBoxLayout;
class QLabel;

// One row of a table: an optional icon, a text, an optional detail text and
// an accessory (disclosure mark, check mark, or a control such as a switch).
// Focusable; a click, Return or Space activates it.
class TableViewCell : public QFrame {
    Q_OBJECT
public:
    enum class AccessoryType { None, DisclosureIndicator, Checkmark };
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

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style) { m_selectionStyle = style; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

signals:
    void activated();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAccessibleName();

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_accessoryMark = nullptr;
    QWidget* m_accessoryView = nullptr;
    AccessoryType m_accessoryType = AccessoryType::None;
    SelectionStyle m_selectionStyle = SelectionStyle::Default;
    bool m_selected = false;
    bool m_pressed = false;
};
