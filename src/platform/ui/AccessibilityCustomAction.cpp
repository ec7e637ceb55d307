#include "platform/ui/AccessibilityCustomAction.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// Keeps a widget's custom actions as a child object, so they go with it.
class CustomActionHolder : public QObject {
public:
    explicit CustomActionHolder(QWidget* widget) : QObject(widget) {
        setObjectName(QStringLiteral("penmoorAccessibilityCustomActions"));
    }
    QList<AccessibilityCustomAction> actions;
    QAccessible::Role role = QAccessible::Client;
};

CustomActionHolder* holderOf(const QWidget* widget) {
    if (!widget) return nullptr;
    for (QObject* child : widget->children())
        if (auto* holder = dynamic_cast<CustomActionHolder*>(child)) return holder;
    return nullptr;
}

// The widget's accessible interface with the custom actions after its own.
class CustomActionAccessible : public QAccessibleWidget {
public:
    CustomActionAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const CustomActionHolder* holder = holderOf(widget()))
            for (const AccessibilityCustomAction& action : holder->actions) names.append(action.name());
        return names;
    }

    void doAction(const QString& actionName) override {
        if (const CustomActionHolder* holder = holderOf(widget())) {
            const QList<AccessibilityCustomAction> actions = holder->actions;
            for (const AccessibilityCustomAction& action : actions) {
                if (action.name() == actionName) {
                    action.perform();
                    return;
                }
            }
        }
        QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* customActionFactory(const QString& key, QObject* object) {
    Q_UNUSED(key);
    auto* widget = qobject_cast<QWidget*>(object);
    const CustomActionHolder* holder = holderOf(widget);
    return holder ? new CustomActionAccessible(widget, holder->role) : nullptr;
}

void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(customActionFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

void AccessibilityCustomAction::setActions(QWidget* widget, const QList<AccessibilityCustomAction>& actions) {
    if (!widget) return;
    installFactoryOnce();
    CustomActionHolder* holder = holderOf(widget);
    if (!holder) {
        // An interface made before the actions were known is replaced by one that has them.
        QAccessible::Role role = QAccessible::Client;
        if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget)) {
            role = existing->role();
            if (!dynamic_cast<CustomActionAccessible*>(existing))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
        }
        holder = new CustomActionHolder(widget);
        holder->role = role;
    }
    holder->actions = actions;
}

QList<AccessibilityCustomAction> AccessibilityCustomAction::actions(const QWidget* widget) {
    const CustomActionHolder* holder = holderOf(widget);
    return holder ? holder->actions : QList<AccessibilityCustomAction>();
}
