/*
 * Turns envelopes into length-prefixed CBOR frames and back. On the way out, encode() builds a map
 * and frame() puts the length before it; fits() works out beforehand whether a payload stays under
 * the limit. On the way in, a Reader gathers a body over several feed() calls, and takeFrame()
 * must empty it before the next one. decode() then walks the envelope as a stream, notes only
 * where the payload lies, and converts those bytes last through a PlainReader, under a budget and
 * a depth limit. toVariant() is the separate route for a value already parsed into a QCborValue.
 */
#include "platform/WatchFrame.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace WatchFrame {

// decode() accepts only these three words, spelled exactly so. encode() writes whatever kind the
// envelope holds, so the sender must use one of them.
const QString messageKind() { return QStringLiteral("message"); }
const QString replyKind() { return QStringLiteral("reply"); }
const QString userInfoKind() { return QStringLiteral("userInfo"); }

// Counts header bytes first and body bytes after, so one feed() cannot cross the boundary between
// them. After the header 00 00 01 00 it returns 256, and 156 once 100 bytes of the body are in.
// With the body whole it is 0 until takeFrame() resets the reader.
qint64 Reader::wanted() const {
    if (!m_haveHeader) return headerLength - m_header.size();
    return qint64(m_length) - m_body.size();
}

Reader::Result Reader::feed(QByteArrayView bytes) {
    Q_ASSERT(bytes.size() <= wanted());
    if (!m_haveHeader) {
        m_header.append(bytes);
        // The header may itself arrive in pieces; they wait in m_header until all four bytes are
        // there.
        if (m_header.size() < headerLength) return Result::incomplete;
        m_length = qFromBigEndian<quint32>(m_header.constData());
        m_header.clear();
        // Exactly 16 MiB still passes. On a bad length m_length keeps its value, which is what
        // declaredLength() reports afterwards.
        if (m_length == 0 || m_length > maximumLength) return Result::badLength;
        m_haveHeader = true;
        // Grown once, not copied again and again as the body comes in.
        m_body.reserve(qsizetype(m_length));
        return Result::incomplete;
    }
    m_body.append(bytes);
    return m_body.size() == qsizetype(m_length) ? Result::frame : Result::incomplete;
}

// Call it only after feed() returned Result::frame, since it hands over whatever m_body holds.
// Clearing m_haveHeader makes the next bytes count as a header again.
QByteArray Reader::takeFrame() {
    m_haveHeader = false;
    m_length = 0;
    return std::exchange(m_body, QByteArray());
}

QByteArray frame(const QByteArray& body) {
    QByteArray out(headerLength, Qt::Uninitialized);
    // All four uninitialized bytes are overwritten here: a body of 300 bytes gets 00 00 01 2C. The
    // length covers the body alone, not the header.
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

QByteArray encode(const Envelope& envelope) {
    QCborMap map;
    map.insert(QStringLiteral("kind"), envelope.kind);
    // An absent id leaves no key at all, so decode() on the other side finds the optional empty
    // rather than a null, which it would reject.
    if (envelope.id) map.insert(QStringLiteral("id"), *envelope.id);
    if (envelope.replyTo) map.insert(QStringLiteral("replyTo"), *envelope.replyTo);
    map.insert(QStringLiteral("payload"), QCborMap::fromVariantMap(envelope.payload));
    return frame(map.toCborValue().toCbor());
}

// maxDepth is the number of container levels still allowed: with 1, a list of numbers converts but
// a list inside that list does not. One element that cannot be converted refuses the whole value;
// nothing is dropped silently.
std::optional<QVariant> toVariant(const QCborValue& value, int maxDepth) {
    switch (value.type()) {
    case QCborValue::Integer: return QVariant(qlonglong(value.toInteger()));
    case QCborValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return QVariant(d);
    }
    case QCborValue::True: return QVariant(true);
    case QCborValue::False: return QVariant(false);
    case QCborValue::String: return QVariant(value.toString());
    case QCborValue::Array: {
        if (maxDepth <= 0) return std::nullopt;
        QVariantList list;
        const QCborArray array = value.toArray();
        list.reserve(array.size());
        for (const QCborValue& element : array) {
            std::optional<QVariant> converted = toVariant(element, maxDepth - 1);
            if (!converted) return std::nullopt;
            list.append(std::move(*converted));
        }
        return QVariant(list);
    }
    case QCborValue::Map: {
        if (maxDepth <= 0) return std::nullopt;
        QVariantMap map;
        const QCborMap cbor = value.toMap();
        for (auto it = cbor.constBegin(); it != cbor.constEnd(); ++it) {
            if (!it.key().isString()) return std::nullopt;
            std::optional<QVariant> converted = toVariant(it.value(), maxDepth - 1);
            if (!converted) return std::nullopt;
            map.insert(it.key().toString(), std::move(*converted));
        }
        return QVariant(map);
    }
    default: return std::nullopt;
    }
}

