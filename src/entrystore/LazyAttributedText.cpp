/*
 * Keeps rich text in a shared block that either gets its value at construction or holds RTF bytes
 * until the first dereference parses them. A null block means no text, and operator* must not be
 * used then.
 */
#include "entrystore/LazyAttributedText.h"

#include "core/Log.h"
#include "core/richtext/RtfReader.h"

#include <atomic>
#include <mutex>

struct LazyAttributedText::Text {
    std::once_flag once;
    std::atomic<bool> parsed{false};
    QByteArray rtf;
    AttributedString value;
};

LazyAttributedText::LazyAttributedText(AttributedString text) : m_text(std::make_shared<Text>()) {
    m_text->value = std::move(text);
    m_text->parsed = true;
}

LazyAttributedText::LazyAttributedText(std::optional<AttributedString> text) {
    if (text) *this = LazyAttributedText(std::move(*text));
}

LazyAttributedText LazyAttributedText::fromReadableRtf(QByteArray rtf) {
    LazyAttributedText lazy;
    lazy.m_text = std::make_shared<Text>();
    lazy.m_text->rtf = std::move(rtf);
    return lazy;
}

const AttributedString& LazyAttributedText::operator*() const {
    Text& text = *m_text;
    if (!text.parsed.load(std::memory_order_acquire)) {
        // Threads arriving during the parse wait for it to end. A failed parse also counts as
        // done, so it is logged once and not retried.
        std::call_once(text.once, [&text] {
            if (std::optional<AttributedString> read = RtfReader::read(text.rtf))
                text.value = std::move(*read);
            else
                print(QStringLiteral("Rich text that looked readable could not be read; it is shown empty."));
            text.rtf = QByteArray();
            // Stored last: a reader whose acquire load sees true also sees the finished value.
            text.parsed.store(true, std::memory_order_release);
        });
    }
    return text.value;
}

LazyAttributedText::operator std::optional<AttributedString>() const {
    if (!m_text) return std::nullopt;
    return **this;
}

bool LazyAttributedText::isParsed() const { return !m_text || m_text->parsed.load(std::memory_order_acquire); }

bool operator==(const LazyAttributedText& a, const LazyAttributedText& b) {
    // Copies sharing a block, and two absent texts, are equal without a parse.
    if (a.m_text == b.m_text) return true;
    if (!a.m_text || !b.m_text) return false;
    return *a == *b;
}
