#pragma once

#include <QColor>

class QTextDocument;

// Rich text takes its link colour from the application's palette when it is
// set; a screen in the other style (dark over light) paints them again.
namespace TextLinks {

void recolor(QTextDocument* document, const QColor& color);

}  // namespace TextLinks
