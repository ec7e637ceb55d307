#pragma once

#include "platform/ui/TableViewController.h"

// The base of the table screens: section captions size to their text, and
// the whole table reloads when the screen changes size.
class MyStaticTableViewController : public TableViewController {
    Q_OBJECT
public:
    explicit MyStaticTableViewController(TableView::Style style = TableView::Style::InsetGrouped,
                                         QWidget* parent = nullptr);

    int heightForHeader(const TableView* tableView, int section) const override;
    int heightForFooter(const TableView* tableView, int section) const override;

protected:
    void viewDidLoad() override;
    void viewWillTransitionToSize(const QSize& size) override;

private:
    bool m_reloadQueued = false;
};
