#pragma once

#include <QElapsedTimer>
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

    // Fades from the current opacity to none over the duration, in a dozen
    // or so steps a second: a 4-pixel bar looks no different, and the window
    // repaints a few times instead of at every display frame.
    void fadeOut(int durationMs);
    // Ends a fade where it is; setOpacity() ends it too.
    void stopFade();
    bool isFading() const;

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
    void applyOpacity(qreal opacity);
    void stepFade();

    qreal m_opacity = 1;
    QTimer* m_sweep = nullptr;
    int m_sweepStep = 0;
    QTimer* m_fade = nullptr;
    QElapsedTimer m_fadeClock;
    int m_fadeDurationMs = 0;
    qreal m_fadeFrom = 0;
};
