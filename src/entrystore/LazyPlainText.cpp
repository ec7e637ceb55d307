#include "entrystore/LazyPlainText.h"

#include <QStringDecoder>

#include <atomic>
#include <mutex>

namespace {

// As decodeUtf8 decodes after its byte order mark: any further one is text.
QString decodeWithoutBomStripping(QByteArrayView utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

}  // namespace

struct LazyPlainText::Text {
    // Guards utf8 and value until decoded is set; after that value never changes.
    std::mutex mutex;
    std::atomic<bool> decoded{false};
    QByteArray utf8;
    QString value;
};

LazyPlainText::LazyPlainText(QString text) : m_text(std::make_shared<Text>()) {
    m_text->value = std::move(text);
    m_text->decoded = true;
}

LazyPlainText::LazyPlainText(const std::optional<QString>& text) {
    if (text) *this = LazyPlainText(*text);
}

LazyPlainText LazyPlainText::fromValidUtf8(QByteArray utf8) {
    LazyPlainText lazy;
    lazy.m_text = std::make_shared<Text>();
    lazy.m_text->utf8 = std::move(utf8);
    return lazy;
}

const QString& LazyPlainText::operator*() const {
    Text& text = *m_text;
    if (!text.decoded.load(std::memory_order_acquire)) {
        std::lock_guard lock(text.mutex);
        if (!text.decoded.load(std::memory_order_relaxed)) {
            text.value = decodeWithoutBomStripping(text.utf8);
            // The decoded text is the one kept: never both.
            text.utf8 = QByteArray();
            text.decoded.store(true, std::memory_order_release);
        }
    }
    return text.value;
}

LazyPlainText::operator std::optional<QString>() const {
    if (!m_text) return std::nullopt;
    return **this;
}

bool LazyPlainText::isDecoded() const { return !m_text || m_text->decoded.load(std::memory_order_acquire); }

QString LazyPlainText::left(qsizetype length) const {
    if (!m_text) return {};
    if (!isDecoded()) {
        std::lock_guard lock(m_text->mutex);
        if (!m_text->decoded.load(std::memory_order_relaxed)) {
            // A character takes at most four bytes, so these hold the first
            // `length` characters whole; each gives one or two UTF-16 units.
            const QByteArrayView utf8(m_text->utf8);
            const qsizetype needed = length >= utf8.size() / 4 ? utf8.size() : 4 * length + 3;
            return decodeWithoutBomStripping(utf8.first(needed)).left(length);
        }
    }
    return m_text->value.left(length);
}

QByteArray LazyPlainText::toUtf8() const {
    if (!m_text) return {};
    if (!isDecoded()) {
        std::lock_guard lock(m_text->mutex);
        if (!m_text->decoded.load(std::memory_order_relaxed)) return m_text->utf8;
    }
    return m_text->value.toUtf8();
}

bool operator==(const LazyPlainText& a, const LazyPlainText& b) {
    if (a.m_text == b.m_text) return true;
    if (!a.m_text || !b.m_text) return false;
    if (!a.isDecoded() && !b.isDecoded()) {
        // Valid UTF-8 spells each text one way only: the bytes compare as the texts do.
        std::scoped_lock lock(a.m_text->mutex, b.m_text->mutex);
        if (!a.m_text->decoded && !b.m_text->decoded) return a.m_text->utf8 == b.m_text->utf8;
    }
    return *a == *b;
}
