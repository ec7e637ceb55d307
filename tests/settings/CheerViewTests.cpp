// The confetti overlay: what a burst is made of, how particles move and die,
// and that clicks pass through it.

#include "platform/UiTestHelpers.h"
#include "platform/ui/Accessibility.h"
#include "settings/ui/CheerView.h"
#include "settings/ui/ImageGenerator.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <random>

namespace {

// Sets up a 400 by 300 window with a button and the overlay above it. Tests mostly drive the
// overlay with advance(), which moves the simulation on by the given seconds without waiting for
// the frame timer.
class CheerViewBursts : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        auto* layout = new QVBoxLayout(host.get());
        button = new QPushButton(QStringLiteral("Under the confetti"), host.get());
        layout->addWidget(button);
        // Made after the button, so it is the later sibling and lies on top of it. It is not added
        // to the layout and has to follow the size of its parent by itself.
        confetti = new CheerView(host.get());
        // The engine has a fixed seed, so a burst draws the same numbers from run to run.
        confetti->setRandomSource([this] { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); });
        host->show();
        pumpEvents();
    }
    void TearDown() override {
        // The override is static and would outlast the test, so it is lifted here even when a
        // failed ASSERT left the body early.
        Accessibility::setReduceMotionOverride(std::nullopt);
        host.reset();
    }
    // Quick bursts so the tests see births and deaths in a few steps.
    void shortLived() {
        // The customize step is applied by start(), so this has to be called before it. With no
        // range, every particle lives the same 0.3 seconds.
        confetti->config.customize = [](QList<EmitterCell>& cells) {
            for (EmitterCell& cell : cells) {
                cell.birthRate = 50;
                cell.lifetime = 0.3;
                cell.lifetimeRange = 0;
            }
        };
    }

    std::mt19937 engine{7};
    std::unique_ptr<QWidget> host;
    // Both raw pointers belong to host, which deletes them as its children in TearDown.
    QPushButton* button = nullptr;
    CheerView* confetti = nullptr;
};

