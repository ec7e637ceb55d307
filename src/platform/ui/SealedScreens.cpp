#include "platform/ui/SealedScreens.h"

#include "platform/ui/AccessibleInterfaces.h"
#include "platform/ui/PresentationStack.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace {

// Set on a screen while sealed; the second remembers that the seal (not its
// own code) disabled it, so lifting the seal leaves a screen's own state.
constexpr const char* kSealedProperty = "penmoorSealed";
constexpr const char* kDisabledBySealProperty = "penmoorDisabledBySeal";

SealedScreens::Rule& rule() {
    static SealedScreens::Rule r;
    return r;
}

// What assistive technology gets for anything inside a sealed screen.
class SealedAccessible : public QAccessibleObject {
public:
    explicit SealedAccessible(QWidget* widget) : QAccessibleObject(widget) {}

    QAccessibleInterface* parent() const override {
        auto* widget = static_cast<QWidget*>(object());
        return widget && widget->parentWidget() ? QAccessible::queryAccessibleInterface(widget->parentWidget())
                                                : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Client; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        s.offscreen = true;
        s.disabled = true;
        return s;
    }
};

QAccessibleInterface* sealedFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return SealedScreens::isSealed(widget) ? new SealedAccessible(widget) : nullptr;
}

// Asked first: the other factories are installed as their widgets are first
// made, and the last one installed is asked first.
void putFactoryFirst() {
    QAccessible::removeFactory(sealedFactory);
    QAccessible::installFactory(sealedFactory);
}

// Interfaces made for the screen's widgets before the change: gone, every
// one the cache keeps for them, so the next question gets one made under the
// seal's new state, and references a client kept stop answering. Later, not
// while an interface may be running the very action that changed the state;
// the screens changed together go at once.
void dropInterfaces(QWidget* screen) {
    static QList<QPointer<QWidget>> pending;
    const bool queued = !pending.isEmpty();
    pending.append(screen);
    if (queued) return;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            const QList<QPointer<QWidget>> screens = std::exchange(pending, {});
            QList<const QObject*> widgets;
            for (const QPointer<QWidget>& screen : screens) {
                if (!screen || widgets.contains(screen.data())) continue;
                widgets.append(screen.data());
                for (const QWidget* widget : screen->findChildren<QWidget*>()) widgets.append(widget);
            }
            AccessibleInterfaces::forget(widgets);
            for (const QPointer<QWidget>& screen : screens) {
                if (!screen) continue;
                QAccessibleEvent changed(screen.data(), QAccessible::StateChanged);
                QAccessible::updateAccessibility(&changed);
            }
        },
        Qt::QueuedConnection);
}

void seal(QWidget* screen, bool sealed) {
    if (screen->property(kSealedProperty).toBool() == sealed) return;
    screen->setProperty(kSealedProperty, sealed);
    if (sealed) {
        const bool disabledAlready = screen->testAttribute(Qt::WA_ForceDisabled);
        screen->setProperty(kDisabledBySealProperty, !disabledAlready);
        if (!disabledAlready) screen->setEnabled(false);
    } else if (screen->property(kDisabledBySealProperty).toBool()) {
        screen->setProperty(kDisabledBySealProperty, false);
        screen->setEnabled(true);
    }
    dropInterfaces(screen);
}

}  // namespace

namespace {

void sealBy(const SealedScreens::Rule& by) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<PresentationStack*> stacks = top->findChildren<PresentationStack*>();
        if (auto* self = qobject_cast<PresentationStack*>(top)) stacks.prepend(self);
        for (PresentationStack* stack : std::as_const(stacks))
            for (int i = 0; i < stack->count(); ++i)
                if (QWidget* screen = stack->widget(i)) seal(screen, by && by(screen));
    }
}

}  // namespace

void SealedScreens::setRule(Rule r) {
    rule() = std::move(r);
    if (rule()) putFactoryFirst();
    sealBy(rule());
}

void SealedScreens::apply() {
    // Windows taken apart at the end are no one's to seal.
    if (!rule() || QCoreApplication::closingDown()) return;
    putFactoryFirst();
    sealBy(rule());
}

void SealedScreens::sealWindow(QWidget* window, bool sealed) {
    if (!window) return;
    if (sealed) putFactoryFirst();
    seal(window, sealed);
}

bool SealedScreens::isSealed(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property(kSealedProperty).toBool()) return true;
        if (w->isWindow()) break;
    }
    return false;
}
