#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractItemView;

// The rows of a one-column list view as assistive technology meets them: list
// items with their accessible text and a press action, so a screen reader can
// open a row as a click or Return does (Qt's own rows offer only selection,
// which a list without selection ignores).
class ItemViewAccessibility {
public:
    ItemViewAccessibility() = delete;

    // Pressing a row calls `press` with its index.
    static void setPressAction(QAbstractItemView* view, std::function<void(const QModelIndex&)> press);
};
