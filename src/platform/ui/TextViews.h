#pragma once

#include <QColor>

class QTextDocument;
class QTextEdit;

// Small habits of the read-only text views.
namespace TextViews {

// Rich text takes its link colour from the application's palette when it is
// set; a screen in the other style (dark over light) paints them again.
void recolorLinks(QTextDocument* document, const QColor& color);

// Back to the first line, the cursor at the start: where a text opens.
void scrollToStart(QTextEdit* view);

}  // namespace TextViews
