#pragma once

#include "core/richtext/AttributedString.h"
#include "core/richtext/RtfReader.h"
#include "core/richtext/RtfWriter.h"

#include <QByteArray>
#include <QString>

namespace rtfcheck {

// Reads untrusted RTF and checks what must hold for any input: whatever the
// reader accepts, the writer writes and the reader reads back to the same
// runs, and the HTML writer takes it; the readable scan says yes exactly when
// the reader reads. Returns an empty text when all holds,
// otherwise what went wrong.
inline QString checkInput(const QByteArray& input) {
    const std::optional<AttributedString> first = RtfReader::read(input);
    if (RtfReader::isReadable(input) != first.has_value())
        return QStringLiteral("the readable scan and the reader disagree");
    if (!first)
        return {};
    const QString& text = first->string();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return QStringLiteral("unpaired high surrogate at %1").arg(i);
            ++i;
        } else if (c.isLowSurrogate()) {
            return QStringLiteral("unpaired low surrogate at %1").arg(i);
        }
    }
    const QByteArray written = RtfWriter::write(*first);
    for (const char b : written) {
        if (static_cast<unsigned char>(b) >= 0x80)
            return QStringLiteral("writer produced a non-ASCII byte");
    }
    const std::optional<AttributedString> second = RtfReader::read(written);
    if (!second)
        return QStringLiteral("writer output does not read back");
    if (!(*second == *first))
        return QStringLiteral("round trip changed the text or its runs");
    if (!first->htmlFragmentWithUniqueClasses())
        return QStringLiteral("no HTML fragment");
    return {};
}

}  // namespace rtfcheck
