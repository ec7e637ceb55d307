/*
 * Builds a scrolling table of real cell widgets from a data source and reports what the user does
 * with them to a delegate. reloadData makes a whole new body and records its cells in m_sections,
 * which the row lookups, selection and key handling then work from. reloadRows swaps single cells
 * in place, and reloadSections chooses between the two. Cell signals pass through wireCell, which
 * turns the cell into its current index path. Change the data first and then call a reload,
 * because the table keeps no copy of the data itself.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/TableViewCell.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

// Defaults for the optional callbacks: one section, no captions, automatic heights, and rows that
// cannot be deleted.
int TableView::DataSource::numberOfSections(const TableView*) const { return 1; }
QString TableView::DataSource::titleForHeader(const TableView*, int) const { return {}; }
QString TableView::DataSource::titleForFooter(const TableView*, int) const { return {}; }
void TableView::Delegate::didSelectRow(TableView*, const IndexPath&) {}
void TableView::Delegate::contextMenuRequested(TableView*, const IndexPath&, const QPoint&) {}
void TableView::Delegate::accessoryButtonTapped(TableView*, const IndexPath&) {}
bool TableView::Delegate::canDeleteRow(const TableView*, const IndexPath&) const { return false; }
void TableView::Delegate::commitDeleteRow(TableView*, const IndexPath&) {}
int TableView::Delegate::heightForHeader(const TableView*, int) const { return automaticDimension; }
int TableView::Delegate::heightForFooter(const TableView*, int) const { return automaticDimension; }

TableView::TableView(Style style, QWidget* parent) : QScrollArea(parent), m_style(style) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept so that the destructor can cut this connection by itself.
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { showFocusedRow(now); });
}

// The rows going with the widget move the focus: nothing of this table may answer then.
TableView::~TableView() {
    // QObject would drop the connection too, but only after QWidget has deleted the children, when
    // m_body and m_sections are already gone.
    disconnect(m_focusWatch);
}

// Scrolls to the whole row even when the focus is on a control inside it. The climb goes on up to
// the body, so the outermost cell wins; with no cell on the way, the focused widget itself is
// shown.
void TableView::showFocusedRow(QWidget* focused) {
    if (!focused || !m_body || !m_body->isAncestorOf(focused)) return;
    QWidget* row = focused;
    for (QWidget* above = focused; above && above != m_body; above = above->parentWidget())
        if (qobject_cast<TableViewCell*>(above)) row = above;
    // Rows that were just added get their geometry here; without it the scroll would use old
    // positions.
    if (m_body->layout()) m_body->layout()->activate();
    ensureWidgetVisible(row, 0, 0);
}

// In table order. Visibility is judged relative to the body, so the list is also right while the
// table itself is not on screen. Disabled rows, such as one fading out in deleteRow, are left out.
QList<TableViewCell*> TableView::focusableCells() const {
    QList<TableViewCell*> cells;
    for (const Section& section : m_sections)
        for (const QPointer<TableViewCell>& cell : section.cells)
            if (cell && cell->isVisibleTo(m_body) && cell->isEnabled() && (cell->focusPolicy() & Qt::TabFocus))
                cells.append(cell);
    return cells;
}

// Moves the focus between rows for Home, End, Page Up and Page Down. Other keys, these keys with a
// modifier such as Shift, and a table with no focusable row go to the scroll area instead.
void TableView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((event->modifiers() & ~Qt::KeypadModifier) ||
        (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_PageUp && key != Qt::Key_PageDown)) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    const QList<TableViewCell*> cells = focusableCells();
    if (cells.isEmpty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    TableViewCell* current = nullptr;
    // The focus may be on a control inside a row, so climb to the nearest cell.
    for (QWidget* w = focusWidget(); w && w != this && !current; w = w->parentWidget())
        current = qobject_cast<TableViewCell*>(w);
    TableViewCell* target = nullptr;
    // With no current row, End goes to the last row and the other three keys to the first.
    if (key == Qt::Key_Home || !current) {
        target = key == Qt::Key_End ? cells.last() : cells.first();
    } else if (key == Qt::Key_End) {
        target = cells.last();
    } else {
        // The farthest row within a view's height of the current one, and at
        // least the next one.
        const bool down = key == Qt::Key_PageDown;
        // Measured in the body's coordinates, which scrolling does not change.
        const int from = current->mapTo(m_body, QPoint(0, 0)).y();
        // With a view 400 high and rows of 40 set 1 apart, a page is 360: from the row at 0, Page
        // Down reaches the one at 328, as the next, at 369, is too far. The minimum of 1 covers a
        // row taller than the view.
        const int page = std::max(1, viewport()->height() - current->height());
        const int index = int(cells.indexOf(current));
        target = current;
        for (int i = index + (down ? 1 : -1); i >= 0 && i < cells.size(); i += down ? 1 : -1) {
            const int y = cells[i]->mapTo(m_body, QPoint(0, 0)).y();
            // The first neighbour is taken at any distance, so a very tall row cannot stop the
            // movement.
            if (target != current && std::abs(y - from) > page) break;
            target = cells[i];
        }
    }
    // No scrolling is needed here: the focus change calls showFocusedRow.
    if (target && target != current) target->setFocus(Qt::OtherFocusReason);
    event->accept();
}

// Counts the rows built by the last reload, which can differ from what the data source would
// answer now; 0 for a section out of range.
int TableView::numberOfRows(int section) const {
    return section >= 0 && section < m_sections.size() ? static_cast<int>(m_sections[section].cells.size()) : 0;
}

// Null for a path out of range, and also for a cell that has been deleted, as the entries are
// QPointers.
TableViewCell* TableView::cellForRow(const IndexPath& indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= m_sections.size()) return nullptr;
    const Section& section = m_sections[indexPath.section];
    return indexPath.row >= 0 && indexPath.row < section.cells.size() ? section.cells[indexPath.row].data() : nullptr;
}

// Searches all the rows, so the cost grows with the table. A cell that has been replaced is no
// longer found.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (int s = 0; s < m_sections.size(); ++s)
        for (int r = 0; r < m_sections[s].cells.size(); ++r)
            if (m_sections[s].cells[r] == cell) return IndexPath{s, r};
    return std::nullopt;
}

// Changes the highlight without telling the delegate or emitting rowActivated. An empty path
// clears the selection.
void TableView::selectRow(const std::optional<IndexPath>& indexPath) {
    if (TableViewCell* old = m_selected ? cellForRow(*m_selected) : nullptr) old->setSelected(false);
    m_selected = indexPath;
    if (TableViewCell* cell = m_selected ? cellForRow(*m_selected) : nullptr) cell->setSelected(true);
}

void TableView::scrollToRow(const IndexPath& indexPath) {
    TableViewCell* cell = cellForRow(indexPath);
    if (!cell) return;
    // Right after a reload the rows have no final positions until the layout has run.
    if (m_body && m_body->layout()) m_body->layout()->activate();
    const int centre = cell->mapTo(m_body, cell->rect().center()).y();
    // Puts the middle of the row in the middle of the view: a centre at 1000 in a view 400 high
    // scrolls to 800. The scroll bar limits the value near both ends.
    verticalScrollBar()->setValue(centre - viewport()->height() / 2);
}

void TableView::flashRow(const IndexPath& indexPath) {
    TableViewCell* cell = cellForRow(indexPath);
    if (!cell) return;
    scrollToRow(indexPath);
    cell->flash();
}

// The data source must have dropped the row before this call, since the table only asks it again,
// either at once or after the fade.
void TableView::deleteRow(const IndexPath& indexPath, bool fade) {
    TableViewCell* cell = cellForRow(indexPath);
    if (!cell || !fade) {
        reloadData();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(cell);
    cell->setGraphicsEffect(effect);
    // A fading row must not be activated or take the focus.
    cell->setEnabled(false);
    auto* animation = new QPropertyAnimation(effect, "opacity", cell);
    animation->setDuration(250);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // A reload in between deletes the cell and its animation with it.
    connect(animation, &QPropertyAnimation::finished, this, [this] { reloadData(); });
    animation->start();
}

QWidget* TableView::makeCaption(const QString& text, int height, bool header) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Titles are shown as written, even if they contain something that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(header ? QPalette::WindowText : QPalette::PlaceholderText);
    label->setContentsMargins(m_style == Style::Plain ? 12 : 16, header ? 12 : 4, 16, header ? 4 : 8);
    if (header) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // A height of 0 or more is fixed. A negative one lets the text decide, except that a footer
    // first falls back to m_sectionFooterHeight.
    if (height >= 0) label->setFixedHeight(height);
    else if (!header && m_sectionFooterHeight >= 0) label->setFixedHeight(m_sectionFooterHeight);
    // An empty caption is hidden unless it was given a height: no title with height 20 leaves a
    // gap of 20.
    label->setVisible(!text.isEmpty() || height > 0);
    return label;
}

// Rebuilds every row and then puts back the scroll position, selection and focus. These are kept
// by position, not by content, so after an insertion above it the selection is on a different
// item.
void TableView::reloadData() {
    ++m_reloadCount;
    const int scroll = verticalScrollBar()->value();
    QWidget* focused = m_body && m_body->isAncestorOf(focusWidget()) ? focusWidget() : nullptr;
    // Gives a path only when a cell itself has the focus, not a control inside one.
    const std::optional<IndexPath> focusedPath =
        focused ? indexPathForCell(qobject_cast<TableViewCell*>(focused)) : std::nullopt;

    // Cleared before the data source is asked, so during the rebuild the lookups know just the
    // sections finished so far.
    m_sections.clear();
    m_body = new QWidget;
    m_body->setBackgroundRole(m_style == Style::Plain ? QPalette::Base : QPalette::Window);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(m_style == Style::InsetGrouped ? 16 : 0, 0, m_style == Style::InsetGrouped ? 16 : 0, 12);
    layout->setSpacing(0);

    // Without a data source the table becomes empty.
    const int sections = m_dataSource ? m_dataSource->numberOfSections(this) : 0;
    for (int s = 0; s < sections; ++s) {
        Section section;
        const int headerHeight = m_delegate ? m_delegate->heightForHeader(this, s) : automaticDimension;
        const int footerHeight = m_delegate ? m_delegate->heightForFooter(this, s) : automaticDimension;
        layout->addWidget(makeCaption(m_dataSource->titleForHeader(this, s), headerHeight, true));

        auto* group = new QFrame;
        group->setFrameShape(m_style == Style::Plain ? QFrame::NoFrame : QFrame::StyledPanel);
        auto* rows = new QVBoxLayout(group);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(1);
        const int count = m_dataSource->numberOfRows(this, s);
        for (int r = 0; r < count; ++r) {
            TableViewCell* cell = m_dataSource->cellForRow(this, IndexPath{s, r});
            // A blank cell stands in for a missing one, so that row numbers still match the data
            // source.
            if (!cell) cell = new TableViewCell;
            rows->addWidget(cell);
            section.cells.append(cell);
            wireCell(cell);
        }
        // An empty section shows its captions but no empty frame.
        group->setVisible(count > 0);
        layout->addWidget(group);
        layout->addWidget(makeCaption(m_dataSource->titleForFooter(this, s), footerHeight, false));
        section.group = group;
        m_sections.append(section);
    }
    // Takes up the spare height, so a short table stays at the top.
    layout->addStretch(1);

    setWidget(m_body);  // deletes the previous body and its cells
    // If row 5 was selected and its section now has 3 rows, the selection is dropped.
    if (m_selected && !cellForRow(*m_selected)) m_selected.reset();
    if (m_selected) cellForRow(*m_selected)->setSelected(true);
    verticalScrollBar()->setValue(scroll);
    if (focusedPath)
        if (TableViewCell* cell = cellForRow(*focusedPath)) cell->setFocus(Qt::OtherFocusReason);
}

// The handlers look the path up when the signal arrives. A cell that reloadRows has replaced but
// not yet deleted finds no path, and its late signals are ignored.
void TableView::wireCell(TableViewCell* cell) {
    cell->setActivatesOnDoubleClick(m_activatesOnDoubleClick);
    connect(cell, &TableViewCell::contextMenuRequested, this, [this, cell](const QPoint& globalPos) {
        if (const std::optional<IndexPath> path = indexPathForCell(cell); path && m_delegate)
            m_delegate->contextMenuRequested(this, *path, globalPos);
    });
    connect(cell, &TableViewCell::accessoryButtonTapped, this, [this, cell] {
        if (const std::optional<IndexPath> path = indexPathForCell(cell); path && m_delegate)
            m_delegate->accessoryButtonTapped(this, *path);
    });
    connect(cell, &TableViewCell::deleteRequested, this, [this, cell] {
        const std::optional<IndexPath> path = indexPathForCell(cell);
        // The delegate is asked again at this moment, whatever the cell offered.
        if (path && m_delegate && m_delegate->canDeleteRow(this, *path)) m_delegate->commitDeleteRow(this, *path);
    });
    connect(cell, &TableViewCell::activated, this, [this, cell] {
        const std::optional<IndexPath> path = indexPathForCell(cell);
        if (!path) return;
        if (cell->selectionStyle() != TableViewCell::SelectionStyle::None) selectRow(path);
        // From here on only the copied path is used, because a slot or the delegate may reload the
        // table and delete the cell.
        emit rowActivated(*path);
        if (m_delegate) m_delegate->didSelectRow(this, *path);
    });
}

// Swaps single cells and leaves the other rows as they are. It cannot add or remove rows, so the
// row counts must be unchanged; paths without a cell are skipped.
void TableView::reloadRows(const QList<IndexPath>& indexPaths) {
    if (!m_dataSource) return;
    for (const IndexPath& path : indexPaths) {
        TableViewCell* old = cellForRow(path);
        if (!old) continue;
        Section& section = m_sections[path.section];
        auto* rows = section.group ? qobject_cast<QVBoxLayout*>(section.group->layout()) : nullptr;
        if (!rows) continue;
        QWidget* focused = QApplication::focusWidget();
        // Noted before the swap, while the old cell is still in place.
        const bool hadFocus = focused && (focused == old || old->isAncestorOf(focused));

        TableViewCell* cell = m_dataSource->cellForRow(this, path);
        if (!cell) cell = new TableViewCell;
        // replaceWidget hands back the old layout item, which the caller must delete; the old cell
        // itself is not deleted by this.
        delete rows->replaceWidget(old, cell);
        section.cells[path.row] = cell;
        wireCell(cell);
        if (m_selected == path) cell->setSelected(true);
        // A widget added to a parent already on screen stays hidden until it is shown.
        cell->show();
        if (hadFocus) {
            QWidget* target = cell;
            if (focused != old) {
                // Look for the counterpart of the focused control: the first focusable child of
                // the same class and object name. If there is none, the new row takes the focus.
                for (QWidget* child : cell->findChildren<QWidget*>()) {
                    if (child->metaObject() == focused->metaObject() && child->objectName() == focused->objectName() &&
                        child->focusPolicy() != Qt::NoFocus) {
                        target = child;
                        break;
                    }
                }
            }
            target->setFocus(Qt::OtherFocusReason);
        }
        // Hidden only after the focus has moved, as hiding a focused widget sends the focus
        // elsewhere. Deletion waits for the event loop because this call may come from one of the
        // old cell's own signals.
        old->hide();
        old->deleteLater();
    }
}

// Replaces the rows in place if the row counts still match; one changed count leads to a full
// reload. Section numbers out of range are ignored.
void TableView::reloadSections(const QList<int>& sections) {
    if (!m_dataSource) return;
    QList<IndexPath> paths;
    for (int s : sections) {
        if (s < 0 || s >= m_sections.size()) continue;
        if (m_dataSource->numberOfRows(this, s) != m_sections[s].cells.size()) {
            reloadData();
            return;
        }
        // Paths are only collected here, so a mismatch in a later section is found before any cell
        // has been replaced.
        for (int r = 0; r < m_sections[s].cells.size(); ++r) paths.append(IndexPath{s, r});
    }
    reloadRows(paths);
}
