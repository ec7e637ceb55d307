/*
 * Draws a check box as a sliding switch and animates its knob when the state changes. The checked
 * state is the truth and m_position matters only during a slide, when the animation updates it and
 * asks for a repaint. Mouse handlers run with painting held back, so the button's own immediate
 * repaint is left out.
 */
#include "platform/ui/Switch.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace {
constexpr int kSwitchTrackWidth = 40;
constexpr int kSwitchTrackHeight = 24;
}  // namespace

Switch::Switch(QWidget* parent) : QCheckBox(parent) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setChecked(true);
    m_knob = new QVariantAnimation(this);
    m_knob->setDuration(120);
    connect(m_knob, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
}

// Does nothing when the state already matches, so a repeated call starts no second slide.
void Switch::setOn(bool on, bool animated) {
    if (on == isChecked()) return;
    setChecked(on);
    if (animated) animateKnob();
}

void Switch::nextCheckState() {
    // The base class flips the state first; animateKnob reads the new state to choose the
    // direction.
    QCheckBox::nextCheckState();
    animateKnob();
}

void Switch::animateKnob() {
    m_knob->stop();
    // The state has already changed, so a switch just turned on slides from 0 to 1.
    m_knob->setStartValue(isChecked() ? 0.0 : 1.0);
    m_knob->setEndValue(isChecked() ? 1.0 : 0.0);
    m_knob->start();
}

void Switch::mousePressEvent(QMouseEvent* event) {
    withPaintDeferred([&] { QCheckBox::mousePressEvent(event); });
}

void Switch::mouseMoveEvent(QMouseEvent* event) {
    withPaintDeferred([&] { QCheckBox::mouseMoveEvent(event); });
}

void Switch::mouseReleaseEvent(QMouseEvent* event) {
    withPaintDeferred([&] { QCheckBox::mouseReleaseEvent(event); });
}

void Switch::withPaintDeferred(const std::function<void()>& handler) {
    // With updates already off, whoever turned them off also turns them on again.
    if (!updatesEnabled()) {
        handler();
        return;
    }
    // A click may take the switch away with its row (a page reloading it).
    const QPointer<Switch> self(this);
    setUpdatesEnabled(false);
    handler();
    // Enabling updates again asks for the paint left out.
    if (self) setUpdatesEnabled(true);
}

// Leaves 2 pixels around the track on each side: 44 by 28.
QSize Switch::sizeHint() const { return {kSwitchTrackWidth + 4, kSwitchTrackHeight + 4}; }
QSize Switch::minimumSizeHint() const { return sizeHint(); }

// The whole widget takes clicks, not just the area where the style would put a check box and its
// text.
bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2, 2, kSwitchTrackWidth, kSwitchTrackHeight);
    // At rest the state decides, so a change without animation is drawn correctly too.
    const qreal position = m_knob->state() == QAbstractAnimation::Running ? m_position : (isChecked() ? 1.0 : 0.0);
    const QPalette& p = palette();
    QColor off = p.color(QPalette::Mid);
    QColor on = p.color(QPalette::Highlight);
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * position,
                 off.greenF() + (on.greenF() - off.greenF()) * position,
                 off.blueF() + (on.blueF() - off.blueF()) * position);
    if (!isEnabled()) fill.setAlphaF(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    // The knob is 20 wide with a gap of 2, so x runs from 4 (off) to 4 + 16 = 20 (on).
    const qreal x = track.left() + 2 + (track.width() - 4 - d) * position;
    QColor knob(Qt::white);
    if (!isEnabled()) knob.setAlphaF(0.8);
    painter.setBrush(knob);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.8));
    painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
}
