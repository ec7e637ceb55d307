/*
 * Lays a row of attachment cells out side by side in a sideways scroller and keeps thumbnails
 * loaded just for the image cells that the viewport touches. New content enters through
 * reloadData, which reuses cells by name, stores the Contents, and then runs layoutCells before
 * bindVisibleCells, because binding reads the positions that layout sets. Scrolling, resizing and
 * showing bind again, while hiding resets the image cells. Cell signals leave the strip as its own
 * signals carrying an index looked up at that moment. Drops are answered through dropActionFor and
 * performDrop, which the owner sets.
 */
#include "entrypages/ui/EntryAttachmentStripView.h"

#include "entrypages/ui/EntryAttachmentCollectionViewCell.h"
#include "platform/ui/ThinScrollBar.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// These identifiers go to the cell constructors and are compared with objectName() in reloadData,
// which is how a cell of the wrong size is recognised and replaced.
const QString kCellImage = QStringLiteral("CellImage");
const QString kCellImageSmall = QStringLiteral("CellImageSmall");
const QString kCellAdd = QStringLiteral("CellAdd");
const QString kCellAddSmall = QStringLiteral("CellAddSmall");
constexpr int kVerticalPadding = 4;

// The shadow margin counts on both sides of the tile, so the result is the whole cell and not just
// the visible square.
int cellExtent(bool small) {
    return EntryAttachmentCollectionViewCell::tileSide(small) + 2 * EntryAttachmentCollectionViewCell::shadowMargin;
}

}  // namespace

EntryAttachmentStripView::EntryAttachmentStripView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("attachmentsCollectionView"));
    setAccessibleName(QStringLiteral("Attachments"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // layoutCells sizes the row itself; a resizable scroll area would override that size.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A thin bar under the thumbnails, only while they do not all fit.
    ThinScrollBar::apply(m_scroll->horizontalScrollBar());
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Wheel events over the thumbnails reach the viewport first, so the filter has to sit there
    // and not on the strip.
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll);
    // As a child of the row, the line scrolls with the cells and shares their coordinates, so
    // showInsertionLine can use cell geometry directly.
    m_insertionLine = new QWidget(m_row);
    m_insertionLine->setObjectName(QStringLiteral("attachmentInsertionLine"));
    m_insertionLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_insertionLine->setAutoFillBackground(true);
    m_insertionLine->hide();
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &EntryAttachmentStripView::bindVisibleCells);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layoutCells();
}

