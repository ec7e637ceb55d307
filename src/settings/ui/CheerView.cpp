/*
 * Simulates and paints coloured particles on a transparent overlay that follows its parent's size.
 * A start turns the configuration into a layer of cells and a matching burst record; the timer
 * then drives advance, which moves particles, discards the finished ones, lets active layers emit
 * and drops layers that are silent and empty. Layers and bursts are two lists sharing one index,
 * so they must grow and shrink together. Particles carry the id of their burst instead of an
 * index, since indexes shift when a layer is removed. The timer runs only while something emits or
 * flies.
 */
#include "settings/ui/CheerView.h"

#include "platform/ui/Accessibility.h"
#include "settings/ui/ImageGenerator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrameMs = 16;
// A long stall (a breakpoint, a suspended laptop) is not replayed at once.
constexpr double kLongestStep = 0.1;

// Screen readers skip the overlay: it says nothing and cannot be used.
class HiddenCheerAccessible : public QAccessibleWidget {
public:
    explicit HiddenCheerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

// Accessibility factories are asked about all kinds of objects; returning null leaves the others
// to Qt's remaining factories. The widget test comes before the cast because static_cast checks
// nothing itself.
QAccessibleInterface* cheerAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CheerView") && object && object->isWidgetType())
        return new HiddenCheerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QImage tinted(const QImage& white, const QColor& color) {
    QImage image = white.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the transparency of the picture and takes the colour from the fill, so the
    // shape and its soft edges survive. Painting detaches the copy, and the white original stays
    // as it was for the next tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
    return image;
}

// Whether a point moving on one axis (position, speed, acceleration) lies in
// [low, high] at some moment of the next `seconds`.
bool cheerAxisMeets(double position, double speed, double acceleration, double seconds, double low, double high) {
    const auto at = [&](double t) { return position + speed * t + acceleration * t * t / 2; };
    double lowest = std::min(at(0), at(std::max(0.0, seconds)));
    double highest = std::max(at(0), at(std::max(0.0, seconds)));
    // With acceleration the extreme may lie between the two ends. From position 0 with speed -10
    // and acceleration 20, both ends of one second are at 0, yet at 0.5 s the point is at -2.5;
    // without the turning point that excursion would be missed.
    if (acceleration != 0) {
        const double turn = -speed / acceleration;
        if (turn > 0 && turn < seconds) {
            lowest = std::min(lowest, at(turn));
            highest = std::max(highest, at(turn));
        }
    }
    // The motion is continuous, so it passes through everything between lowest and highest;
    // touching the range at its edge counts.
    return highest >= low && lowest <= high;
}

}  // namespace

CheerView::CheerView(QWidget* parent) : QWidget(parent) {
    // The factory serves the whole process, so a static local installs it once, however many views
    // are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(cheerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("confettiView"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(kFrameMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CheerView::tick);
    m_random = [] { return QRandomGenerator::global()->generateDouble(); };
    // Events sent while the QWidget part is being built cannot reach this class's event(), so a
    // parent passed to the constructor is taken up by hand.
    placedInParent();
}

CheerView::~CheerView() = default;

bool CheerView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) placedInParent();
    return QWidget::event(event);
}

void CheerView::placedInParent() {
    // Set again on every move: clicks must always pass through.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The former parent must stop reporting here before the new one is remembered. If it has been
    // destroyed, the guarded pointer is null and there is nothing to detach.
    if (m_watchedParent) m_watchedParent->removeEventFilter(this);
    m_watchedParent = parentWidget();
    if (m_watchedParent) {
        m_watchedParent->installEventFilter(this);
        setGeometry(m_watchedParent->rect());
        raise();
    }
}

