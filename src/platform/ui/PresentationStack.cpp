#include "platform/ui/PresentationStack.h"

#include "platform/ui/SealedScreens.h"

PresentationStack::PresentationStack(QWidget* parent) : QStackedWidget(parent) {
    // A screen coming on top, or going, may change which screens are sealed.
    connect(this, &QStackedWidget::currentChanged, this, [] { SealedScreens::apply(); });
    connect(this, &QStackedWidget::widgetRemoved, this, [] { SealedScreens::apply(); });
}

PresentationStack::~PresentationStack() {
    // Screens shown here undo their presentation on this stack when they go,
    // so they go while it is still whole.
    disconnect(this, nullptr, this, nullptr);
    while (count() > 0) delete widget(count() - 1);
}

PresentationStack* PresentationStack::enclosing(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PresentationStack*>(w)) return stack;
        if (w->isWindow()) break;
    }
    return nullptr;
}