bool EntryAttachmentStripView::eventFilter(QObject* watched, QEvent* event) {
    // The strip only scrolls sideways: an up/down wheel moves it along.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // A delta of (0, 120) counts as vertical and is handed to the bar; (120, 0) takes the
        // scroll area's own path.
        if (std::abs(wheel->angleDelta().y()) > std::abs(wheel->angleDelta().x())) {
            QScrollBar* bar = m_scroll->horizontalScrollBar();
            // With nothing to scroll the event is not consumed here and takes its normal course.
            if (bar->maximum() <= bar->minimum()) return false;
            QApplication::sendEvent(bar, wheel);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The add cell comes last, so an image cell has the same index here as in m_imageCells.
QList<EntryAttachmentCollectionViewCell*> EntryAttachmentStripView::cells() const {
    QList<EntryAttachmentCollectionViewCell*> all(m_imageCells.cbegin(), m_imageCells.cend());
    if (m_addCell) all.append(m_addCell);
    return all;
}

EntryAttachmentImageCollectionViewCell* EntryAttachmentStripView::imageCell(int index) const {
    return index >= 0 && index < m_imageCells.size() ? m_imageCells.at(index) : nullptr;
}

// Gives -1 for a cell the strip no longer holds, and attachmentCount() for the add cell when there
// is one.
int EntryAttachmentStripView::indexOf(const EntryAttachmentCollectionViewCell* cell) const {
    const QList<EntryAttachmentCollectionViewCell*> all = cells();
    return int(all.indexOf(const_cast<EntryAttachmentCollectionViewCell*>(cell)));
}

// Hiding and unparenting take the cell out of the row at once, while deleteLater puts the deletion
// off, so a cell can be discarded while one of its own signals is still being handled.
void EntryAttachmentStripView::discard(EntryAttachmentCollectionViewCell* cell) {
    if (auto* image = qobject_cast<EntryAttachmentImageCollectionViewCell*>(cell)) image->resetContent();
    cell->hide();
    cell->setParent(nullptr);
    cell->deleteLater();
}

// Called once per new cell. The handlers look the index up when the signal arrives instead of
// capturing it, because reloadData may move a kept cell to another place.
void EntryAttachmentStripView::connectCell(EntryAttachmentCollectionViewCell* cell) {
    connect(cell, &EntryAttachmentCollectionViewCell::activated, this, [this, cell] {
        if (cell == m_addCell) {
            emit addActivated(cell);
            return;
        }
        const int index = indexOf(cell);
        if (index >= 0) emit itemActivated(index);
    });
    connect(cell, &EntryAttachmentCollectionViewCell::contextMenuRequested, this, [this, cell](const QPoint& at) {
        const int index = indexOf(cell);
        if (cell != m_addCell && index >= 0) emit itemContextMenuRequested(index, at);
    });
    connect(cell, &EntryAttachmentCollectionViewCell::dragRequested, this, [this, cell] {
        const int index = indexOf(cell);
        if (cell != m_addCell && index >= 0) emit itemDragRequested(index);
    });
    connect(cell, &EntryAttachmentCollectionViewCell::stepRequested, this,
            [this, cell](int direction) { step(cell, direction); });
}

// Matches new names against the old cells one by one. With old names a, b, a and new names a, a,
// c, both a cells stay in their order, the b cell is discarded and c gets a new cell.
void EntryAttachmentStripView::reloadData(const Contents& contents) {
    const bool sameEntry = contents.entry == m_contents.entry;
    const QString imageIdentifier = contents.compact ? kCellImageSmall : kCellImage;
    // Cells that can stay: same entry, same size, matched by name in order of appearance.
    QList<EntryAttachmentImageCollectionViewCell*> spare;
    for (EntryAttachmentImageCollectionViewCell* cell : m_imageCells) {
        if (sameEntry && cell->objectName() == imageIdentifier)
            spare.append(cell);
        else
            discard(cell);
    }
    QList<EntryAttachmentImageCollectionViewCell*> kept;
    QList<EntryAttachmentImageCollectionViewCell*> fresh;
    const QStringList& oldNames = m_contents.names;
    QList<int> spareIndex;  // the old index of each spare cell
    // Must run while m_imageCells still holds the old list, since these indexes lead into the old
    // names. From here on spare and spareIndex shrink together.
    for (EntryAttachmentImageCollectionViewCell* cell : spare) spareIndex.append(int(m_imageCells.indexOf(cell)));
    for (const QString& name : contents.names) {
        EntryAttachmentImageCollectionViewCell* found = nullptr;
        for (qsizetype i = 0; i < spare.size(); ++i) {
            const int old = spareIndex.at(i);
            if (old >= 0 && old < oldNames.size() && oldNames.at(old) == name) {
                // Taking the cell out of spare gives a repeated name a different cell the next
                // time it comes up.
                found = spare.takeAt(i);
                spareIndex.removeAt(i);
                break;
            }
        }
        if (!found) {
            found = new EntryAttachmentImageCollectionViewCell(imageIdentifier, contents.compact, m_row);
            connectCell(found);
            fresh.append(found);
        }
        kept.append(found);
    }
    for (EntryAttachmentImageCollectionViewCell* cell : spare) discard(cell);
    m_imageCells = kept;

    // The add cell is small while the entry has nothing to show or the window is short.
    const QString addIdentifier = contents.names.isEmpty() || contents.compact ? kCellAddSmall : kCellAdd;
    // The size of an add cell is fixed when it is built, so a change of size means a new cell.
    if (m_addCell && (!contents.addCell || m_addCell->objectName() != addIdentifier)) {
        discard(m_addCell);
        m_addCell = nullptr;
    }
    if (contents.addCell && !m_addCell) {
        m_addCell = new EntryAddAttachmentCollectionViewCell(addIdentifier, addIdentifier == kCellAddSmall, m_row);
        connectCell(m_addCell);
    }
    // Stored only after the matching, because oldNames refers into m_contents, and before
    // bindVisibleCells, which reads the entry and names from it.
    m_contents = contents;
    // A child widget created under a parent that is already visible stays hidden until it is
    // shown.
    for (EntryAttachmentImageCollectionViewCell* cell : fresh) cell->show();
    if (m_addCell) m_addCell->show();
    // Keyboard focus walks the cells in their order.
    const QList<EntryAttachmentCollectionViewCell*> all = cells();
    for (qsizetype i = 1; i < all.size(); ++i) setTabOrder(all.at(i - 1), all.at(i));
    layoutCells();
    bindVisibleCells();
}

int EntryAttachmentStripView::rowHeight() const { return cellExtent(!m_expanded) + 2 * kVerticalPadding; }

// Three cells 100 wide need 2 * 16 + 300 + 2 * 10 = 352; without cells the two insets leave 32.
int EntryAttachmentStripView::contentWidth() const {
    int width = 2 * sideInset;
    const QList<EntryAttachmentCollectionViewCell*> all = cells();
    for (qsizetype i = 0; i < all.size(); ++i) width += all.at(i)->width() + (i > 0 ? spacing : 0);
    return width;
}

// Places the cells from the left, centred vertically, then fixes the strip's height. The row is at
// least as wide as the viewport. When the content is wider, the bar's height is added so that it
// lies under the thumbnails and takes no room from them.
void EntryAttachmentStripView::layoutCells() {
    int x = sideInset;
    const int height = rowHeight();
    for (EntryAttachmentCollectionViewCell* cell : cells()) {
        cell->move(x, (height - cell->height()) / 2);
        x += cell->width() + spacing;
    }
    m_row->resize(std::max(contentWidth(), m_scroll->viewport()->width()), height);
    const bool scrolls = contentWidth() > m_scroll->viewport()->width() && width() > 0;
    const int barHeight = scrolls ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0;
    m_scroll->setFixedHeight(height + barHeight);
    setFixedHeight(height + barHeight);
    updateGeometry();
}

void EntryAttachmentStripView::setExpanded(bool expanded) {
    if (m_expanded == expanded) return;
    m_expanded = expanded;
    layoutCells();
}

// The width is what the cells need, not what the strip has; the entry page compares the two to
// decide on the fade.
QSize EntryAttachmentStripView::sizeHint() const { return {contentWidth(), height()}; }

// A minimum width of 0 lets a page be narrower than its thumbnails, which then scroll.
QSize EntryAttachmentStripView::minimumSizeHint() const { return {0, height()}; }

// Can be called repeatedly: loaded() keeps a bound cell from being configured again and an empty
// one from being reset again. While the strip is not visible no cell counts as in view, so loaded
// ones are reset.
void EntryAttachmentStripView::bindVisibleCells() {
    const bool onScreen = isVisible();
    // The scroll value is the row's offset, so this rectangle is in the row's coordinates, like
    // the cells' geometry.
    const QRect visible(m_scroll->horizontalScrollBar()->value(), 0, m_scroll->viewport()->width(), m_row->height());
    for (qsizetype i = 0; i < m_imageCells.size(); ++i) {
        EntryAttachmentImageCollectionViewCell* cell = m_imageCells.at(i);
        const bool inView = onScreen && visible.intersects(cell->geometry());
        if (inView && !cell->loaded() && m_contents.entry && i < m_contents.names.size())
            cell->configure(m_contents.entry, m_contents.names.at(i));
        else if (!inView && cell->loaded())
            cell->resetContent();
    }
}

void EntryAttachmentStripView::resetAllCells() {
    for (EntryAttachmentImageCollectionViewCell* cell : m_imageCells) cell->resetContent();
}

void EntryAttachmentStripView::scrollToCell(int index) {
    const QList<EntryAttachmentCollectionViewCell*> all = cells();
    if (index < 0 || index >= all.size()) return;
    m_scroll->ensureWidgetVisible(all.at(index), sideInset, 0);
}

// Moves keyboard focus to the neighbouring cell without wrapping: a target before the first or
// past the last cell is ignored. The target is scrolled into view before it takes the focus.
void EntryAttachmentStripView::step(EntryAttachmentCollectionViewCell* from, int direction) {
    const QList<EntryAttachmentCollectionViewCell*> all = cells();
    const int target = int(all.indexOf(from)) + direction;
    if (target < 0 || target >= all.size()) return;
    scrollToCell(target);
    all.at(target)->setFocus(Qt::TabFocusReason);
}

void EntryAttachmentStripView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCells();
    bindVisibleCells();
}

void EntryAttachmentStripView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutCells();
    bindVisibleCells();
}