bool CheerView::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the event still goes on to the parent. A child added later would be stacked
    // above the overlay, so the overlay raises itself again.
    if (watched == m_watchedParent) {
        if (event->type() == QEvent::Resize) setGeometry(m_watchedParent->rect());
        else if (event->type() == QEvent::ChildAdded) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void CheerView::setRandomSource(std::function<double()> random) {
    // An empty function is ignored, which keeps m_random callable at all times.
    if (random) m_random = std::move(random);
}

double CheerView::random(double low, double high) {
    // A draw of 0.25 between -50 and 50 gives -25; high itself is not reached as long as the
    // source stays below 1.
    return low + (high - low) * m_random();
}

// The result points into m_emitters, so use it before the next start or advance, either of which
// may change the list. A stopped burst is still found until its last particle is gone and advance
// has dropped it.
const EmitterLayer* CheerView::emitter() const {
    for (int i = 0; i < m_bursts.size(); ++i)
        if (m_current && m_bursts[i].id == *m_current) return &m_emitters[i];
    return nullptr;
}

QList<QImage> CheerView::pickImages() const {
    const qreal ratio = devicePixelRatioF();
    ImageGenerator generator(QSizeF(20, 20), ratio);
    QList<QImage> images;
    switch (config.particle.kind) {
    case Particle::Kind::confetti:
        // A shape for which the generator returns no image is simply left out.
        for (Particle::ConfettiShape shape : config.particle.allowedShapes)
            if (std::optional<QImage> image = generator.generate(shape)) images << *image;
        break;
    case Particle::Kind::image:
        images = config.particle.images;
        break;
    case Particle::Kind::text:
        for (const QString& text : config.particle.texts) {
            if (text.isEmpty()) continue;
            // The image is allocated in device pixels and then told its ratio, so drawing below
            // works in logical units: 20 by 20 at ratio 2 becomes 40 by 40 pixels. Text beyond
            // textSize is clipped.
            QImage image(QSize(qRound(generator.size.width() * ratio), qRound(generator.size.height() * ratio)),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            QTextDocument document;
            document.setDocumentMargin(0);
            document.setHtml(text);
            document.setTextWidth(config.particle.textSize.width());
            painter.setClipRect(QRectF(QPointF(0, 0), config.particle.textSize));
            document.drawContents(&painter, QRectF(QPointF(0, 0), config.particle.textSize));
            painter.end();
            images << image;
        }
        break;
    }
    return images;
}

void CheerView::start() {
    // Comes before the reduced-motion check, so a start under reduced motion still silences the
    // burst that is running.
    stop();
    if (Accessibility::isReduceMotionEnabled()) return;

    EmitterLayer layer;
    layer.emitterPosition = QPointF(width() / 2.0, 0);
    layer.emitterWidth = width();
    layer.beginTime = m_time;
    const QList<QImage> images = pickImages();
    // One cell for each pairing of colour and image. Seven colours and three images make 21 cells;
    // at the default 20 births a second each, that is 420 particles a second.
    for (const QColor& color : config.colors)
        for (const QImage& image : images) {
            EmitterCell cell;
            cell.color = color;
            cell.contents = image;
            cell.redRange = cell.greenRange = cell.blueRange = config.colorRange;
            layer.cells << cell;
        }
    if (config.customize) config.customize(layer.cells);
    // Nothing would ever come of a burst without cells.
    if (layer.cells.isEmpty()) {
        m_current.reset();
        return;
    }
    const quint64 id = m_nextBurst++;
    // One counter per cell, indexed like the cells. The number of cells in the layer must
    // therefore stay fixed from here on, which is why customize runs earlier.
    m_bursts << Burst{id, QList<double>(layer.cells.size(), 0.0), {}};
    m_emitters << layer;
    m_current = id;
    updateTimer();
}

void CheerView::stop() {
    // Only the birth rate changes. The layer itself is removed by a later advance, once none of
    // its particles is left.
    for (int i = 0; i < m_bursts.size(); ++i)
        if (m_current && m_bursts[i].id == *m_current) m_emitters[i].birthRate = 0;
}

void CheerView::dropSpentEmitters() {
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = static_cast<int>(m_emitters.size()) - 1; i >= 0; --i) {
        if (m_emitters[i].birthRate > 0) continue;
        const quint64 id = m_bursts[i].id;
        const bool alive = std::any_of(m_particles.cbegin(), m_particles.cend(),
                                       [id](const LiveParticle& p) { return p.burst == id; });
        if (alive) continue;
        m_emitters.removeAt(i);
        m_bursts.removeAt(i);
    }
}

void CheerView::emitFrom(int layerIndex, int cellIndex, double dt) {
    const EmitterLayer& layer = m_emitters[layerIndex];
    const EmitterCell& cell = layer.cells[cellIndex];
    double& pending = m_bursts[layerIndex].pending[cellIndex];
    // Fractions of a birth carry over between frames. At 20 a second and 0.016 s a frame adds
    // 0.32; the fourth frame reaches 1.28, one particle is born and 0.28 remains. Rounding each
    // frame by itself would yield none.
    pending += cell.birthRate * layer.birthRate * dt;
    while (pending >= 1.0) {
        pending -= 1.0;
        LiveParticle p;
        const double half = layer.emitterWidth / 2.0;
        p.position = QPointF(layer.emitterPosition.x() + random(-half, half), layer.emitterPosition.y());
        const double speed = cell.velocity + random(-cell.velocityRange, cell.velocityRange);
        // Halved because this range is the full cone. The defaults, π and π/5, give angles from
        // 0.9π to 1.1π, 18 degrees either side of straight down.
        const double angle = cell.emissionLongitude + random(-cell.emissionRange / 2, cell.emissionRange / 2);
        // 0 points up, π down; y grows downwards.
        p.velocity = QPointF(speed * std::sin(angle), -speed * std::cos(angle));
        p.acceleration = QPointF(cell.xAcceleration, cell.yAcceleration);
        p.lifetime = std::max(0.0, cell.lifetime + random(-cell.lifetimeRange, cell.lifetimeRange));
        p.alpha = cell.color.alphaF();
        p.alphaSpeed = cell.alphaSpeed;
        p.spin = random(-cell.spinRange, cell.spinRange);
        p.scale = std::max(0.0, cell.scale + random(-cell.scaleRange, cell.scaleRange));
        const auto vary = [this](double value, double range) {
            // Clamped because the spread can leave the valid range: a red of 1 varied by 0.8 could
            // reach 1.8, and ends up between 0.2 and 1.
            return std::clamp(value + random(-range, range), 0.0, 1.0);
        };
        const QColor color = QColor::fromRgbF(vary(cell.color.redF(), cell.redRange),
                                              vary(cell.color.greenF(), cell.greenRange),
                                              vary(cell.color.blueF(), cell.blueRange));
        p.image = tintedFor(layerIndex, cellIndex, color);
        p.burst = m_bursts[layerIndex].id;
        // Particles clamped to no lifetime or no size are discarded, yet they have already used up
        // their share of pending, so the loop still ends.
        if (p.lifetime > 0 && p.scale > 0) m_particles << p;
    }
}

QImage CheerView::tintedFor(int layerIndex, int cellIndex, const QColor& color) {
    // Colours a step apart look alike; one picture serves each step.
    constexpr int kSteps = 32;
    const auto step = [](double channel) { return qBound(0, qRound(channel * (kSteps - 1)), kSteps - 1); };
    // Each channel is a step from 0 to 31 and takes five bits, with the cell above them, so
    // different combinations never collide. Cell 2 with steps 31, 0 and 16 gives 65536 + 31744 + 0
    // + 16 = 97296.
    const int key = (cellIndex << 15) | (step(color.redF()) << 10) | (step(color.greenF()) << 5) | step(color.blueF());
    Burst& burst = m_bursts[layerIndex];
    const auto found = burst.tinted.constFind(key);
    if (found != burst.tinted.constEnd()) return *found;
    // Tinted with the rounded colour, not the one asked for, so the picture does not depend on
    // which particle came first. A channel of 0.5 becomes step 16, or about 0.516.
    const QColor stepped = QColor::fromRgbF(step(color.redF()) / double(kSteps - 1), step(color.greenF()) / double(kSteps - 1),
                                            step(color.blueF()) / double(kSteps - 1));
    const QImage image = tinted(m_emitters[layerIndex].cells[cellIndex].contents, stepped);
    burst.tinted.insert(key, image);
    return image;
}

void CheerView::advance(double seconds) {
    if (seconds <= 0) return;
    m_time += seconds;
    const double bottom = height();
    // Those already in flight move first; the newborn start on the line.
    for (LiveParticle& p : m_particles) {
        p.age += seconds;
        // Velocity is updated before position, so the new speed already counts in this step.
        // Calling advance with different step lengths gives slightly different paths.
        p.velocity += p.acceleration * seconds;
        p.position += p.velocity * seconds;
        p.alpha += p.alphaSpeed * seconds;
    }
    const double right = width();
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(),
                                     [bottom, right](const LiveParticle& p) {
                                         if (p.age >= p.lifetime || p.alpha <= 0) return true;
                                         // Gone for good once it cannot come back into sight in the life left.
                                         const double reach = 20 * p.scale;
                                         // Whichever ends first, lifetime or fading. An alpha of
                                         // 0.4 falling by 0.1 a second leaves 4 seconds, even if 9
                                         // remain of the lifetime.
                                         const double life = p.alphaSpeed < 0
                                                                 ? std::min(p.lifetime - p.age, -p.alpha / p.alphaSpeed)
                                                                 : p.lifetime - p.age;
                                         // Being outside is not enough to go: sideways
                                         // acceleration may bring a particle back. The axes are
                                         // tested separately, so one that meets both ranges at
                                         // different moments is kept, which errs on the side of
                                         // keeping.
                                         return !cheerAxisMeets(p.position.x(), p.velocity.x(), p.acceleration.x(), life,
                                                                -reach, right + reach) ||
                                                !cheerAxisMeets(p.position.y(), p.velocity.y(), p.acceleration.y(), life,
                                                                -reach, bottom + reach);
                                     }),
                      m_particles.end());
    for (int l = 0; l < m_emitters.size(); ++l)
        if (m_emitters[l].birthRate > 0)
            for (int i = 0; i < m_emitters[l].cells.size(); ++i) emitFrom(l, i, seconds);
    // After emission, so a silent layer is judged by the particles that survived this step.
    dropSpentEmitters();
    update();
    updateTimer();
}

