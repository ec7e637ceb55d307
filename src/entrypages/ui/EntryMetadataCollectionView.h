#pragma once

#include <QListView>

#include <functional>

class EntryMetadataItemModel;
class EntryMetadataTextCollectionViewCell;
class QMimeData;

// One collection of the metadata editor: a list view in icon mode over an
// EntryMetadataItemModel, painted by EntryMetadataTextCollectionViewCell.
// Either one scrolling row (mood, weather) or wrapping rows as tall as their
// content (tags).
//
// The user never selects directly: the arrow keys only move the current item,
// and a click, Space or Return on an item reports it as chosen. The owner
// shows what is stored by selecting it. Dragging an item that has drag data
// starts a drag; drops are offered to the owner, which accepts or refuses them.
class EntryMetadataCollectionView : public QListView {
    Q_OBJECT
public:
    enum class Layout { Row, Wrapping };

    EntryMetadataCollectionView(Layout layout, bool emoji, QWidget* parent = nullptr);

    EntryMetadataItemModel* itemModel() const { return m_model; }
    EntryMetadataTextCollectionViewCell* cellDelegate() const { return m_cell; }

    // Whether a drop of that data would be taken (else the no-drop cursor).
    std::function<bool(const QMimeData&)> acceptsDrop;
    // The drop, with the item position it lands on: the item under the
    // pointer, or the last item when it falls on empty space.
    std::function<void(const QMimeData&, int destination)> performDrop;

    // Selects just that row (none: clears), scrolled to the middle unless
    // the user just chose it where it stands.
    void showSelectedRow(int row, bool scrollToMiddle = true);
    int selectedRow() const;
    // The item position a drop at that point of the viewport lands on; -1 without items.
    int dropDestination(const QPoint& position) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void chosen(const QModelIndex& index);
    void contextMenuRequested(const QModelIndex& index, const QPoint& globalPosition);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool takeDrag(QDropEvent* event);
    void paintEndFades();
    int contentHeight() const;

    Layout m_layout;
    EntryMetadataItemModel* m_model = nullptr;
    EntryMetadataTextCollectionViewCell* m_cell = nullptr;
    QPoint m_pressPosition;
    QPersistentModelIndex m_pressedIndex;
    int m_dropRow = -1;  // where the insertion mark shows during a drag
};
