/*
 * Lets a widget offer extra accessible actions, a press action, a computed name and a hidden state
 * without subclassing it. The setters store these in a holder object parented to the widget, and a
 * factory installed on first use builds an accessible interface for widgets that have one. That
 * interface looks the holder up at each call, so most changes show at once. The role is the
 * exception: it is fixed when the interface is built, so a changed role means the old interface
 * has to be dropped.
 */
#include "platform/ui/AccessibilityCustomAction.h"

#include "platform/ui/AccessibleInterfaces.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <optional>

namespace {

// Keeps a widget's custom actions as a child object, so they go with it.
class CustomActionHolder : public QObject {
public:
    explicit CustomActionHolder(QWidget* widget) : QObject(widget) {
        setObjectName(QStringLiteral("penmoorAccessibilityCustomActions"));
    }
    QList<AccessibilityCustomAction> actions;
    QAccessible::Role role = QAccessible::Client;
    std::function<void()> press;
    std::function<QString()> name;
    bool hidden = false;
};

// Looks only at direct children. The class has no Q_OBJECT macro, so dynamic_cast tells it apart,
// not qobject_cast. Null when the widget is null or has no holder.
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

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (const CustomActionHolder* holder = holderOf(widget()); holder && holder->hidden) state.invisible = true;
        return state;
    }

    // The provider runs at each request for the name, so the text can follow the widget's state;
    // other kinds of text come from the base class.
    QString text(QAccessible::Text t) const override {
        if (const CustomActionHolder* holder = holderOf(widget()); holder && holder->name && t == QAccessible::Name)
            return holder->name();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (const CustomActionHolder* holder = holderOf(widget())) {
            // The press action goes first, and is added only if the base class does not list it
            // already, so it appears once.
            if (holder->press && !names.contains(pressAction())) names.prepend(pressAction());
            for (const AccessibilityCustomAction& action : holder->actions) names.append(action.name());
        }
        return names;
    }

    void doAction(const QString& actionName) override {
        if (const CustomActionHolder* holder = holderOf(widget())) {
            if (actionName == pressAction() && holder->press) {
                // Copied before the call, because the callback may replace the press action or
                // destroy the widget along with its holder. The same goes for the list below, and
                // nothing of this object is touched after either call.
                const std::function<void()> press = holder->press;
                press();
                return;
            }
            const QList<AccessibilityCustomAction> actions = holder->actions;
            for (const AccessibilityCustomAction& action : actions) {
                // The first match wins: of two actions with the same name, only the earlier one
                // can be performed.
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
    // Null for a widget without a holder lets Qt go on to its other factories, so ordinary widgets
    // keep their usual interface.
    return holder ? new CustomActionAccessible(widget, holder->role) : nullptr;
}

void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(customActionFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The widget's holder; interfaces made before it, or with another role, are
// replaced by one that reads the holder. Given a role, a new holder comes
// first, so a widget not asked about yet gets its interface right away.
CustomActionHolder* holderFor(QWidget* widget, std::optional<QAccessible::Role> role) {
    installFactoryOnce();
    CustomActionHolder* holder = holderOf(widget);
    if (!holder && role) {
        holder = new CustomActionHolder(widget);
        holder->role = *role;
    }
    // Without a given role this must come before the holder is made: the query then yields the
    // widget's ordinary interface, whose role is carried over. A button thus stays a button when
    // it is only given custom actions.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(widget);
    if (!holder) {
        holder = new CustomActionHolder(widget);
        holder->role = existing ? existing->role() : QAccessible::Client;
    }
    if (role) holder->role = *role;
    // For example, a holder made with role Client and later given Button still has an interface
    // reporting Client, so that one is dropped.
    if (existing && (!dynamic_cast<CustomActionAccessible*>(existing) || existing->role() != holder->role))
        AccessibleInterfaces::forget({widget});
    return holder;
}

}  // namespace

// Replaces the whole list; an empty one removes the custom actions but leaves the holder in place.
void AccessibilityCustomAction::setActions(QWidget* widget, const QList<AccessibilityCustomAction>& actions) {
    if (!widget) return;
    holderFor(widget, std::nullopt)->actions = actions;
}

void AccessibilityCustomAction::setPressAction(QWidget* widget, QAccessible::Role role, std::function<void()> press) {
    if (!widget) return;
    holderFor(widget, role)->press = std::move(press);
}

void AccessibilityCustomAction::setNameProvider(QWidget* widget, std::function<QString()> name) {
    if (!widget) return;
    holderFor(widget, std::nullopt)->name = std::move(name);
}

void AccessibilityCustomAction::setHidden(QWidget* widget, bool hidden) {
    // Showing a widget that has no holder changes nothing, so none is created for it.
    if (!widget || (!hidden && !holderOf(widget))) return;
    CustomActionHolder* holder = holderFor(widget, std::nullopt);
    if (holder->hidden == hidden) return;
    holder->hidden = hidden;
    // The event names which state bits changed, not their new values, so invisible is set for
    // hiding and showing alike. The holder is updated first, so a reader that asks in response
    // gets the new state.
    QAccessible::State changed;
    changed.invisible = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

QList<AccessibilityCustomAction> AccessibilityCustomAction::actions(const QWidget* widget) {
    const CustomActionHolder* holder = holderOf(widget);
    return holder ? holder->actions : QList<AccessibilityCustomAction>();
}
