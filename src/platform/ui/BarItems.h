#pragma once

#include <QColor>
#include <QIcon>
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

// Draws the bar's icons in the tint colour; an invalid colour restores them.
void applyTint(QToolBar* bar, const QColor& tint);
QIcon tinted(const QIcon& icon, const QColor& tint, const QSize& size);

}  // namespace BarItems
