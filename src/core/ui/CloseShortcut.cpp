#include "core/ui/CloseShortcut.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QAction>
#include <QKeySequence>

namespace {

// The top screen's own Close on Escape, when it has one that may run now.
QAction* topScreensOwnClose(const ViewController* screen, const QAction* stackClose) {
    const NavigationController* stack = screen->navigationController();
    const ViewController* top = stack ? stack->topViewController() : nullptr;
    if (!top || top == screen) return nullptr;
    for (QAction* own : top->actions())
        if (own != stackClose && own->isEnabled() && own->shortcuts().contains(QKeySequence(Qt::Key_Escape))) return own;
    return nullptr;
}

}  // namespace

QAction* addCloseShortcut(ViewController* screen, const QString& text, const QString& objectName,
                          std::function<void()> close) {
    QWidget* host = screen->navigationController() ? static_cast<QWidget*>(screen->navigationController()) : screen;
    auto* action = new QAction(text, screen);
    action->setObjectName(objectName);
    action->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setAutoRepeat(false);
    QObject::connect(action, &QAction::triggered, screen, [screen, action, close = std::move(close)] {
        // A screen pushed on top with a Close of its own closes first, wherever
        // the keyboard is in the stack.
        if (QAction* own = topScreensOwnClose(screen, action)) {
            own->trigger();
            return;
        }
        close();
    });
    host->addAction(action);
    return action;
}
