/*
 * Holds a flat list of items for a view and tells it of changes, either by a full reset in
 * setItems or by a single row move in moveItem. Dragging needs both a draggable item and a
 * m_dragData callback, which flags and mimeData check alike.
 */
#include "entrypages/ui/EntryMetadataItemModel.h"

#include "entrypages/LocalDragContext.h"

#include <QMimeData>

EntryMetadataItemModel::EntryMetadataItemModel(QObject* parent) : QAbstractListModel(parent) {}

// An equal list returns early, since a reset would cost the views their selection and current
// item.
void EntryMetadataItemModel::setItems(const QList<Item>& items) {
    if (items == m_items) return;
    beginResetModel();
    m_items = items;
    endResetModel();
}

void EntryMetadataItemModel::moveItem(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= m_items.size() || to >= m_items.size()) return;
    // Qt wants the row to insert before, counted before the move: from 1 to 3 passes 4, from 3 to
    // 1 passes 1.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_items.move(from, to);
    endMoveRows();
}

int EntryMetadataItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant EntryMetadataItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const Item& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.text;
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return item.accessibleName.isEmpty() ? item.text : item.accessibleName;
    default:
        return {};
    }
}

Qt::ItemFlags EntryMetadataItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_items.size()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_items.at(index.row()).draggable && m_dragData) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList EntryMetadataItemModel::mimeTypes() const { return {LocalDragContext::mimeType}; }

// Only a single item can be dragged; null tells the view that there is nothing to drag.
QMimeData* EntryMetadataItemModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.size() != 1 || !m_dragData) return nullptr;
    const QModelIndex index = indexes.first();
    if (!(flags(index) & Qt::ItemIsDragEnabled)) return nullptr;
    return m_dragData(index.row());
}
