#include "core/richtext/HtmlWriter.h"

QString HtmlWriter::write(const AttributedString& text) {
    Q_UNUSED(text);
    return QStringLiteral("<html><head></head><body></body></html>");
}
