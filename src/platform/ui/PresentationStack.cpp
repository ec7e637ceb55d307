#include "platform/ui/PresentationStack.h"

#include "platform/ui/SealedScreens.h"

#include <QCoreApplication>

namespace {

// Stacks being taken apart: their window's widgets are half gone, so no walk
// over the windows may run until they are.
int stacksTearingDown = 0;

void applySeals() {
    if (stacksTearingDown == 0) SealedScreens::apply();
}

}  // namespace

PresentationStack::PresentationStack(QWidget* parent) : QStackedWidget(parent) {
    // A screen coming on top, or going, may change which screens are sealed.
    connect(this, &QStackedWidget::currentChanged, this, applySeals);
    connect(this, &QStackedWidget::widgetRemoved, this, applySeals);
}

PresentationStack::~PresentationStack() {
    // Screens shown here undo their presentation on this stack when they go,
    // so they go while it is still whole.
    disconnect(this, nullptr, this, nullptr);
    ++stacksTearingDown;
    while (count() > 0) delete widget(count() - 1);
    --stacksTearingDown;
    // The screens that stay are sealed anew once the teardown is over.
    if (stacksTearingDown == 0 && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { SealedScreens::apply(); }, Qt::QueuedConnection);
}

PresentationStack* PresentationStack::enclosing(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PresentationStack*>(w)) return stack;
        if (w->isWindow()) break;
    }
    return nullptr;
}
