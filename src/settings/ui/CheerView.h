#pragma once

#include "settings/ui/Config.h"
#include "settings/ui/EmitterCell.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// Confetti falling from the top edge over the whole of its parent. It never
// takes a click, the keyboard or a screen reader's attention: what lies under
// it stays usable while it falls. Each start adds a burst; stop silences the
// current one and lets its particles live out their lives. Painted by
// ourselves, a frame every 16 ms while anything emits or lives. Main thread.
class CheerView : public QWidget {
    Q_OBJECT
public:
    // A particle in flight.
    struct LiveParticle {
        QPointF position;
        QPointF velocity;
        QPointF acceleration;
        double age = 0;
        double lifetime = 0;
        double alpha = 1;
        double alphaSpeed = 0;
        double spin = 0;  // radians per second
        double scale = 1;
        QImage image;  // tinted
        quint64 burst = 0;  // the emitter it came from
    };

    explicit CheerView(QWidget* parent = nullptr);
    ~CheerView() override;

    Config config;

    void start();
    void stop();
    QList<QImage> pickImages() const;

    // The current burst; none before the first start or when it made no cells.
    const EmitterLayer* emitter() const;
    QList<EmitterLayer> emitters() const { return m_emitters; }
    const QList<LiveParticle>& particles() const { return m_particles; }
    bool isAnimating() const { return m_timer.isActive(); }

    // Moves the simulation on by that many seconds (the timer does so with
    // the time that passed).
    void advance(double seconds);
    // A source of numbers uniform in [0, 1); the default is the system's.
    void setRandomSource(std::function<double()> random);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placedInParent();
    void tick();
    void updateTimer();
    double random(double low, double high);
    void emitFrom(int layerIndex, int cellIndex, double dt);
    void dropSpentEmitters();
    QImage tintedFor(int layerIndex, int cellIndex, const QColor& color);

    struct Burst {
        quint64 id = 0;
        QList<double> pending;  // fractional births per cell
        QHash<int, QImage> tinted;  // by cell and colour step
    };
    QList<EmitterLayer> m_emitters;
    QList<Burst> m_bursts;  // alongside m_emitters
    std::optional<quint64> m_current;
    quint64 m_nextBurst = 1;
    QList<LiveParticle> m_particles;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_time = 0;
    std::function<double()> m_random;
    QPointer<QWidget> m_watchedParent;
};
