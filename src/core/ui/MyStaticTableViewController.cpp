/*
 * Gives table screens self-sizing headers and footers, and gathers bursts of size changes into one
 * deferred reload.
 */
#include "core/ui/MyStaticTableViewController.h"

#include <QTimer>

MyStaticTableViewController::MyStaticTableViewController(TableView::Style style, QWidget* parent)
    : TableViewController(style, parent) {}

void MyStaticTableViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    tableView()->setSectionFooterHeight(TableView::automaticDimension);
    tableView()->setEstimatedSectionFooterHeight(44);
}

int MyStaticTableViewController::heightForHeader(const TableView*, int) const { return TableView::automaticDimension; }

int MyStaticTableViewController::heightForFooter(const TableView*, int) const { return TableView::automaticDimension; }

void MyStaticTableViewController::viewWillTransitionToSize(const QSize& size) {
    TableViewController::viewWillTransitionToSize(size);
    // A window drag resizes many times; one reload per turn of the event loop.
    if (m_reloadQueued) return;
    m_reloadQueued = true;
    // The zero timer fires once control is back in the event loop, and not at all if the screen is
    // destroyed first, as it is the context object. The flag is cleared before the reload, so a
    // size change during the reload can queue another.
    QTimer::singleShot(0, this, [this] {
        m_reloadQueued = false;
        tableView()->reloadData();
    });
}
