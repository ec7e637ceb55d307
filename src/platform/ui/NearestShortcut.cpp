/*
 * Filters the application's events for shortcuts Qt reports as ambiguous and triggers the matching
 * action found first on the way up from the focus widget.
 */
#include "platform/ui/NearestShortcut.h"

#include <QAction>
#include <QApplication>
#include <QShortcutEvent>
#include <QWidget>

void NearestShortcut::install() {
    static NearestShortcut* installed = nullptr;
    // Without an application nothing is recorded, so a later call can still install the filter.
    if (installed || !qApp) return;
    installed = new NearestShortcut(qApp);
    qApp->installEventFilter(installed);
}

QAction* NearestShortcut::nearestTo(const QKeySequence& key) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = QApplication::activeWindow();
    // The walk ends at the first window, so actions of a window behind a dialog are not reached.
    for (QWidget* widget = focus; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        for (QAction* action : widget->actions()) {
            if (!action->isEnabled() || !action->isVisible() || !action->shortcuts().contains(key)) continue;
            // Such an action counts only on the focus widget itself.
            if (action->shortcutContext() == Qt::WidgetShortcut && widget != focus) continue;
            return action;
        }
    }
    return nullptr;
}

bool NearestShortcut::eventFilter(QObject* receiver, QEvent* event) {
    if (event->type() != QEvent::Shortcut) return QObject::eventFilter(receiver, event);
    const auto* shortcut = static_cast<QShortcutEvent*>(event);
    if (!shortcut->isAmbiguous()) return false;
    QAction* nearest = nearestTo(shortcut->key());
    if (!nearest) return false;
    nearest->trigger();
    return true;
}
