/*
 * Keeps choosing an item apart from selecting it: clicks and keys only report an item through
 * chosen, and the highlight moves when the owner calls showSelectedRow. A drag starts in
 * mouseMoveEvent from the item noted at the press and is carried out by startDrag. Incoming drags
 * pass through takeDrag, which asks acceptsDrop, and a drop reaches performDrop with a row from
 * dropDestination. m_dropRow links the drag events to paintEvent, which draws the insertion mark.
 * The height follows the content, through contentHeight and the two size hints.
 */
#include "entrypages/ui/EntryMetadataCollectionView.h"

#include "entrypages/ui/EntryMetadataItemModel.h"
#include "entrypages/ui/EntryMetadataTextCollectionViewCell.h"
#include "platform/ui/ItemViewAccessibility.h"
#include "platform/ui/ThinScrollBar.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
// The widest an end fade gets, in pixels; paintEndFades uses less in a narrow view.
constexpr int kEndFadeWidth = 28;
}

EntryMetadataCollectionView::EntryMetadataCollectionView(Layout layout, bool emoji, QWidget* parent)
    : QListView(parent), m_layout(layout) {
    m_model = new EntryMetadataItemModel(this);
    m_cell = new EntryMetadataTextCollectionViewCell(this, emoji);
    setItemDelegate(m_cell);
    setModel(m_model);
    // Must follow setModel, which gives the view a new selection model; watching an earlier one
    // would leave the cells without their fades.
    m_cell->watchSelection(selectionModel());

    setViewMode(QListView::IconMode);
    // Static keeps the items in model order, where icon mode would let them be moved about freely.
    // Setting the movement also switches dragging and the viewport's drops off, so the drag and
    // drop settings below have to come after it.
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSpacing(2);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // A screen reader chooses an item as a click or Return does.
    ItemViewAccessibility::setPressAction(this, [this](const QModelIndex& index) { emit chosen(index); });
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (layout == Layout::Row) {
        setWrapping(false);
        // The view may then measure one item for the whole row, so a Row needs items of equal
        // size; contentHeight relies on the same rule by measuring only the first.
        setUniformItemSizes(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A thin bar under the emoji, only while they do not all fit.
        ThinScrollBar::apply(horizontalScrollBar());
        // Scrolling moves the drawn pixels along, the end fades with them: drawn anew.
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, viewport(), [this] { viewport()->update(); });
        setAcceptDrops(false);
        viewport()->setAcceptDrops(false);
        setDragEnabled(false);
    } else {
        setWrapping(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAcceptDrops(true);
        // Drags arrive at the viewport, which does not follow the view's setting.
        viewport()->setAcceptDrops(true);
        setDragEnabled(true);
        setDropIndicatorShown(true);
    }
    // Fixed makes the height from sizeHint binding, so each change of content height needs an
    // updateGeometry call to take effect.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractItemView::clicked, this, &EntryMetadataCollectionView::chosen);
    // Tags wrap into as many rows as they need.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
    // The same tags in another order can break into a different number of rows.
    connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] { updateGeometry(); });
}

// Works the height out from the delegate's sizes instead of asking the list's layout, which may
// not have run yet. An empty model is measured with an invalid index, so the view keeps the height
// of one row.
int EntryMetadataCollectionView::contentHeight() const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int gap = spacing();
    const QSize first = m_cell->sizeHint(option, m_model->rowCount() ? m_model->index(0) : QModelIndex());
    if (m_layout == Layout::Row)
        return first.height() + 2 * gap + horizontalScrollBar()->sizeHint().height() + 2 * frameWidth();
    // The rows the items wrap into at the current width.
    const int width = viewport()->width() > 0 ? viewport()->width() : 360;
    // Repeats the wrapping by hand. With a gap of 2, a width of 360 and four items of 100 by 30, x
    // goes 2, 104, 206, 308; the fourth would end at 410, so it starts a new row at y = 34, and
    // the result is 34 + 30 + 4 = 68 plus the frame.
    int x = gap, y = gap, rowHeight = first.height();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QSize item = m_cell->sizeHint(option, m_model->index(row));
        // The test x > gap lets the first item of a row stay even when it is wider than the view;
        // otherwise it would leave an empty row above it.
        if (x > gap && x + item.width() + gap > width) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        x += item.width() + gap;
        rowHeight = std::max(rowHeight, item.height());
    }
    return y + rowHeight + 2 * gap + 2 * frameWidth();
}

QSize EntryMetadataCollectionView::sizeHint() const { return {240, contentHeight()}; }

// Shares the height of sizeHint, so a layout short of room cannot cut rows off; only the width may
// shrink.
QSize EntryMetadataCollectionView::minimumSizeHint() const { return {120, contentHeight()}; }

