#pragma once

#include <QPixmap>
#include <QWidget>

class QPainter;

// Draws a page turn from snapshots of the outgoing and the incoming page:
// both sliding along (scroll) or the outgoing page folding away over the
// incoming one (page curl). progress runs from 0 (outgoing page) to 1.
class PageTransitionView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Slide, Fold };

    explicit PageTransitionView(QWidget* parent = nullptr);

    // vertical: along the height; reverse: towards the earlier page. A slide
    // without an outgoing picture leaves the outgoing part clear, for the page
    // itself to be moved along below (outgoingOffset()).
    void start(const QPixmap& outgoing, const QPixmap& incoming, Kind kind, bool vertical, bool reverse);
    void setProgress(qreal progress);
    qreal progress() const { return m_progress; }
    // Where the outgoing page's top left corner is at the current progress of a slide.
    QPoint outgoingOffset() const;
    // Drops the snapshots.
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintSlide(QPainter& painter);
    void paintFold(QPainter& painter);

    QPixmap m_outgoing;
    QPixmap m_incoming;
    Kind m_kind = Kind::Slide;
    bool m_vertical = false;
    bool m_reverse = false;
    qreal m_progress = 0;
};
