/*
 * Paints a thin progress bar by hand and drives its two animations, the busy sweep and the fade,
 * from two timers made on first use. Opacity changes pass through applyOpacity(), which repaints
 * and lets updateSweep() decide whether the sweep may run. Show, hide, enable and paint events ask
 * updateSweep() the same question, so the sweep timer follows the bar's state without callers
 * managing it.
 */
#include "platform/ui/ProgressView.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kThickness = 4;
constexpr int kSweepIntervalMs = 33;
// Frames for the segment to cross the track once.
constexpr int kSweepSteps = 40;
constexpr int kFadeStepMs = 40;

}  // namespace

ProgressView::ProgressView(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setFixedHeight(kThickness);
    // Only the two rects are drawn; nothing of the style shows through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void ProgressView::setOpacity(qreal opacity) {
    // Stopped first, or the fade's next step would overwrite the opacity set here.
    stopFade();
    applyOpacity(opacity);
}

void ProgressView::applyOpacity(qreal opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity) return;
    m_opacity = opacity;
    update();
    updateSweep();
}

void ProgressView::fadeOut(int durationMs) {
    stopFade();
    // A duration of zero or less ends here, so stepFade() never divides by it.
    if (durationMs <= 0 || m_opacity <= 0) {
        applyOpacity(0);
        return;
    }
    if (!m_fade) {
        m_fade = new QTimer(this);
        m_fade->setInterval(kFadeStepMs);
        connect(m_fade, &QTimer::timeout, this, &ProgressView::stepFade);
    }
    m_fadeFrom = m_opacity;
    m_fadeDurationMs = durationMs;
    m_fadeClock.start();
    m_fade->start();
}

void ProgressView::stopFade() {
    if (m_fade) m_fade->stop();
}

bool ProgressView::isFading() const { return m_fade && m_fade->isActive(); }

// Steps by the clock, so a busy main thread shortens the fade's steps, not its end.
void ProgressView::stepFade() {
    // A fade from 0.8 over 300 ms stands at 0.8 * (1 - 0.4) = 0.48 after 120 ms.
    const double done = std::min(1.0, double(m_fadeClock.elapsed()) / m_fadeDurationMs);
    if (done >= 1.0) m_fade->stop();
    applyOpacity(m_fadeFrom * (1.0 - done));
}

QSize ProgressView::sizeHint() const { return {100, kThickness}; }

QSize ProgressView::minimumSizeHint() const { return {kThickness * 2, kThickness}; }

void ProgressView::paintEvent(QPaintEvent*) {
    // A new range reaches this class only as a repaint, so the sweep is started or stopped here
    // when the bar turns busy or stops being so.
    updateSweep();
    if (m_opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(m_opacity);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;

    QColor trackColor = palette().color(QPalette::Mid);
    trackColor.setAlphaF(0.35f);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    QRectF filled = track;
    if (isBusy()) {
        const qreal segment = track.width() / 4;
        const qreal travel = track.width() + segment;
        // The segment starts and ends just outside the track. On a 200-pixel track it is 50 wide
        // and travels 250: step 0 puts its left edge at -50, step 20 at 75, step 40 at 200, and
        // the intersection cuts off what sticks out.
        filled.setLeft(track.left() - segment + travel * m_sweepStep / kSweepSteps);
        filled.setWidth(segment);
        filled = filled.intersected(track);
    } else {
        const double span = double(maximum()) - double(minimum());
        // The span is not zero here, since an empty range counts as busy. Doubles keep a very wide
        // range from overflowing int, and the clamp turns the below-minimum value of a reset bar
        // into 0.
        const double done = std::clamp((double(value()) - double(minimum())) / span, 0.0, 1.0);
        filled.setWidth(track.width() * done);
    }
    if (filled.width() <= 0) return;
    const bool leftToRight = layoutDirection() == Qt::LeftToRight || isBusy();
    // Right to left, the filled part grows from the right edge; the busy segment moves the same
    // way in both directions.
    if (!leftToRight) filled.moveRight(track.right());
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(filled, radius, radius);
}

void ProgressView::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    updateSweep();
}

void ProgressView::hideEvent(QHideEvent* event) {
    QProgressBar::hideEvent(event);
    updateSweep();
}

void ProgressView::changeEvent(QEvent* event) {
    QProgressBar::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) updateSweep();
}

// The sweep runs only while it can be seen: an invisible busy bar costs nothing.
void ProgressView::updateSweep() {
    const bool sweeping = isBusy() && isVisible() && m_opacity > 0;
    if (!sweeping) {
        if (m_sweep) m_sweep->stop();
        return;
    }
    if (!m_sweep) {
        m_sweep = new QTimer(this);
        m_sweep->setInterval(kSweepIntervalMs);
        connect(m_sweep, &QTimer::timeout, this, [this] {
            if (!isBusy() || !isVisible() || m_opacity <= 0) {
                m_sweep->stop();
                return;
            }
            // The modulus is one more than kSweepSteps, so the last position, fully past the
            // track, gets its frame too.
            m_sweepStep = (m_sweepStep + 1) % (kSweepSteps + 1);
            update();
        });
    }
    if (!m_sweep->isActive()) m_sweep->start();
}
