#pragma once

#include "entrystore/EntryV3.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class EntryAddAttachmentCollectionViewCell;
class EntryAttachmentCollectionViewCell;
class EntryAttachmentImageCollectionViewCell;
class QMimeData;
class QScrollArea;

// The row of attachment thumbnails under an entry's text, scrolling sideways,
// with the add cell last. It draws and reports; the entry page decides what
// the cells show and what clicks, menus, drags and drops do. Only the cells
// inside the visible part are bound to their attachments.
class EntryAttachmentStripView : public QWidget {
    Q_OBJECT
public:
    struct Contents {
        EntryV3::Ptr entry;
        QStringList names;
        bool addCell = false;
        bool compact = false;
    };

    static constexpr int sideInset = 16;
    static constexpr int spacing = 10;

    explicit EntryAttachmentStripView(QWidget* parent = nullptr);

    // Shows the names in order; a name shown before keeps its cell and thumbnail.
    void reloadData(const Contents& contents);
    const Contents& contents() const { return m_contents; }

    // Expanded: room for the large cells; collapsed: for the small ones.
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    int attachmentCount() const { return int(m_imageCells.size()); }
    // All cells in order (the add cell last).
    QList<EntryAttachmentCollectionViewCell*> cells() const;
    EntryAttachmentImageCollectionViewCell* imageCell(int index) const;
    EntryAddAttachmentCollectionViewCell* addCell() const { return m_addCell; }
    int indexOf(const EntryAttachmentCollectionViewCell* cell) const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // The width the cells need side by side.
    int contentWidth() const;

    // Binds the cells in view, resets the others.
    void bindVisibleCells();
    // Resets every image cell (the page went away).
    void resetAllCells();
    void scrollToCell(int index);

    // The gap under a point of the strip: 0 before the first attachment,
    // attachmentCount() after the last.
    int gapAt(const QPoint& position) const;
    // The gap the insertion line marks during a drag over the strip.
    std::optional<int> insertionGap() const { return m_insertionGap; }

    // Runs a drag of the item (owning the data) from this strip.
    void executeDrag(int index, QMimeData* data, const QImage& preview);

    // Set by the page: what a drop of the data would do (IgnoreAction: refused)
    // and the drop itself at a gap.
    std::function<Qt::DropAction(const QMimeData*)> dropActionFor;
    std::function<void(const QMimeData*, int gap, Qt::DropAction)> performDrop;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void itemActivated(int index);
    void addActivated(QWidget* cell);
    void itemContextMenuRequested(int index, const QPoint& globalPosition);
    void itemDragRequested(int index);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectCell(EntryAttachmentCollectionViewCell* cell);
    void discard(EntryAttachmentCollectionViewCell* cell);
    void layoutCells();
    void showInsertionLine(std::optional<int> gap);
    void step(EntryAttachmentCollectionViewCell* from, int direction);
    int rowHeight() const;

    Contents m_contents;
    bool m_expanded = false;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_row = nullptr;
    QWidget* m_insertionLine = nullptr;
    QList<EntryAttachmentImageCollectionViewCell*> m_imageCells;
    EntryAddAttachmentCollectionViewCell* m_addCell = nullptr;
    std::optional<int> m_insertionGap;
};
