/*
 * Animates a widget's position around its resting point and puts it back at the end; the running
 * animation is a named child of the widget, which is how a later call finds it and takes over its
 * resting point.
 */
#include "core/ui/ShakeAnimation.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QWidget>

namespace {
const char* const kAnimationName = "position";
const char* const kRestPosition = "penmoorShakeRest";
constexpr int kStepMs = 50;
constexpr int kOffset = 5;
}  // namespace

void shakeView(QWidget* view) {
    if (!view) return;
    // A shake still running is replaced, from the rest position it started at.
    QPoint rest = view->pos();
    // Looks at direct children only, so a shake running on a nested widget is not mistaken for
    // this one.
    if (auto* running = view->findChild<QSequentialAnimationGroup*>(QString::fromLatin1(kAnimationName),
                                                                     Qt::FindDirectChildrenOnly)) {
        // The current position may be off to one side mid-shake; using it as the rest would make
        // the widget drift with repeated calls.
        rest = running->property(kRestPosition).toPoint();
        running->stop();
        delete running;
    }

    auto* group = new QSequentialAnimationGroup(view);
    group->setObjectName(QString::fromLatin1(kAnimationName));
    group->setProperty(kRestPosition, rest);
    const QPoint left = rest - QPoint(kOffset, 0);
    const QPoint right = rest + QPoint(kOffset, 0);
    // From left to right and back, twice.
    const QPoint path[] = {left, right, left, right, left};
    // Five points give four steps of 50 ms. For a rest at x = 100 the path is 95, 105, 95, 105,
    // 95.
    for (int i = 0; i + 1 < 5; ++i) {
        auto* step = new QPropertyAnimation(view, "pos", group);
        step->setDuration(kStepMs);
        step->setStartValue(path[i]);
        step->setEndValue(path[i + 1]);
        step->setEasingCurve(QEasingCurve::InOutQuad);
        group->addAnimation(step);
    }
    QPointer<QWidget> guard(view);
    QObject::connect(group, &QAbstractAnimation::finished, view, [guard, group, rest] {
        // The path ends 5 px left of the rest, so this last move is needed. It also overrides any
        // move made elsewhere during the shake.
        if (guard) guard->move(rest);
        group->deleteLater();
    });
    group->start();
}