// The height depends on the width, so a resize can call for another one. The check is queued to
// run after the current layout pass, and comparing with height() ends the cycle once the two
// agree.
void EntryMetadataCollectionView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (m_layout == Layout::Wrapping) {
        // The items are laid out again for the new width; the height follows.
        QMetaObject::invokeMethod(this, [this] {
            if (contentHeight() != height()) updateGeometry();
        }, Qt::QueuedConnection);
    }
}

// Goes straight to the selection model, so the NoUpdate of selectionCommand does not stop it. A
// row out of range, such as -1, clears the selection but leaves the current item alone.
void EntryMetadataCollectionView::showSelectedRow(int row, bool scrollToMiddle) {
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // An existing current item is kept, so a reload does not move the keyboard position away from
    // where the user left it.
    if (!currentIndex().isValid()) selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (scrollToMiddle) scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// visualRect is in viewport coordinates, so each hint turns into an offset added to the present
// scroll value. In a view 300 wide, an item at 280 that is 40 wide becomes 278 to 322 with its
// spacing of 2, and EnsureVisible scrolls on by 22. Wrapping views and invalid indexes take the
// base behaviour.
void EntryMetadataCollectionView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (m_layout != Layout::Row || !index.isValid()) {
        QListView::scrollTo(index, hint);
        return;
    }
    // The list view's own sideways scroll leaves the last pixel of an item at
    // the right edge outside: the item with its spacing comes whole into view.
    const QRect cell = visualRect(index).adjusted(-spacing(), 0, spacing(), 0);
    const int width = viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    int value = bar->value();
    switch (hint) {
    case PositionAtCenter: value += cell.center().x() - width / 2; break;
    case PositionAtTop: value += cell.left(); break;
    case PositionAtBottom: value += cell.left() + cell.width() - width; break;
    case EnsureVisible:
        if (cell.left() < 0)
            value += cell.left();
        else if (cell.left() + cell.width() > width)
            value += cell.left() + cell.width() - width;
        break;
    }
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

int EntryMetadataCollectionView::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The view asks this for the selection change that goes with mouse and key input; the current item
// still moves.
QItemSelectionModel::SelectionFlags EntryMetadataCollectionView::selectionCommand(const QModelIndex&,
                                                                                  const QEvent*) const {
    // Every choice saves, so neither a click nor a key selects by itself.
    return QItemSelectionModel::NoUpdate;
}

// If the base class leaves no current item, the selected row becomes current, or row 0 when
// nothing is selected. NoUpdate keeps this from altering the selection.
void EntryMetadataCollectionView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Keyboard focus starts on the stored choice.
    if (!currentIndex().isValid() && m_model->rowCount()) {
        const int selected = selectedRow();
        selectionModel()->setCurrentIndex(m_model->index(selected >= 0 ? selected : 0), QItemSelectionModel::NoUpdate);
    }
}

