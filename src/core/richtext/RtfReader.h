#pragma once

#include "core/richtext/AttributedString.h"

#include <QByteArray>

#include <optional>

// Reads RTF as common writers produce it (Cocoa, LibreOffice, Word, WordPad).
// Input may come from anywhere: reading never crashes, stops on any input,
// and uses memory in proportion to the input (group nesting, \binN and the
// font and colour tables are bounded).
class RtfReader {
public:
    // Deeper group nesting than this is refused as not RTF.
    static constexpr int maxGroupDepth = 256;
    static constexpr int maxFontTableEntries = 4096;
    static constexpr int maxColorTableEntries = 4096;

    // None when the bytes are not an RTF document.
    static std::optional<AttributedString> read(const QByteArray& rtf);
    // What read() would make of the bytes, found by a scan of the bytes
    // without reading the text (far cheaper than read()).
    struct Scan {
        bool readable = false;  // read() gives a document
        bool complete = false;  // and the group that opens it closes again
    };
    static Scan scan(const QByteArray& rtf);
    static bool isReadable(const QByteArray& rtf) { return scan(rtf).readable; }
};
