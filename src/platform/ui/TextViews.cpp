/*
 * Helpers that act on a text view or its document and do nothing when given null. One recolours
 * links by merging a foreground into each anchor fragment, the other returns a view to its
 * beginning.
 */
#include "platform/ui/TextViews.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace TextViews {

void recolorLinks(QTextDocument* document, const QColor& color) {
    if (!document) return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor() || fragment.charFormat().foreground().color() == color) continue;
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // The format holds only the foreground, so merging it keeps the link's target, font
            // and underline.
            QTextCharFormat format;
            format.setForeground(color);
            cursor.mergeCharFormat(format);
        }
    }
}

void scrollToStart(QTextEdit* view) {
    if (!view) return;
    QTextCursor start = view->textCursor();
    start.movePosition(QTextCursor::Start);
    // textCursor() returns a copy, so the move takes effect only once it is set back; this also
    // drops any selection.
    view->setTextCursor(start);
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
}

}  // namespace TextViews
