#include "timeline/ui/TimelineListView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollBar>

TimelineListView::TimelineListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLayoutMode(QListView::SinglePass);
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Entries"));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit rowTriggered(index.row());
    });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { emit userScrolled(); });
}

void TimelineListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        if (row >= 0) emit rowTriggered(row);
        event->accept();
        return;
    case Qt::Key_Delete:
        if (event->modifiers() != Qt::NoModifier) break;
        if (row >= 0) emit deleteRequested(row);
        event->accept();
        return;
    case Qt::Key_F10:
        if (event->modifiers() != Qt::ShiftModifier) break;
        if (row >= 0) emit contextMenuRequested(row, viewport()->mapToGlobal(visualRect(current).center()));
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        emit userScrolled();
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void TimelineListView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index;
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    } else {
        index = currentIndex();
        if (index.isValid()) global = viewport()->mapToGlobal(visualRect(index).center());
    }
    if (!index.isValid()) return;
    event->accept();
    emit contextMenuRequested(index.row(), global);
}
