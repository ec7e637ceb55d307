/*
 * Presents an item view to assistive technology as a flat list whose rows can be pressed.
 * setPressAction() stores the handler in a child object of the view, and the presence of that
 * child makes itemListFactory() supply an ItemListAccessible for the view. The list creates an
 * ItemRowAccessible for a row when it is asked for, registers it with QAccessible and keeps its id
 * in m_rows. A press on a row looks the handler up again through the view, so a replaced handler
 * takes effect at once.
 */
#include "platform/ui/ItemViewAccessibility.h"

#include "platform/ui/AccessibleInterfaces.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

namespace {

// Keeps a view's press handler as a child object, so it goes with the view.
class RowPressHolder : public QObject {
public:
    explicit RowPressHolder(QObject* view) : QObject(view) {
        setObjectName(QStringLiteral("penmoorItemViewPressAction"));
    }
    std::function<void(const QModelIndex&)> press;
};

// Looks through the direct children with dynamic_cast, because the holder has no Q_OBJECT and so
// no meta-object type of its own to search by. Null means that no handler was ever set.
RowPressHolder* rowPressHolderOf(const QObject* view) {
    if (!view) return nullptr;
    for (QObject* child : view->children())
        if (auto* holder = dynamic_cast<RowPressHolder*>(child)) return holder;
    return nullptr;
}

// One row as a list item. The persistent index follows its item when rows are inserted or moved,
// and the guarded view pointer becomes null when the view is destroyed.
class ItemRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemRowAccessible(QAbstractItemView* view, const QModelIndex& index) : m_view(view), m_index(index) {}

    QModelIndex index() const { return m_index; }

    // Fails once the view is gone, the item is removed or the view has been given another model;
    // the other methods check this before they use the index.
    bool isValid() const override { return m_view && m_index.isValid() && m_index.model() == m_view->model(); }
    // A row has no QObject behind it, which is why the list registers its interface by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (t == QAccessible::Description) return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect shown = m_view->visualRect(m_index);
        // visualRect() is in viewport coordinates, so the viewport does the mapping; the view's
        // own origin can differ by its frame.
        return {m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        // A hidden view makes the row invisible; a row merely scrolled out of the viewport is
        // offscreen.
        if (!m_view->isVisible()) state.invisible = true;
        else if (!m_view->visualRect(m_index).intersects(m_view->viewport()->rect())) state.offscreen = true;
        if (m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index)) state.selected = true;
        if (m_view->hasFocus() && m_view->currentIndex() == m_index) state.focused = true;
        if (!m_view->isEnabled()) state.disabled = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base class, so its address differs
        // from that of the object, and the caller gets it as a bare void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& actionName) override {
        if (!isValid()) return;
        if (actionName == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            // NoUpdate moves the current item without changing what is selected.
            if (m_view->selectionModel())
                m_view->selectionModel()->setCurrentIndex(m_index, QItemSelectionModel::NoUpdate);
            return;
        }
        if (actionName != pressAction()) return;
        if (const RowPressHolder* holder = rowPressHolderOf(m_view)) {
            // Called through a copy, because the handler may destroy the view, and the holder with
            // it, or set another handler while it is running.
            const std::function<void(const QModelIndex&)> press = holder->press;
            if (press) press(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
};

class ItemListAccessible : public QAccessibleWidget {
public:
    explicit ItemListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // The row interfaces are registered with QAccessible under their own ids and would stay there
    // after the list, so they are removed here.
    ~ItemListAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_rows)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QAbstractItemModel* model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    // Gives the interface for a row, reusing the registered one where it still fits. Null for a
    // missing model or a row out of range.
    QAccessibleInterface* child(int row) const override {
        QAbstractItemModel* model = view()->model();
        if (!model || row < 0 || row >= childCount()) return nullptr;
        const QModelIndex index = model->index(row, 0, view()->rootIndex());
        // One interface per row, made again once the row stands for another item.
        if (const auto known = m_rows.constFind(row); known != m_rows.cend()) {
            auto* existing = static_cast<ItemRowAccessible*>(QAccessible::accessibleInterface(*known));
            // If an item is inserted at row 2, the interface cached for row 2 has followed its
            // item to row 3. The indexes then differ, and a new interface is made for the new
            // item.
            if (existing && existing->isValid() && existing->index() == index) return existing;
            QAccessible::deleteAccessibleInterface(*known);
            m_rows.remove(row);
        }
        auto* made = new ItemRowAccessible(view(), index);
        m_rows.insert(row, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    // Searches the interfaces that child() has registered, so a row nobody has asked for yet
    // cannot be found.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, while indexAt() expects viewport ones. Empty
        // space gives an invalid index, hence null.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Returning null for views without a handler leaves them to the other factories and to Qt's own
// interfaces.
QAccessibleInterface* itemListFactory(const QString&, QObject* object) {
    auto* view = qobject_cast<QAbstractItemView*>(object);
    return view && rowPressHolderOf(view) ? new ItemListAccessible(view) : nullptr;
}

}  // namespace

void ItemViewAccessibility::setPressAction(QAbstractItemView* view, std::function<void(const QModelIndex&)> press) {
    if (!view) return;
    // The static's initialiser runs once, so the factory is installed a single time however many
    // views are set up.
    static const bool installed = [] {
        QAccessible::installFactory(itemListFactory);
        return true;
    }();
    Q_UNUSED(installed);
    RowPressHolder* holder = rowPressHolderOf(view);
    if (!holder) {
        // The holder must be in place before the query below, since the factory turns down a view
        // without one. A later call finds the holder and just replaces its handler.
        holder = new RowPressHolder(view);
        // An interface made before the handler was known is replaced by one that has it.
        if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(view);
            existing && !dynamic_cast<ItemListAccessible*>(existing))
            AccessibleInterfaces::forget({view});
    }
    // An empty handler is accepted: the view keeps its list interface, and a press then does
    // nothing.
    holder->press = std::move(press);
}
