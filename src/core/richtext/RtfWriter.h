#pragma once

#include "core/richtext/AttributedString.h"

#include <QByteArray>

// Writes Cocoa-style RTF (face names with \b and \i, \fsN,
// \colortbl, HYPERLINK fields, \uN for characters outside cp1252) that Cocoa,
// LibreOffice and RtfReader open with the same text and formatting.
class RtfWriter {
public:
    static QByteArray write(const AttributedString& text);
};
