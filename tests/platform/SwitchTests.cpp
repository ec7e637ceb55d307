/*
 * Sends hand-made mouse events straight to a Switch and checks its state, its clicked signal and
 * when it paints. The gesture table plays press, move and release back to back without returning
 * to the event loop, so any paint counted in between was forced by the switch itself. A separate
 * test deletes the switch from its own clicked signal.
 */
#include "platform/UiTestHelpers.h"
#include "platform/ui/Switch.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the paints a widget receives.
class SwitchPaintCounter : public QObject {
public:
    explicit SwitchPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returns false so that the paint still reaches the widget; the filter counts and blocks
    // nothing.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Delivers the event synchronously, so the switch's handlers and slots connected directly to its
// signals have run by the time this returns.
void sendSwitchMouse(QWidget* target, QEvent::Type type, const QPoint& at) {
    // The held buttons describe the state after the event, so a release reports none while a press
    // or a move reports the left one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// A list of mouse steps and whether they should flip a switch that starts unchecked.
struct SwitchGesture {
    const char* name;
    std::vector<std::pair<QEvent::Type, bool>> steps;  // event, inside the switch
    bool toggles;
};

// Lets GoogleTest name the gesture in its messages.
void PrintTo(const SwitchGesture& gesture, std::ostream* out) { *out << gesture.name; }

class SwitchGestureTest : public ::testing::TestWithParam<SwitchGesture> {};

// The press, the moves and the release reach the switch one after the other,
// as from a real mouse; none of them paints at once, and the next frame shows
// the switch as the gesture left it.
TEST_P(SwitchGestureTest, ShowsTheGestureWithTheNextFrameAndTogglesOnlyOnARelease) {
    const SwitchGesture& gesture = GetParam();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* knob = new Switch(&window);
    layout->addWidget(knob);
    window.resize(120, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pumpEvents(4);
    knob->setChecked(false);
    // Lets the paints of showing and unchecking finish before the counter is installed; a late one
    // would be counted as the gesture's.
    pumpEvents(4);

    SwitchPaintCounter counter(knob);
    QSignalSpy clicked(knob, &QAbstractButton::clicked);
    const QPoint inside = knob->rect().center();
    // Lies 30 pixels past the width at mid height, so it is off the switch whatever size the
    // layout gave it.
    const QPoint outside(knob->width() + 30, knob->height() / 2);
    for (const auto& [type, within] : gesture.steps) {
        sendSwitchMouse(knob, type, within ? inside : outside);
        EXPECT_EQ(counter.paints, 0) << "painted at once";
    }
    EXPECT_EQ(knob->isChecked(), gesture.toggles);
    ASSERT_EQ(clicked.count(), gesture.toggles ? 1 : 0);
    if (gesture.toggles) {
        // The signal carries the new checked state, which is true because the switch began
        // unchecked.
        EXPECT_TRUE(clicked.first().first().toBool());
    }
    EXPECT_FALSE(knob->isDown());
    // Painting must not stay turned off once the gesture is over, or later changes would never
    // show.
    EXPECT_TRUE(knob->updatesEnabled());
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; })) << "the next frame shows the switch";
}

// DraggedOffAndBack differs from DraggedOff only in returning before the release, which shows that
// the place of the release decides and not the path to it.
INSTANTIATE_TEST_SUITE_P(
    Gestures, SwitchGestureTest,
    ::testing::Values(
        SwitchGesture{"Click", {{QEvent::MouseButtonPress, true}, {QEvent::MouseButtonRelease, true}}, true},
        SwitchGesture{"DraggedOff",
                      {{QEvent::MouseButtonPress, true},
                       {QEvent::MouseMove, false},
                       {QEvent::MouseButtonRelease, false}},
                      false},
        SwitchGesture{"DraggedOffAndBack",
                      {{QEvent::MouseButtonPress, true},
                       {QEvent::MouseMove, false},
                       {QEvent::MouseMove, true},
                       {QEvent::MouseButtonRelease, true}},
                      true}),
    [](const ::testing::TestParamInfo<SwitchGesture>& info) { return std::string(info.param.name); });

// A row reloaded by the switch's own click replaces the switch.
TEST(SwitchDeletionTest, AClickThatDeletesTheSwitchEndsCleanly) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // Becomes null when the switch is deleted, so the test can check for that without touching
    // freed memory.
    QPointer<Switch> knob = new Switch(&window);
    layout->addWidget(knob);
    window.resize(120, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pumpEvents(4);
    // Runs inside the delivery of the release, so the switch is gone while its own mouse handler
    // is still on the call stack and that handler must not use its members afterwards.
    QObject::connect(knob, &QAbstractButton::clicked, knob, [&knob] { delete knob.data(); });
    const QPoint inside = knob->rect().center();
    sendSwitchMouse(knob, QEvent::MouseButtonPress, inside);
    sendSwitchMouse(knob, QEvent::MouseButtonRelease, inside);
    EXPECT_TRUE(knob.isNull());
    // Gives anything still queued for the deleted switch the chance to run within the test.
    pumpEvents(4);
}

}  // namespace
