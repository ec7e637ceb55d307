#include "platform/ui/PageTransitionView.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

PageTransitionView::PageTransitionView(QWidget* parent) : QWidget(parent) {
    // Only pictures: the pages below keep focus and take no clicks meanwhile.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void PageTransitionView::start(const QPixmap& outgoing, const QPixmap& incoming, Kind kind, bool vertical,
                               bool reverse) {
    m_outgoing = outgoing;
    m_incoming = incoming;
    m_kind = kind;
    m_vertical = vertical;
    m_reverse = reverse;
    m_progress = 0;
    // Without the outgoing picture the page below shows through that part.
    setAttribute(Qt::WA_OpaquePaintEvent, !outgoing.isNull());
    update();
}

void PageTransitionView::setProgress(qreal progress) {
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void PageTransitionView::clear() {
    m_outgoing = QPixmap();
    m_incoming = QPixmap();
}

void PageTransitionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_outgoing.isNull()) painter.fillRect(rect(), palette().window());
    if (m_kind == Kind::Slide) paintSlide(painter);
    else paintFold(painter);
}

QPoint PageTransitionView::outgoingOffset() const {
    const int length = m_vertical ? height() : width();
    const int shift = qRound(length * m_progress);
    // Forward: the outgoing page leaves towards the start, the incoming one follows it in.
    const int at = (m_reverse ? 1 : -1) * shift;
    return m_vertical ? QPoint(0, at) : QPoint(at, 0);
}

void PageTransitionView::paintSlide(QPainter& painter) {
    const QPoint outgoingAt = outgoingOffset();
    const int length = m_vertical ? height() : width();
    const int back = (m_reverse ? -1 : 1) * length;
    const QPoint incomingAt = outgoingAt + (m_vertical ? QPoint(0, back) : QPoint(back, 0));
    if (!m_outgoing.isNull()) {
        painter.drawPixmap(outgoingAt, m_outgoing);
    } else {
        painter.fillRect(QRect(incomingAt, size()), palette().window());
    }
    painter.drawPixmap(incomingAt, m_incoming);
}

void PageTransitionView::paintFold(QPainter& painter) {
    painter.drawPixmap(0, 0, m_incoming);
    const int length = m_vertical ? height() : width();
    const int across = m_vertical ? width() : height();
    // The fold line runs from the far edge (forward) or the near edge (reverse)
    // across the page; the part behind it is the page's back, lying over the part before it.
    const int flat = qRound(length * (1.0 - m_progress));
    const int flap = std::min(flat, qRound(length * m_progress * 0.5));
    painter.save();
    if (m_reverse) {
        // Mirror the drawing so the fold comes from the other edge.
        if (m_vertical) painter.setTransform(QTransform(1, 0, 0, -1, 0, height()));
        else painter.setTransform(QTransform(-1, 0, 0, 1, width(), 0));
    }
    auto rectAlong = [this, across](int from, int size) {
        return m_vertical ? QRect(0, from, across, size) : QRect(from, 0, size, across);
    };
    const QRect flatRect = rectAlong(0, flat);
    QPixmap outgoing = m_outgoing;
    if (m_reverse) outgoing = QPixmap::fromImage(m_outgoing.toImage().mirrored(!m_vertical, m_vertical));
    painter.drawPixmap(flatRect, outgoing, flatRect);

    // Shadow thrown on the incoming page beyond the fold.
    const int shadow = std::min(length - flat, 24);
    if (shadow > 0) {
        const QRect shadowRect = rectAlong(flat, shadow);
        QLinearGradient gradient(m_vertical ? QPointF(0, flat) : QPointF(flat, 0),
                                 m_vertical ? QPointF(0, flat + shadow) : QPointF(flat + shadow, 0));
        gradient.setColorAt(0, QColor(0, 0, 0, 110));
        gradient.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(shadowRect, gradient);
    }
    // The page's back: the outgoing picture seen through the paper, pale.
    if (flap > 0) {
        const QRect flapRect = rectAlong(flat - flap, flap);
        const QRect sourceRect = rectAlong(flat, flap);
        const QImage back = outgoing.copy(sourceRect).toImage().mirrored(!m_vertical, m_vertical);
        painter.drawImage(flapRect, back);
        painter.fillRect(flapRect, QColor(255, 255, 255, 190));
        QLinearGradient edge(m_vertical ? QPointF(0, flat - flap) : QPointF(flat - flap, 0),
                             m_vertical ? QPointF(0, flat) : QPointF(flat, 0));
        edge.setColorAt(0, QColor(0, 0, 0, 60));
        edge.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(flapRect, edge);
    }
    painter.restore();
}
