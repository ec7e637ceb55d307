#pragma once

#include <QAbstractButton>
#include <QColor>

// One round key of the passcode keypad: a digit, or the delete key drawn as
// a left-pointing tag with a cross. Painted from the palette, so it follows
// light and dark; the accent colour marks focus and presses.
class KeypadButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { digit, erase };

    explicit KeypadButton(const QString& text, Kind kind = Kind::digit, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setAccentColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintEraseSymbol(class QPainter& painter, const QRectF& circle, const QColor& color) const;

    Kind m_kind;
    QColor m_accent;
    bool m_hovered = false;
};
