/*
 * Holds what one screen contributes to the navigation bar and emits changed after storing a value,
 * which makes a bar showing the item refresh.
 */
#include "platform/ui/NavigationItem.h"

NavigationItem::NavigationItem(QObject* parent) : QObject(parent) {}

void NavigationItem::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    emit changed();
}

void NavigationItem::setLeftBarButtonItems(const QList<QAction*>& items) {
    // Not compared with the old list: setting the same actions again still signals. Only the
    // pointers are stored.
    m_left = items;
    emit changed();
}

void NavigationItem::setRightBarButtonItems(const QList<QAction*>& items) {
    m_right = items;
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    if (hides == m_hidesBackButton) return;
    m_hidesBackButton = hides;
    emit changed();
}

void NavigationItem::setBackButtonTitle(const std::optional<QString>& title) {
    m_backButtonTitle = title;
    emit changed();
}

void NavigationItem::setLargeTitleDisplayMode(LargeTitleDisplayMode mode) {
    if (mode == m_largeTitleDisplayMode) return;
    m_largeTitleDisplayMode = mode;
    emit changed();
}
