#include "platform/WatchFrame.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QtEndian>

#include <cmath>

namespace WatchFrame {

const QString messageKind() { return QStringLiteral("message"); }
const QString replyKind() { return QStringLiteral("reply"); }
const QString userInfoKind() { return QStringLiteral("userInfo"); }

qint64 Reader::wanted() const {
    if (!m_haveHeader) return headerLength - m_header.size();
    return qint64(m_length) - m_body.size();
}

Reader::Result Reader::feed(QByteArrayView bytes) {
    Q_ASSERT(bytes.size() <= wanted());
    if (!m_haveHeader) {
        m_header.append(bytes);
        if (m_header.size() < headerLength) return Result::incomplete;
        m_length = qFromBigEndian<quint32>(m_header.constData());
        m_header.clear();
        if (m_length == 0 || m_length > maximumLength) return Result::badLength;
        m_haveHeader = true;
        return Result::incomplete;
    }
    m_body.append(bytes);
    return m_body.size() == qsizetype(m_length) ? Result::frame : Result::incomplete;
}

QByteArray Reader::takeFrame() {
    m_haveHeader = false;
    m_length = 0;
    return std::exchange(m_body, QByteArray());
}

QByteArray frame(const QByteArray& body) {
    QByteArray out(headerLength, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    return out + body;
}

QByteArray encode(const Envelope& envelope) {
    QCborMap map;
    map.insert(QStringLiteral("kind"), envelope.kind);
    if (envelope.id) map.insert(QStringLiteral("id"), *envelope.id);
    if (envelope.replyTo) map.insert(QStringLiteral("replyTo"), *envelope.replyTo);
    map.insert(QStringLiteral("payload"), QCborMap::fromVariantMap(envelope.payload));
    return frame(map.toCborValue().toCbor());
}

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

std::optional<Envelope> decode(const QByteArray& body, QString& why, std::optional<QString>* payloadRefused) {
    QCborStreamReader reader(body);
    const QCborValue item = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        why = QStringLiteral("not CBOR (%1)").arg(reader.lastError().toString());
        return std::nullopt;
    }
    if (reader.currentOffset() != body.size()) {
        why = QStringLiteral("%1 bytes after the envelope").arg(body.size() - reader.currentOffset());
        return std::nullopt;
    }
    if (!item.isMap()) {
        why = QStringLiteral("the envelope is no map");
        return std::nullopt;
    }
    const QCborMap map = item.toMap();
    Envelope envelope;
    const QCborValue kind = map.value(QStringLiteral("kind"));
    if (!kind.isString() ||
        (kind.toString() != messageKind() && kind.toString() != replyKind() && kind.toString() != userInfoKind())) {
        why = QStringLiteral("no known \"kind\"");
        return std::nullopt;
    }
    envelope.kind = kind.toString();
    for (const auto& [key, target] : {std::pair{QStringLiteral("id"), &envelope.id},
                                      std::pair{QStringLiteral("replyTo"), &envelope.replyTo}}) {
        if (!map.contains(key)) continue;
        const QCborValue value = map.value(key);
        if (!value.isInteger()) {
            why = QStringLiteral("\"%1\" is no integer").arg(key);
            return std::nullopt;
        }
        *target = value.toInteger();
    }
    if (envelope.kind == replyKind() && !envelope.replyTo) {
        why = QStringLiteral("a reply without \"replyTo\"");
        return std::nullopt;
    }
    if (map.contains(QStringLiteral("payload"))) {
        const std::optional<QVariant> payload = toVariant(map.value(QStringLiteral("payload")));
        if (payload && payload->typeId() == QMetaType::QVariantMap) {
            envelope.payload = payload->toMap();
        } else if (payloadRefused) {
            *payloadRefused = payload ? QStringLiteral("the payload is no map")
                                      : QStringLiteral("the payload holds more than plain data");
        }
    }
    return envelope;
}

}  // namespace WatchFrame
