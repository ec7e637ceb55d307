#include "core/richtext/TextDocumentBridge.h"

#include <QTextDocument>

void TextDocumentBridge::setContent(QTextDocument& document, const AttributedString& text) {
    document.setPlainText(text.string());
}

AttributedString TextDocumentBridge::attributedString(const QTextDocument& document) {
    return AttributedString(document.toPlainText());
}