TEST_F(CheerViewBursts, CoversItsParentAndLetsClicksThrough) {
    EXPECT_EQ(confetti->geometry(), host->rect());
    host->resize(500, 360);
    pumpEvents();
    // The resize has to reach the overlay as well: its geometry goes from 400 by 300 to 500 by
    // 360.
    EXPECT_EQ(confetti->geometry(), host->rect());
    EXPECT_EQ(confetti->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(confetti);
    ASSERT_NE(spoken, nullptr);
    EXPECT_TRUE(spoken->state().invisible);

    confetti->start();
    // Particles have to be in the air first, so that the click is tried during a burst and not on
    // an empty overlay.
    confetti->advance(0.2);
    ASSERT_FALSE(confetti->particles().isEmpty());
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    // Through the window, as the mouse would: the overlay is on top.
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    EXPECT_EQ(clicks, 1);

    // Moved to another parent, it still lets clicks through.
    QWidget other;
    // Cleared by hand first, so the check sees the move set the attribute and not a value left
    // from construction.
    confetti->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    confetti->setParent(&other);
    EXPECT_TRUE(confetti->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The overlay must go back before other leaves its scope, or other would delete it as its
    // child and host would no longer own it.
    confetti->setParent(host.get());
}

TEST_F(CheerViewBursts, EachStartMakesOneCellPerColourAndShape) {
    EXPECT_EQ(confetti->pickImages().size(), 4);
    for (const QImage& image : confetti->pickImages()) EXPECT_EQ(image.deviceIndependentSize(), QSizeF(20, 20));
    confetti->start();
    ASSERT_NE(confetti->emitter(), nullptr);
    const EmitterLayer& layer = *confetti->emitter();
    // 28 cells over 4 pictures make 7 colours. The cells are grouped by colour, so 0 to 3 are red
    // and index 4 is the first green one.
    ASSERT_EQ(layer.cells.size(), 28);
    EXPECT_EQ(layer.cells.first().color, QColor::fromRgbF(1, 0, 0));
    EXPECT_EQ(layer.cells[4].color, QColor::fromRgbF(0, 1, 0));
    // The burst starts at the middle of the top edge: half of the width of 400 is 200.
    EXPECT_EQ(layer.emitterPosition, QPointF(200, 0));
    EXPECT_EQ(layer.emitterWidth, 400);
    // The f matters: 0.8f widened to double is about 0.00000001 away from 0.8, more than
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(layer.cells.first().redRange, 0.8f);

    // The customize step has the last word on that start only.
    confetti->config.customize = [](QList<EmitterCell>& cells) {
        for (EmitterCell& cell : cells) cell.birthRate = 5;
    };
    confetti->config.colorRange = 0;
    confetti->start();
    // The emitter is asked for again, since layer was taken from the first burst.
    EXPECT_EQ(confetti->emitter()->cells.first().birthRate, 5);
    EXPECT_EQ(confetti->emitter()->cells.first().redRange, 0);
}

TEST_F(CheerViewBursts, ANewStartSilencesTheLastWhileItsConfettiFallsOn) {
    // Stopping before anything started does nothing.
    confetti->stop();
    EXPECT_EQ(confetti->emitter(), nullptr);
    EXPECT_FALSE(confetti->isAnimating());

    confetti->start();
    confetti->advance(0.5);
    // A copy of the list, so the later steps do not change the positions kept in it.
    const QList<CheerView::LiveParticle> before = confetti->particles();
    ASSERT_FALSE(before.isEmpty());
    confetti->start();
    // The silenced burst stays in the list with a birth rate of 0, so there are two emitters but
    // only one that still emits.
    int emitting = 0;
    for (const EmitterLayer& layer : confetti->emitters()) emitting += layer.birthRate > 0 ? 1 : 0;
    EXPECT_EQ(emitting, 1);
    EXPECT_EQ(confetti->emitters().size(), 2);
    const QPointF firstWas = before.first().position;
    confetti->advance(0.1);
    EXPECT_NE(confetti->particles().first().position, firstWas) << "the first burst stopped moving";
}

TEST_F(CheerViewBursts, NewConfettiFallsDownFromTheTopEdge) {
    confetti->config.customize = [](QList<EmitterCell>& cells) {
        for (EmitterCell& cell : cells) {
            cell.emissionRange = M_PI;  // as the tip jar has it: anywhere in the lower half
            cell.birthRate = 20;
        }
    };
    confetti->start();
    // The step is short, so the particles are still close to where they were born.
    confetti->advance(0.05);
    ASSERT_FALSE(confetti->particles().isEmpty());
    for (const CheerView::LiveParticle& p : confetti->particles()) {
        // Widget coordinates grow downwards, so a negative y velocity would mean rising.
        EXPECT_GE(p.velocity.y(), 0) << "a particle flew upwards";
        EXPECT_GE(p.position.x(), 0);
        EXPECT_LE(p.position.x(), 400);
    }
}

TEST_F(CheerViewBursts, NothingToDrawOrReducedMotionMakesNoBurst) {
    struct Case {
        const char* name;
        std::function<void(CheerView&)> setUp;
    };
    const Case cases[] = {
        {"no colours", [](CheerView& view) { view.config.colors.clear(); }},
        {"no pictures", [](CheerView& view) { view.config.particle = Particle::image({}); }},
        {"reduced motion", [](CheerView&) { Accessibility::setReduceMotionOverride(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case, so colours or pictures taken away in one do not decide the
        // next.
        CheerView view(host.get());
        c.setUp(view);
        view.start();
        view.advance(0.5);
        EXPECT_TRUE(view.particles().isEmpty());
        EXPECT_EQ(view.emitter(), nullptr);
        EXPECT_FALSE(view.isAnimating());
        Accessibility::setReduceMotionOverride(std::nullopt);
    }
}

TEST_F(CheerViewBursts, TheFrameTimerStopsAfterTheLastParticle) {
    shortLived();
    confetti->start();
    EXPECT_TRUE(confetti->isAnimating());
    // This test runs on the real timer. It waits for a first particle so that stop() leaves
    // something in the air; otherwise the timer could end without having outlived a burst.
    ASSERT_TRUE(waitUntil([&] { return !confetti->particles().isEmpty(); }, 10000));
    confetti->stop();
    ASSERT_TRUE(waitUntil([&] { return !confetti->isAnimating(); }, 20000)) << "the timer ran on";
    EXPECT_TRUE(confetti->particles().isEmpty());
    // The silent burst with nothing left in the air is gone.
    EXPECT_TRUE(confetti->emitters().isEmpty());
}

TEST(ConfettiImageGenerator, ShapesAreWhiteWhereThePathLies) {
    ImageGenerator generator(QSizeF(20, 20), 2.0);
    struct Case {
        // Both points are in the 20 by 20 units of the generator, not in pixels.
        Particle::ConfettiShape shape;
        QPointF inside;
        QPointF outside;
    };
    const Case cases[] = {
        {Particle::ConfettiShape::rectangle, {10, 5}, {10, 15}},
        {Particle::ConfettiShape::circle, {10, 10}, {1, 1}},
        {Particle::ConfettiShape::triangle, {10, 18}, {2, 2}},
        {Particle::ConfettiShape::curvedQuadrilateral, {3, 1}, {2, 18}},
    };
    for (const Case& c : cases) {
        std::optional<QImage> image = generator.generate(c.shape);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(40, 40));
        EXPECT_EQ(image->devicePixelRatio(), 2.0);
        // The scale of 2 turns units into pixels: the rectangle's inside point 10, 5 is read at
        // pixel 20, 10. Inside must be opaque white, outside fully transparent.
        EXPECT_EQ(image->pixelColor((c.inside * 2).toPoint()), QColor(Qt::white)) << int(c.shape);
        EXPECT_EQ(image->pixelColor((c.outside * 2).toPoint()).alpha(), 0) << int(c.shape);
    }
}

}  // namespace
