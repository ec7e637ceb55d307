#include "core/richtext/RtfWriter.h"

QByteArray RtfWriter::write(const AttributedString& text) {
    Q_UNUSED(text);
    return QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg1252}");
}
