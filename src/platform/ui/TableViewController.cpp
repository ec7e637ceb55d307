/*
 * Makes the controller both data source and delegate of a table that fills it, so a reload asks
 * the virtual methods a subclass overrides. Without overrides the table has no rows.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/TableViewCell.h"

#include <QVBoxLayout>

TableViewController::TableViewController(TableView::Style style, QWidget* parent) : ViewController(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new TableView(style, this);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    layout->addWidget(m_tableView);
}

int TableViewController::numberOfRows(const TableView*, int) const { return 0; }

TableViewCell* TableViewController::cellForRow(TableView*, const IndexPath&) { return new TableViewCell; }

// The first load waits until here because virtual calls made during construction would not reach a
// subclass's overrides.
void TableViewController::viewDidLoad() { m_tableView->reloadData(); }