namespace {

// Reads one plain-data item from the stream, charging the budget as it goes.
// On refusal the stream is left mid-item and `refusal` says why; a stream
// error is left to the reader's lastError().
class PlainReader {
public:
    PlainReader(QCborStreamReader& reader, qint64 budget) : m_reader(reader), m_left(budget) {}

    // Recurses once per nested item and lowers maxDepth at each container. After an empty result
    // the caller must stop, and tells the two causes apart by refusal(): set for a refusal, empty
    // for a stream error.
    std::optional<QVariant> read(int maxDepth) {
        if (!charge(decodedItemCost)) return std::nullopt;
        QCborStreamReader& r = m_reader;
        switch (r.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 value = r.toUnsignedInteger();
            r.next();
            // CBOR's unsigned range reaches 2^64 - 1, beyond qint64. Larger values become doubles
            // and may lose their low digits; decode() relies on this change of type to spot an id
            // out of range.
            if (value > quint64(std::numeric_limits<qint64>::max())) return QVariant(double(value));
            return QVariant(qlonglong(value));
        }
        case QCborStreamReader::NegativeInteger: {
            // The absolute value; 0 stands for -2^64.
            const quint64 magnitude = quint64(r.toNegativeInteger());
            r.next();
            if (magnitude == 0) return QVariant(-18446744073709551616.0);
            // The negative side of qint64 reaches one further than the positive, hence the + 1: a
            // magnitude of exactly 2^63 is still an integer.
            if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1) return QVariant(-double(magnitude));
            // The subtraction wraps in unsigned arithmetic, which is well defined: magnitude 5
            // gives 2^64 - 5, read back as -5. Negating a signed 2^63 would overflow.
            return QVariant(qlonglong(0 - magnitude));
        }
        case QCborStreamReader::Float16:
        case QCborStreamReader::Float:
        case QCborStreamReader::Double: {
            const double d = r.isFloat16() ? double(float(r.toFloat16())) : r.isFloat() ? double(r.toFloat()) : r.toDouble();
            r.next();
            if (!std::isfinite(d)) return refuse(QStringLiteral("the payload holds more than plain data"));
            return QVariant(d);
        }
        case QCborStreamReader::SimpleType:
            if (r.isBool()) {
                const bool b = r.toBool();
                r.next();
                return QVariant(b);
            }
            return refuse(QStringLiteral("the payload holds more than plain data"));
        case QCborStreamReader::String: {
            std::optional<QString> text = readText();
            if (!text) return std::nullopt;
            return QVariant(std::move(*text));
        }
        case QCborStreamReader::Array: {
            if (maxDepth <= 0) return refuse(QStringLiteral("the payload holds more than plain data"));
            // A container of undeclared length skips this check; its elements are still charged
            // one at a time as read() reaches them.
            if (r.isLengthKnown() && !fitsCount(r.length())) return std::nullopt;
            QVariantList list;
            if (!r.enterContainer()) return std::nullopt;
            while (r.lastError() == QCborError::NoError && r.hasNext()) {
                std::optional<QVariant> element = read(maxDepth - 1);
                if (!element) return std::nullopt;
                list.append(std::move(*element));
            }
            // The loop also ends on a stream error, so the error is checked again before the list
            // counts as complete.
            if (r.lastError() != QCborError::NoError || !r.leaveContainer()) return std::nullopt;
            return QVariant(std::move(list));
        }
        case QCborStreamReader::Map: {
            if (maxDepth <= 0) return refuse(QStringLiteral("the payload holds more than plain data"));
            // A pair is two items, a key and a value, and both are charged below.
            if (r.isLengthKnown() && !fitsCount(r.length() * 2)) return std::nullopt;
            QVariantMap map;
            if (!r.enterContainer()) return std::nullopt;
            while (r.lastError() == QCborError::NoError && r.hasNext()) {
                if (!r.isString()) return refuse(QStringLiteral("the payload holds more than plain data"));
                // The key's item cost is charged here because readText() charges only for
                // characters; the value's is charged inside read().
                if (!charge(decodedItemCost)) return std::nullopt;
                std::optional<QString> key = readText();
                if (!key) return std::nullopt;
                std::optional<QVariant> value = read(maxDepth - 1);
                if (!value) return std::nullopt;
                // A repeated key replaces the earlier value, so the last one wins, though every
                // copy has been paid for.
                map.insert(std::move(*key), std::move(*value));
            }
            if (r.lastError() != QCborError::NoError || !r.leaveContainer()) return std::nullopt;
            return QVariant(std::move(map));
        }
        default: return refuse(QStringLiteral("the payload holds more than plain data"));
        }
    }

    const std::optional<QString>& refusal() const { return m_refusal; }

