/*
 * Walks the document fragment by fragment and merges a new foreground into the links, leaving
 * their other formatting as it is. A null document is ignored, and links already in that colour
 * are skipped, so they cause no edit.
 */
#include "platform/ui/TextLinks.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace TextLinks {

void recolor(QTextDocument* document, const QColor& color) {
    if (!document) return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor() || fragment.charFormat().foreground().color() == color) continue;
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            // A fragment at position 10 with length 4 is selected from 10 to 14.
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setForeground(color);
            cursor.mergeCharFormat(format);
        }
    }
}

}  // namespace TextLinks
