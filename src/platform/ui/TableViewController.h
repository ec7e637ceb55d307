#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// A screen that is one table. Subclasses answer the data-source and delegate
// questions (sections, rows, cells, captions, selection); the table loads
// when the view loads.
class TableViewController : public ViewController, public TableView::DataSource, public TableView::Delegate {
    Q_OBJECT
public:
    explicit TableViewController(TableView::Style style = TableView::Style::InsetGrouped, QWidget* parent = nullptr);

    TableView* tableView() const { return m_tableView; }

    int numberOfRows(const TableView* tableView, int section) const override;
    TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    TableView* m_tableView = nullptr;
};