void EntryAttachmentStripView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide sent by the window system, as when the window is minimised, leaves isVisible() true,
    // and the thumbnails are then kept.
    if (!isVisible()) resetAllCells();
}

// ---- Drag and drop

int EntryAttachmentStripView::gapAt(const QPoint& position) const {
    // Mapping into the row takes the scroll offset into account.
    const QPoint inRow = m_row->mapFrom(this, position);
    // Counts the cells whose centre lies left of the point: with centres at 66 and 176, x = 120
    // gives gap 1.
    int gap = 0;
    for (EntryAttachmentImageCollectionViewCell* cell : m_imageCells)
        if (cell->geometry().center().x() < inRow.x()) ++gap;
    return gap;
}

void EntryAttachmentStripView::showInsertionLine(std::optional<int> gap) {
    m_insertionGap = gap;
    if (!gap) {
        m_insertionLine->hide();
        return;
    }
    int x = sideInset;
    // The line goes after cell gap - 1. With a spacing of 10, x is right() + 6 and the three
    // pixels drawn are right() + 4 to right() + 6, near the middle of the space.
    if (*gap > 0 && *gap <= m_imageCells.size()) x = m_imageCells.at(*gap - 1)->geometry().right() + spacing / 2 + 1;
    QPalette palette = m_insertionLine->palette();
    palette.setColor(QPalette::Window, this->palette().color(QPalette::Highlight));
    m_insertionLine->setPalette(palette);
    m_insertionLine->setGeometry(x - 2, 4, 3, m_row->height() - 8);
    m_insertionLine->raise();
    m_insertionLine->show();
}

