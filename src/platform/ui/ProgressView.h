#pragma once

#include <QProgressBar>

class QTimer;

// A thin progress bar: a track and a filled part painted as two flat rounded
// rects, with an opacity of its own. Fading it out repaints two rects a frame
// instead of rendering a styled progress bar into a pixmap for a graphics
// effect. Still a QProgressBar to the rest of the program and to assistive
// technology (value, range, busy when the range is empty). Busy, it sweeps a
// short segment along the track while it can be seen.
class ProgressView : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    explicit ProgressView(QWidget* parent = nullptr);

    qreal opacity() const { return m_opacity; }
    // 0 paints nothing at all; the bar keeps its place in the layout.
    void setOpacity(qreal opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool isBusy() const { return minimum() == maximum(); }
    void updateSweep();

    qreal m_opacity = 1;
    QTimer* m_sweep = nullptr;
    int m_sweepStep = 0;
};