private:
    // Returns nullopt so that a caller can refuse and leave in one statement. The first reason is
    // kept.
    std::nullopt_t refuse(const QString& why) {
        if (!m_refusal) m_refusal = why;
        return std::nullopt;
    }
    bool charge(qint64 cost) {
        m_left -= cost;
        if (m_left >= 0) return true;
        refuse(QStringLiteral("the payload would decode to more than its frame allows"));
        return false;
    }
    // A declared count is checked before anything is kept for it.
    bool fitsCount(quint64 items) {
        // Dividing the budget avoids multiplying a count from the wire, which could overflow. For
        // a 1000-byte body the budget is 67536; the container's own 96 leaves 67440, so at most
        // 702 items may be declared.
        if (items <= quint64(m_left / decodedItemCost)) return true;
        refuse(QStringLiteral("the payload would decode to more than its frame allows"));
        return false;
    }
    std::optional<QString> readText() {
        QCborStreamReader& r = m_reader;
        QString text;
        for (;;) {
            // One UTF-8 byte becomes at most one UTF-16 unit, so twice the byte count covers the
            // decoded text: 10 ASCII bytes cost 20. It is charged before readString() allocates
            // anything.
            if (r.isLengthKnown() && !charge(qint64(r.currentStringChunkSize()) * 2)) return std::nullopt;
            const QCborStreamReader::StringResult<QString> chunk = r.readString();
            if (chunk.status == QCborStreamReader::Error) return std::nullopt;
            if (chunk.status == QCborStreamReader::EndOfString) break;
            text += chunk.data;
        }
        return text;
    }

    QCborStreamReader& m_reader;
    qint64 m_left;
    std::optional<QString> m_refusal;
};

// A text item of the envelope itself; its size is bounded by the frame's.
std::optional<QString> readWholeText(QCborStreamReader& reader) {
    QString text;
    for (;;) {
        const QCborStreamReader::StringResult<QString> chunk = reader.readString();
        if (chunk.status == QCborStreamReader::Error) return std::nullopt;
        if (chunk.status == QCborStreamReader::EndOfString) return text;
        text += chunk.data;
    }
}

