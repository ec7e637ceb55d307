#pragma once

#include "core/richtext/AttributedString.h"

#include <QByteArray>

#include <memory>
#include <optional>

// An entry's rich text, which a load may keep as the RTF bytes it read: they
// are parsed on first use, once, by whichever thread gets there first, and
// copies share that parse. Most entries of a journal are listed and never
// shown, so most never pay for parsing. Reads like std::optional<AttributedString>.
class LazyAttributedText {
public:
    LazyAttributedText() = default;
    LazyAttributedText(std::nullopt_t) {}                       // NOLINT: converts like an optional
    LazyAttributedText(AttributedString text);                  // NOLINT
    LazyAttributedText(std::optional<AttributedString> text);   // NOLINT
    // Bytes that RtfReader::isReadable() accepts; parsed when first read.
    static LazyAttributedText fromReadableRtf(QByteArray rtf);

    bool has_value() const { return m_text != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Parses first when the text is still RTF bytes.
    const AttributedString& operator*() const;
    const AttributedString* operator->() const { return &**this; }
    operator std::optional<AttributedString>() const;  // NOLINT
    void reset() { m_text.reset(); }
    // Whether the text is there without a parse still to come.
    bool isParsed() const;

    friend bool operator==(const LazyAttributedText& a, const LazyAttributedText& b);

private:
    struct Text;
    std::shared_ptr<Text> m_text;
};
