#include "core/richtext/RtfReader.h"

std::optional<AttributedString> RtfReader::read(const QByteArray& rtf) {
    Q_UNUSED(rtf);
    return std::nullopt;
}
