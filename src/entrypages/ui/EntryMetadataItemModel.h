#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <functional>

class QMimeData;

// The items of one collection of the metadata editor: a text per item (an
// emoji, a tag, "+" or "???") with its accessible name. The editor fills it
// from the entry on each reload; only items given drag data can be dragged.
class EntryMetadataItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString text;
        QString accessibleName;  // empty: the text
        bool draggable = false;
        bool operator==(const Item&) const = default;
    };
    // Drag data for the item in that row (the model's caller owns nothing).
    using DragData = std::function<QMimeData*(int row)>;

    explicit EntryMetadataItemModel(QObject* parent = nullptr);

    const QList<Item>& items() const { return m_items; }
    void setItems(const QList<Item>& items);
    // Moves one item, as the views animate it, without a reset.
    void moveItem(int from, int to);
    void setDragData(DragData dragData) { m_dragData = std::move(dragData); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    QList<Item> m_items;
    DragData m_dragData;
};
