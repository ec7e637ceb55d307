#pragma once

#include <QMargins>
#include <QString>

class QVBoxLayout;
class QWidget;

// A screen whose controls stand in one column that scrolls up and down when
// the window is too short for it, never sideways.
namespace ScrollingColumn {

// Fills the screen with the scrolling area and returns the column to add to;
// the column's widgets take its parent widget as theirs.
QVBoxLayout* install(QWidget* screen, const QString& objectName, const QMargins& margins, int spacing);

}  // namespace ScrollingColumn