void EntryMetadataCollectionView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With a modifier held, or without a current item, the key goes on to QListView.
        if (currentIndex().isValid() && event->modifiers() == Qt::NoModifier) {
            emit chosen(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// Notes the press before the base class handles it. The index is persistent, so it follows its
// item if rows move before the drag starts, and turns invalid if the model is reset.
void EntryMetadataCollectionView::mousePressEvent(QMouseEvent* event) {
    m_pressPosition = event->position().toPoint();
    m_pressedIndex = indexAt(m_pressPosition);
    QListView::mousePressEvent(event);
}

void EntryMetadataCollectionView::mouseMoveEvent(QMouseEvent* event) {
    // Items are dragged without being selected first.
    if ((event->buttons() & Qt::LeftButton) && m_pressedIndex.isValid() &&
        (m_model->flags(m_pressedIndex) & Qt::ItemIsDragEnabled) &&
        (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // startDrag takes its item from currentIndex(), so the pressed item has to become current
        // first. Clearing m_pressedIndex before the call allows one drag for each press, since
        // startDrag returns only when the drag is over.
        selectionModel()->setCurrentIndex(m_pressedIndex, QItemSelectionModel::NoUpdate);
        m_pressedIndex = QPersistentModelIndex();
        startDrag(Qt::MoveAction);
        return;
    }
    QListView::mouseMoveEvent(event);
}

// Checks the flags again because the current item need not be the one a press was tested on. The
// QDrag takes ownership of the mime data; a null result ends the attempt before a drag is created.
void EntryMetadataCollectionView::startDrag(Qt::DropActions) {
    const QModelIndex index = currentIndex();
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsDragEnabled)) return;
    QMimeData* data = m_model->mimeData({index});
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QRect rect = visualRect(index);
    // Sized in device pixels but painted in logical ones: a 60 by 30 cell at ratio 2 gets a 120 by
    // 60 pixmap, which stays sharp.
    QPixmap pixmap(rect.size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // The cell is drawn at the pixmap's origin, not at its place in the view.
        option.rect = QRect(QPoint(0, 0), rect.size());
        m_cell->paint(&painter, option, index);
    }
    drag->setPixmap(pixmap);
    // Keeps the picture under the pointer as it was grasped: a press at (130, 20) on a cell at
    // (110, 10) gives (20, 10).
    drag->setHotSpot(m_pressPosition - rect.topLeft());
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

// A point in the spacing between two items hits neither, so it also counts as empty space and
// gives the last row.
int EntryMetadataCollectionView::dropDestination(const QPoint& position) const {
    if (m_model->rowCount() == 0) return -1;
    const QModelIndex index = indexAt(position);
    return index.isValid() ? index.row() : m_model->rowCount() - 1;
}

// Shared by drag enter, move and drop, so all three give the same answer. Without an acceptsDrop
// callback every drag is refused.
bool EntryMetadataCollectionView::takeDrag(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !acceptsDrop || !acceptsDrop(*data)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    return true;
}

// None of the drag handlers here call QListView, so its own item moving and drop indicator do not
// interfere.
void EntryMetadataCollectionView::dragEnterEvent(QDragEnterEvent* event) { takeDrag(event); }

void EntryMetadataCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    // A refused drag gives -1, which also removes a mark shown earlier. Repainting waits for a
    // change of row, as move events come in quick succession.
    const int row = takeDrag(event) ? dropDestination(event->position().toPoint()) : -1;
    if (row != m_dropRow) {
        m_dropRow = row;
        viewport()->update();
    }
}

void EntryMetadataCollectionView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dropRow = -1;
    viewport()->update();
    event->accept();
}

void EntryMetadataCollectionView::dropEvent(QDropEvent* event) {
    // The mark goes first, so it disappears even when the drop is refused, and performDrop is free
    // to change the model.
    m_dropRow = -1;
    viewport()->update();
    if (!takeDrag(event)) return;
    const int destination = dropDestination(event->position().toPoint());
    if (destination >= 0 && performDrop) performDrop(*event->mimeData(), destination);
}

void EntryMetadataCollectionView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (m_layout == Layout::Row) paintEndFades();
    // The row was noted during a drag event, and the model may have been refilled with fewer items
    // since.
    if (m_dropRow < 0 || m_dropRow >= m_model->rowCount()) return;
    // The insertion mark: a bar before the item the drop lands on.
    const QRect rect = visualRect(m_model->index(m_dropRow));
    QPainter painter(viewport());
    painter.fillRect(QRect(rect.left() - 1, rect.top() + 4, 3, rect.height() - 8), m_cell->tintColor());
}

void EntryMetadataCollectionView::paintEndFades() {
    // An emoji cut by an end the strip scrolls on fades out into the sheet's
    // ground there, as the attachment strip's ends do.
    const QScrollBar* bar = horizontalScrollBar();
    const QRect area = viewport()->rect();
    // At most a quarter of the view, so the two fades leave at least half of it clear: 80 pixels
    // wide gives fades of 20.
    const int width = std::min(kEndFadeWidth, area.width() / 4);
    const QColor ground = palette().color(QPalette::Window);
    QColor clear = ground;
    clear.setAlpha(0);
    QPainter painter(viewport());
    const auto fade = [&](int from, int to) {
        QLinearGradient gradient(from, 0, to, 0);
        gradient.setColorAt(0, ground);
        gradient.setColorAt(1, clear);
        painter.fillRect(QRect(std::min(from, to), area.top(), width, area.height()), gradient);
    };
    if (bar->value() > bar->minimum()) fade(area.left(), area.left() + width);
    // QRect::right() is the last pixel inside, so the edge itself is one further. For an area from
    // 0 to 300 the fade runs from 300 back to 272.
    if (bar->value() < bar->maximum()) fade(area.right() + 1, area.right() + 1 - width);
}

// From the keyboard the menu belongs to the current item and opens at its centre; with the mouse
// it belongs to the item under the pointer. The index is invalid over empty space, so receivers of
// contextMenuRequested must expect that.
void EntryMetadataCollectionView::contextMenuEvent(QContextMenuEvent* event) {
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
    const QPoint at = keyboard && index.isValid() ? viewport()->mapToGlobal(visualRect(index).center())
                                                   : event->globalPos();
    emit contextMenuRequested(index, at);
    event->accept();
}