void CheerView::tick() {
    // restart returns the time since the last frame and begins the next measurement in one go.
    // Without a running clock one nominal frame is assumed.
    const double elapsed = m_clock.isValid() ? m_clock.restart() / 1000.0 : kFrameMs / 1000.0;
    if (!m_clock.isValid()) m_clock.start();
    advance(std::min(elapsed, kLongestStep));
}

void CheerView::updateTimer() {
    const bool emitting = std::any_of(m_emitters.cbegin(), m_emitters.cend(), [](const EmitterLayer& layer) {
        return layer.birthRate > 0 && !layer.cells.isEmpty();
    });
    if (emitting || !m_particles.isEmpty()) {
        // A running timer is left alone, since restarting the clock would lose the time since the
        // last frame. From idle the clock starts afresh, so the pause is not counted as motion.
        if (!m_timer.isActive()) {
            m_clock.start();
            m_timer.start();
        }
    } else if (m_timer.isActive()) {
        m_timer.stop();
        m_clock.invalidate();
        update();
    }
}

void CheerView::paintEvent(QPaintEvent*) {
    if (m_particles.isEmpty()) return;
    QPainter painter(this);
    // Overlapping particles add their light and grow brighter instead of covering each other.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    const QTransform base = painter.transform();
    const QRectF shown = QRectF(rect());
    for (const LiveParticle& p : m_particles) {
        const QSizeF size = p.image.deviceIndependentSize();
        const double reach = std::max(size.width(), size.height()) * p.scale;
        if (!shown.adjusted(-reach, -reach, reach, reach).contains(p.position)) continue;
        // setTransform replaces the previous transform, so each particle begins again from the
        // base and inherits no rotation from the one before.
        QTransform placed = base;
        // Qt applies these in reverse: the picture is scaled, then turned, then moved. As it is
        // drawn centred on the origin, it spins about its own middle.
        placed.translate(p.position.x(), p.position.y());
        placed.rotateRadians(p.spin * p.age);
        placed.scale(p.scale, p.scale);
        painter.setTransform(placed);
        painter.setOpacity(std::clamp(p.alpha, 0.0, 1.0));
        painter.drawImage(QPointF(-size.width() / 2, -size.height() / 2), p.image);
    }
}
