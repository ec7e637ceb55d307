#pragma once

#include <QCheckBox>

#include <functional>

class QVariantAnimation;

// An on/off switch: a rounded track with a knob. It is a check box underneath,
// so screen readers hear a check box with the name its row gives it. It takes
// no keyboard focus of its own: the row around it is the focus stop, and
// clicked() reports a change by the user's mouse. A press or a click is
// drawn with the next frame, never painted at once.
class Switch : public QCheckBox {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    // Sets the state with the knob sliding over (no clicked() signal).
    void setOn(bool on, bool animated);
    bool isOn() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateKnob();
    // Runs a mouse handler of the button underneath, which paints the
    // switch at once (and with it the translucent rows under it); the
    // paint is left to the next frame instead.
    void withPaintDeferred(const std::function<void()>& handler);

    QVariantAnimation* m_knob = nullptr;
    qreal m_position = 1.0;  // while sliding: 0 off … 1 on
};
