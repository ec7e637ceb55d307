#pragma once

#include <QStringList>
#include <QToolBar>

#include <functional>

class QMenu;

// The window toolbar "mainViewToolbar": the items named by identifiers, made
// by the factory, in the order given. Its context menu lists the allowed items
// as checkable entries; the user's choice lasts as long as the toolbar (a new
// toolbar starts from the default items). "flexibleSpace" is a stretch.
class MainToolbar : public QToolBar {
    Q_OBJECT
public:
    static const QString flexibleSpaceIdentifier;  // "flexibleSpace"

    // Makes the item of an identifier, none for one it does not know.
    using ItemFactory = std::function<QAction*(const QString& identifier, QObject* parent)>;

    MainToolbar(ItemFactory factory, QStringList allowed, QWidget* parent = nullptr);

    QStringList allowedItemIdentifiers() const { return m_allowed; }
    QStringList itemIdentifiers() const { return m_identifiers; }
    void setItemIdentifiers(const QStringList& identifiers);
    // The item shown for an identifier, none when it is not on the toolbar.
    QAction* item(const QString& identifier) const;
    // Shows the item or takes it away; a shown one keeps the allowed order.
    void setItemShown(const QString& identifier, bool shown);

    // The customisation menu (the context menu), made anew each time.
    QMenu* makeCustomizationMenu(QWidget* parent);

    // While locked only the items that still work are enabled.
    void setLocked(bool locked);
    // Items that stay enabled while locked.
    void setItemsUsableWhileLocked(const QStringList& identifiers) { m_usableWhileLocked = identifiers; }

private:
    void rebuildItems();

    ItemFactory m_factory;
    QStringList m_allowed;
    QStringList m_identifiers;
    QStringList m_usableWhileLocked;
    QList<QPair<QString, QAction*>> m_items;
    bool m_locked = false;
};
