/*
 * Shows the timeline's rows in a vertical list and turns clicks, keys and context menu events into
 * signals that carry a row number; opening and deleting are left to the receiver. The event
 * overrides either emit such a signal or hand the event on to QListView. Painting ends with the
 * text for an empty list, which a provider function supplies. Scroll positions are found by adding
 * a distance from visualRect, measured from the viewport's top, to the scroll bar's value.
 */
#include "timeline/ui/TimelineListView.h"

#include "platform/ui/ItemViewAccessibility.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Repaints only when its handle moves. Over a long list a pixel of the track
// stands for hundreds of pixels of rows, so a slide or a wheel turn changes
// the value at every frame while the handle stays where it is; the style's
// full paint of the track at every frame would cost more than the rows.
class TimelineScrollBar : public QScrollBar {
public:
    explicit TimelineScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        // m_painted is empty until the first paint, so slides before it go through to the base
        // class. Changes of range, steps or orientation go through as well.
        if (change == SliderValueChange && m_painted && *m_painted == look()) return;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        // Taken after the paint, so that the next slide is compared with what was last drawn and
        // not with the last value set.
        m_painted = look();
    }

private:
    // What of the value shows: where the handle is and whether an end is reached.
    struct Look {
        QRect handle;
        // Kept apart from the handle: reaching an end counts as a change even if the handle's
        // rounded position stays the same.
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }
    std::optional<Look> m_painted;
};

}  // namespace

TimelineListView::TimelineListView(QWidget* parent) : QListView(parent) {
    // Transient bars show themselves at every change of value.
    if (!style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
        setVerticalScrollBar(new TimelineScrollBar(this));
    // The view measures one row and takes its size for the others, so the delegate must give the
    // same height for every row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The bar's value is then in pixels, which scrollValueFor and doItemsLayout rely on when they
    // add distances to it.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLayoutMode(QListView::SinglePass);
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Entries"));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit rowTriggered(index.row());
    });
    // setValue does not emit actionTriggered, so scrolling done by code is not reported as the
    // user's.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { emit userScrolled(); });
    // A screen reader opens a row as a click does.
    ItemViewAccessibility::setPressAction(this, [this](const QModelIndex& index) { emit rowTriggered(index.row()); });
}

void TimelineListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    if (topLeft == bottomRight) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    // One update for the whole range: only rows in view are painted, so the cost does not grow
    // with the number of changed rows.
    if (isVisible()) viewport()->update();
    // The base class would have told assistive technology of the change; a range does not go
    // through it, so that is done here.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent changed(this, QAccessibleTableModelChangeEvent::DataChanged);
        changed.setFirstRow(topLeft.row());
        changed.setFirstColumn(topLeft.column());
        changed.setLastRow(bottomRight.row());
        changed.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&changed);
    }
}

void TimelineListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Compared after the key is handled to tell whether it moved the current row. With -1 for
    // none, a first move to row 0 counts too.
    const int row = current.isValid() ? current.row() : -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter on the number pad carries KeypadModifier, so that one is let through. With Ctrl,
        // Shift or Alt the key goes to QListView below.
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
        // Sent before the base class scrolls, so a receiver can stop a movement of its own first.
        emit userScrolled();
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
    const QModelIndex moved = currentIndex();
    if (moved.isValid() && moved.row() != row) emit currentRowMovedByKey(moved.row());
}

void TimelineListView::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index;
    QPoint global = event->globalPos();
    // The mouse means the row under the pointer. From the keyboard it is the current row, with the
    // menu at its centre.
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

void TimelineListView::setEmptyTextProvider(std::function<QString()> provider) {
    m_emptyTextProvider = std::move(provider);
    viewport()->update();
}

int TimelineListView::scrollValueFor(const QModelIndex& index, ScrollHint hint) const {
    const QScrollBar* bar = verticalScrollBar();
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return bar->value();
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) return bar->value();
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    const int gap = spacing();
    const QRect spaced = rect.adjusted(-gap, -gap, gap, gap);
    int value = bar->value();
    // In a viewport 400 high without spacing, a row 60 high at 380 ends at 439, so
    // PositionAtBottom adds 439 - 400 + 1 = 40. The smaller value keeps the top of a row taller
    // than the viewport in sight. At 600, PositionAtCenter adds 600 - 170 = 430.
    if (hint == PositionAtTop || above)
        value += spaced.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(spaced.top(), spaced.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += spaced.top() - (area.height() - spaced.height()) / 2;
    return std::clamp(value, bar->minimum(), bar->maximum());
}

void TimelineListView::doItemsLayout() {
    const QPersistentModelIndex top = model() ? indexAt(QPoint(1, 1)) : QModelIndex();
    const QRect before = top.isValid() ? visualRect(top) : QRect();
    QListView::doItemsLayout();
    if (!top.isValid() || before.height() <= 0) return;
    const QRect after = visualRect(top);
    if (after.height() == before.height() || after.height() <= 0) return;
    // As far into the row as it was, in proportion to its new height.
    const int offset = int(std::lround(double(before.top()) * after.height() / before.height()));
    // A row 60 high that began 30 above the edge has an offset of -40 at a height of 80. If the
    // layout puts its top at 0, the bar moves on by 40.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + after.top() - offset);
}

QString TimelineListView::emptyText() const {
    if (!m_emptyTextProvider || !model() || model()->rowCount(rootIndex()) > 0) return {};
    return m_emptyTextProvider();
}

void TimelineListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    const QString text = emptyText();
    if (text.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = 24;
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignCenter | Qt::TextWordWrap, text);
}
