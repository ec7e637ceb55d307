/*
 * Treats the list of identifiers as the real state and the actions as something derived from it. A
 * change of the list, from a caller or from a tick in the context menu, discards the actions,
 * makes new ones through the factory and applies the lock again. A pointer obtained for an item is
 * therefore good only until the next rebuild.
 */
#include "shell/ui/MainToolbar.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

const QString MainToolbar::flexibleSpaceIdentifier = QStringLiteral("flexibleSpace");

MainToolbar::MainToolbar(ItemFactory factory, QStringList allowed, QWidget* parent)
    : QToolBar(parent), m_factory(std::move(factory)), m_allowed(std::move(allowed)) {
    setObjectName(QStringLiteral("mainViewToolbar"));
    setWindowTitle(tr("Toolbar"));
    setAccessibleName(tr("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(20, 20));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = makeCustomizationMenu(this);
        // The popup call returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
}

void MainToolbar::setItemIdentifiers(const QStringList& identifiers) {
    m_identifiers = identifiers;
    rebuildItems();
}

QAction* MainToolbar::item(const QString& identifier) const {
    for (const auto& [name, action] : m_items)
        if (name == identifier) return action;
    return nullptr;
}

void MainToolbar::setItemShown(const QString& identifier, bool shown) {
    // A request that changes nothing stops here, which spares a rebuild and keeps an identifier
    // from being inserted twice.
    if (!m_allowed.contains(identifier) || m_identifiers.contains(identifier) == shown) return;
    if (!shown) {
        // Takes out repeats as well: with two flexible spaces on the toolbar, unticking the entry
        // removes both, and ticking it again brings back one.
        m_identifiers.removeAll(identifier);
    } else {
        // Before the first shown item that comes later in the allowed list.
        const qsizetype rank = m_allowed.indexOf(identifier);
        // With A, B, C, D allowed and A, D shown, adding B (rank 1) passes A (0), stops at D (3)
        // and inserts at 1, giving A, B, D. Without a later item the new one goes to the end. A
        // shown identifier outside the allowed list has index -1 and is passed over.
        qsizetype at = m_identifiers.size();
        for (qsizetype i = 0; i < m_identifiers.size(); ++i) {
            if (m_allowed.indexOf(m_identifiers[i]) > rank) {
                at = i;
                break;
            }
        }
        m_identifiers.insert(at, identifier);
    }
    rebuildItems();
}

QMenu* MainToolbar::makeCustomizationMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("toolbarCustomizationMenu"));
    menu->setAttribute(Qt::WA_WindowPropagation);
    menu->setTitle(tr("Customize Toolbar"));
    for (const QString& identifier : std::as_const(m_allowed)) {
        QString label = tr("Flexible Space");
        if (identifier != flexibleSpaceIdentifier) {
            // Made only to read its tool tip, then deleted. An identifier without an item gets no
            // menu entry.
            QAction* probe = m_factory ? m_factory(identifier, menu) : nullptr;
            if (!probe) continue;
            // Cuts at the first " (", so "Search (Ctrl+F)" would be listed as "Search".
            label = probe->toolTip().section(QStringLiteral(" ("), 0, 0);
            delete probe;
        }
        QAction* entry = menu->addAction(label);
        entry->setObjectName(identifier);
        entry->setCheckable(true);
        entry->setChecked(m_identifiers.contains(identifier));
        // Connected after the tick is set, so that filling the menu does not itself count as a
        // user's change.
        connect(entry, &QAction::toggled, this, [this, identifier](bool on) { setItemShown(identifier, on); });
    }
    return menu;
}

void MainToolbar::setLocked(bool locked) {
    m_locked = locked;
    // Unlocking restores the state the factory gave, so an item made disabled stays disabled. The
    // items skipped here keep their present state.
    for (const auto& [name, action] : m_items)
        if (name != flexibleSpaceIdentifier && !m_usableWhileLocked.contains(name)) action->setEnabled(!locked && action->property("madeEnabled").toBool());
}

void MainToolbar::rebuildItems() {
    for (const auto& [name, action] : std::as_const(m_items)) {
        removeAction(action);
        delete action;
    }
    m_items.clear();
    for (const QString& identifier : std::as_const(m_identifiers)) {
        QAction* action = nullptr;
        if (identifier == flexibleSpaceIdentifier) {
            auto* spacer = new QWidget(this);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            action = addWidget(spacer);
            action->setObjectName(identifier);
        } else {
            action = m_factory ? m_factory(identifier, this) : nullptr;
            // The identifier stays in the list although it has no action, so the list can be
            // longer than the items.
            if (!action) continue;
            // Must be recorded before the lock is applied below, which overwrites the enabled
            // state.
            action->setProperty("madeEnabled", action->isEnabled());
            addAction(action);
            if (QWidget* button = widgetForAction(action)) {
                button->setObjectName(identifier + QStringLiteral("ToolbarButton"));
                button->setAccessibleName(action->text());
            }
        }
        m_items.append({identifier, action});
    }
    setLocked(m_locked);
}
