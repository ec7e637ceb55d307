#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// An entry's plain text, which a load may keep as the UTF-8 bytes it read:
// they are decoded on first full read, once, by whichever thread gets there
// first, and copies share that decoding. Most entries of a journal are listed
// and never shown, so most never pay for decoding nor hold their text twice
// as large. Reads like std::optional<QString>.
class LazyPlainText {
public:
    LazyPlainText() = default;
    LazyPlainText(std::nullopt_t) {}                // NOLINT: converts like an optional
    LazyPlainText(QString text);                    // NOLINT
    LazyPlainText(const std::optional<QString>& text);  // NOLINT
    // Bytes that isValidUtf8() accepts, without a byte order mark; decoded
    // when first read.
    static LazyPlainText fromValidUtf8(QByteArray utf8);

    bool has_value() const { return m_text != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Decodes first when the text is still bytes.
    const QString& operator*() const;
    const QString* operator->() const { return &**this; }
    operator std::optional<QString>() const;  // NOLINT
    void reset() { m_text.reset(); }
    // Whether the text is there without a decoding still to come.
    bool isDecoded() const;

    // The first `length` UTF-16 units of the text (all of it when shorter),
    // decoding only the bytes they need when the text is still bytes.
    QString left(qsizetype length) const;
    // The text as UTF-8: the bytes as read while never decoded.
    QByteArray toUtf8() const;

    friend bool operator==(const LazyPlainText& a, const LazyPlainText& b);

private:
    struct Text;
    std::shared_ptr<Text> m_text;
};