QString streamError(QCborStreamReader& reader) {
    return QStringLiteral("not CBOR (%1)").arg(reader.lastError().toString());
}

}  // namespace

// Returns nothing and sets `why` when the envelope itself is bad. A payload that cannot be used
// does not lose the envelope: it comes back with an empty payload, so its kind and ids still reach
// the caller.
std::optional<Envelope> decode(const QByteArray& body, QString& why, std::optional<QString>* payloadRefused) {
    // The envelope's own keys are read here; the payload is only stepped over
    // (no allocation) and converted afterwards from its own bytes.
    QCborStreamReader reader(body);
    if (reader.lastError() != QCborError::NoError) {
        why = streamError(reader);
        return std::nullopt;
    }
    if (!reader.isMap()) {
        // Stepping over the item first lets the reason be exact: broken CBOR, bytes left over, or
        // one sound item that is no map.
        if (!reader.next() || reader.lastError() != QCborError::NoError) {
            why = streamError(reader);
        } else {
            why = reader.currentOffset() != body.size()
                      ? QStringLiteral("%1 bytes after the envelope").arg(body.size() - reader.currentOffset())
                      : QStringLiteral("the envelope is no map");
        }
        return std::nullopt;
    }
    Envelope envelope;
    std::optional<QString> kind;
    std::optional<std::pair<qint64, qint64>> payloadSpan;
    bool badId = false;
    QString badIdKey;
    // Shares the envelope's reader, so reading an id through it also moves the loop below forward.
    PlainReader small(reader, 64 * 1024);
    if (!reader.enterContainer()) {
        why = streamError(reader);
        return std::nullopt;
    }
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        std::optional<QString> key;
        // A key that is no text is stepped over and `key` stays empty. An empty optional equals
        // none of the names below, so its value is skipped like that of an unknown key.
        if (reader.isString()) {
            key = readWholeText(reader);
            if (!key) break;
        } else if (!reader.next()) {
            break;
        }
        if (reader.lastError() != QCborError::NoError || !reader.hasNext()) break;
        if (key == QLatin1String("payload")) {
            // next() passes the whole item, nested containers included, so the two offsets enclose
            // exactly the payload's bytes. If the key is repeated, the last span counts.
            const qint64 start = reader.currentOffset();
            if (!reader.next()) break;
            payloadSpan = std::pair{start, reader.currentOffset()};
        } else if (key == QLatin1String("kind") && reader.isString()) {
            kind = readWholeText(reader);
            if (!kind) break;
        } else if (key == QLatin1String("id") || key == QLatin1String("replyTo")) {
            std::optional<qint64>& target = *key == QLatin1String("id") ? envelope.id : envelope.replyTo;
            if (reader.isUnsignedInteger() || reader.isNegativeInteger()) {
                std::optional<QVariant> value = small.read(0);
                if (!value) break;
                // An integer outside qint64, such as 2^63, comes back as a double and falls
                // through to be marked as a bad id.
                if (value->typeId() == QMetaType::LongLong) {
                    target = value->toLongLong();
                    continue;
                }
            } else if (!reader.next()) {
                break;
            }
            // The first bad key is the one reported. The mark stays even if the same key follows
            // with a good integer.
            if (!badId) badIdKey = *key;
            badId = true;
        } else if (key == QLatin1String("kind")) {
            if (!reader.next()) break;
            // An empty kind matches none of the known ones, so a kind that is no text is refused
            // after the loop, even if a valid one came before it.
            kind = QString();
        } else if (!reader.next()) {
            break;
        }
    }
    if (reader.lastError() != QCborError::NoError || !reader.leaveContainer() ||
        reader.lastError() != QCborError::NoError) {
        why = streamError(reader);
        // The walk can fail without a stream error being set; the reason then has to come from
        // here.
        if (reader.lastError() == QCborError::NoError) why = QStringLiteral("not CBOR (the envelope is cut short)");
        return std::nullopt;
    }
    if (reader.currentOffset() != body.size()) {
        why = QStringLiteral("%1 bytes after the envelope").arg(body.size() - reader.currentOffset());
        return std::nullopt;
    }
    // The kind is judged before the ids, so an envelope with both faults is reported for its kind.
    if (!kind || (*kind != messageKind() && *kind != replyKind() && *kind != userInfoKind())) {
        why = QStringLiteral("no known \"kind\"");
        return std::nullopt;
    }
    envelope.kind = *kind;
    if (badId) {
        why = QStringLiteral("\"%1\" is no integer").arg(badIdKey);
        return std::nullopt;
    }
    if (envelope.kind == replyKind() && !envelope.replyTo) {
        why = QStringLiteral("a reply without \"replyTo\"");
        return std::nullopt;
    }
    // An envelope without a payload is accepted: the map stays empty and payloadRefused is left
    // untouched.
    if (payloadSpan) {
        const auto [start, end] = *payloadSpan;
        QCborStreamReader payloadReader(body.constData() + start, qsizetype(end - start));
        PlainReader plain(payloadReader, decodedBudget(body.size()));
        // Asked before read(), which moves the reader past the item.
        const bool isMap = payloadReader.isMap();
        const std::optional<QVariant> payload = plain.read(maximumPayloadDepth);
        if (payload && isMap) {
            envelope.payload = payload->toMap();
        } else if (payloadRefused) {
            *payloadRefused = payload ? QStringLiteral("the payload is no map")
                                      : plain.refusal().value_or(QStringLiteral("the payload holds more than plain data"));
        }
    }
    return envelope;
}

