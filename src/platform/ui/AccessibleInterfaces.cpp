/*
 * Clears the accessibility cache of a set of objects by walking the range of ids in use. The upper
 * end of that range comes from a probe without an object: it is registered, its id noted, and it
 * is removed at once. The ids below are matched against the wanted objects in one pass and deleted
 * in a second.
 */
#include "platform/ui/AccessibleInterfaces.h"

#include <QAccessible>
#include <QRect>
#include <QSet>

#include <climits>

namespace {

// Registered only to learn the next id the cache hands out.
class IdProbe : public QAccessibleInterface {
public:
    bool isValid() const override { return false; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::NoRole; }
    QAccessible::State state() const override { return {}; }
};

}  // namespace

void AccessibleInterfaces::forget(const QList<const QObject*>& objects) {
    if (objects.isEmpty()) return;
    const QSet<const QObject*> wanted(objects.cbegin(), objects.cend());
    // Ids rise from just above INT_MAX, so the next one bounds those in use.
    const QAccessible::Id end = QAccessible::registerAccessibleInterface(new IdProbe);
    QAccessible::deleteAccessibleInterface(end);
    QList<QAccessible::Id> found;
    // An object can have several ids, so the walk goes on after a match; an id that yields null is
    // passed over. With the probe at INT_MAX + 4, three ids are looked at.
    for (QAccessible::Id id = QAccessible::Id(INT_MAX) + 1; id < end; ++id)
        if (const QAccessibleInterface* iface = QAccessible::accessibleInterface(id);
            iface && wanted.contains(iface->object()))
            found.append(id);
    for (const QAccessible::Id id : std::as_const(found)) QAccessible::deleteAccessibleInterface(id);
}
