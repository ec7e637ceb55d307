#pragma once

#include <QList>

class QAction;
class QObject;
class QToolBar;

// Filling a QToolBar with bar button items: plain actions become tool
// buttons (menus open at once), QWidgetActions their widgets, and the
// flexible-space item a stretch.
namespace BarItems {

// An item that takes the free room between its neighbours.
QAction* makeFlexibleSpace(QObject* parent);
bool isFlexibleSpace(const QAction* action);

void fill(QToolBar* bar, const QList<QAction*>& items);

}  // namespace BarItems