namespace {
// The bytes of a CBOR item's head: an argument below 24 sits in the first byte, larger ones follow
// it in 1, 2, 4 or 8 bytes. So 23 takes 1 byte, 24 takes 2 and 256 takes 3.
qint64 headSize(quint64 argument) {
    return argument < 24 ? 1 : argument < 0x100 ? 2 : argument < 0x10000 ? 3 : argument < 0x100000000ull ? 5 : 9;
}

// Counts the UTF-8 bytes without converting the text. "é" is 2 bytes plus a head of 1, so 3.
qint64 textSize(QStringView text) {
    qint64 bytes = 0;
    const qsizetype n = text.size();
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            ++bytes;
        } else if (u < 0x800) {
            // A surrogate pair is one character of 4 bytes, and the extra step skips its low half.
            // An unpaired surrogate counts 3, like other units from 0x800 up.
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(units[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return headSize(quint64(bytes)) + bytes;
}
}  // namespace

// Adds up heads, texts and elements recursively. The map {"a": 1} gives 1 for the map's head, 2
// for the key and 9 for the number, 12 in all, where the encoded form takes 4.
qint64 sizeBound(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: return textSize(value.toString());
    case QMetaType::QStringList: {
        const QStringList list = value.toStringList();
        qint64 total = headSize(quint64(list.size()));
        for (const QString& text : list) total += textSize(text);
        return total;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        qint64 total = headSize(quint64(list.size()));
        for (const QVariant& element : list) total += sizeBound(element);
        return total;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qint64 total = headSize(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) total += textSize(it.key()) + sizeBound(it.value());
        return total;
    }
    // A head byte and 8 bytes of value are the widest a number gets; Booleans and nulls take less,
    // so the sum may only be too high.
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return 9;
    // Anything else is measured by encoding it.
    default: return QCborValue::fromVariant(value).toCbor().size();
    }
}

qint64 payloadSize(const QVariantMap& payload) { return sizeBound(QVariant(payload)); }

// The envelope's own keys, its longest kind and two ids at their widest come to 52 bytes, within
// envelopeOverhead. A true result therefore holds whichever ids are added later. The frame's
// 4-byte header does not count towards maximumLength.
bool fits(const QVariantMap& payload) {
    return payloadSize(payload) + envelopeOverhead <= qint64(maximumLength);
}

}  // namespace WatchFrame