void EntryAttachmentStripView::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is the first move: the same answer and the same line.
    dragMoveEvent(event);
}

// Without a dropActionFor handler the drag is refused. The handler's action replaces the one
// proposed by the drag source.
void EntryAttachmentStripView::dragMoveEvent(QDragMoveEvent* event) {
    const Qt::DropAction action = dropActionFor ? dropActionFor(event->mimeData()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        showInsertionLine(std::nullopt);
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
    showInsertionLine(gapAt(event->position().toPoint()));
}

void EntryAttachmentStripView::dragLeaveEvent(QDragLeaveEvent* event) {
    showInsertionLine(std::nullopt);
    QWidget::dragLeaveEvent(event);
}

void EntryAttachmentStripView::dropEvent(QDropEvent* event) {
    showInsertionLine(std::nullopt);
    // Asked again at the drop instead of being remembered from the last move.
    const Qt::DropAction action = dropActionFor ? dropActionFor(event->mimeData()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || !performDrop) {
        event->ignore();
        return;
    }
    const int gap = gapAt(event->position().toPoint());
    event->setDropAction(action);
    event->accept();
    performDrop(event->mimeData(), gap, action);
}

// QDrag takes ownership of the data, and exec returns only when the drag has ended. Move is the
// default, with copy also offered.
void EntryAttachmentStripView::executeDrag(int index, QMimeData* data, const QImage& preview) {
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!preview.isNull()) {
        // The preview is fitted into 96 by 96 with its proportions kept: 400 by 200 becomes 96 by
        // 48, held at (48, 24).
        const QPixmap pixmap = QPixmap::fromImage(preview.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        drag->setPixmap(pixmap);
        drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    }
    Q_UNUSED(index);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}
