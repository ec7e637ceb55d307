#include "core/ui/CloseShortcut.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

#include <QAction>
#include <QKeySequence>

QAction* addCloseShortcut(ViewController* screen, const QString& text, const QString& objectName,
                          std::function<void()> close) {
    QWidget* host = screen->navigationController() ? static_cast<QWidget*>(screen->navigationController()) : screen;
    auto* action = new QAction(text, screen);
    action->setObjectName(objectName);
    action->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setAutoRepeat(false);
    QObject::connect(action, &QAction::triggered, screen, std::move(close));
    host->addAction(action);
    return action;
}
