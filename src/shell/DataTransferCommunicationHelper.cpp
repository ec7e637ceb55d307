/*
 * Turns typed requests and replies into key-value packets and reads them back. A message type
 * travels as text, taken from one table that serves both directions. Both parsers use the same
 * small helpers, which replace a missing or mistyped value with a fallback, and both compare the
 * packet's version with this build's. An incompatible packet is still read in full; the flag
 * leaves the decision to the caller.
 */
#include "shell/DataTransferCommunicationHelper.h"

#include <array>

namespace {
using MessageType = DataTransferCommunicationHelper::MessageType;

// The order must match the enum MessageType, since the position is cast to the case and back: 7 is
// saveEntry on both sides. A new case needs its text at the same place and a larger array.
const std::array<QString, 12>& rawValues() {
    static const std::array<QString, 12> values{
        QStringLiteral("acknowledgement"), QStringLiteral("getTimeSinceLastUpdate"),
        QStringLiteral("getEntryGroupList"), QStringLiteral("getEntryList"),
        QStringLiteral("getUserSettings"), QStringLiteral("getEntry"),
        QStringLiteral("getEntryAttachments"), QStringLiteral("saveEntry"),
        QStringLiteral("deleteEntry"), QStringLiteral("suggestRefresh"),
        QStringLiteral("ping"), QStringLiteral("unknown")};
    return values;
}

// Tests the stored type because QVariant would convert: the number 5 gives the fallback and not
// "5".
QString textOr(const QVariant& value, const QString& fallback) {
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

// Two fallbacks meet here. A value that is no text is looked up as "unknown", and a text the table
// does not hold gives none, which also becomes unknown.
MessageType typeOf(const QVariant& value) {
    return DataTransferCommunicationHelper::messageType(textOr(value, QStringLiteral("unknown")))
        .value_or(MessageType::unknown);
}

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// Tells a missing key from a key with an empty value: the second gives an optional that holds an
// invalid QVariant.
std::optional<QVariant> dataOf(const QVariantMap& packet) {
    const auto it = packet.constFind(QStringLiteral("data"));
    if (it == packet.constEnd()) return std::nullopt;
    return *it;
}
}  // namespace

// at() checks the range, so a number cast to the enum beyond its last case throws instead of
// reading past the table.
QString DataTransferCommunicationHelper::rawValue(MessageType type) { return rawValues().at(size_t(type)); }

std::optional<MessageType> DataTransferCommunicationHelper::messageType(const QString& raw) {
    for (size_t i = 0; i < rawValues().size(); ++i)
        if (rawValues()[i] == raw) return MessageType(i);
    return std::nullopt;
}

QString DataTransferCommunicationHelper::commsVersionFor(const QString& buildNumber) {
    return buildNumber.isEmpty() ? QStringLiteral("0") : buildNumber;
}

// Worked out once, on the first call. PENMOOR_BUILD has to be a string literal. Two sides built
// without a number both say "0" and count as compatible.
QString DataTransferCommunicationHelper::commsVersion() {
#ifdef PENMOOR_BUILD
    static const QString version = commsVersionFor(QStringLiteral(PENMOOR_BUILD));
#else
    static const QString version = commsVersionFor(QString());
#endif
    return version;
}

QVariantMap DataTransferCommunicationHelper::makeRequestPacketData(MessageType type,
                                                                   const std::optional<QVariant>& data) {
    QVariantMap packet{{QStringLiteral("request"), rawValue(type)}, {QStringLiteral("comms_version"), commsVersion()}};
    // Without data the key is left out, which dataOf() reads back as none.
    if (data) packet.insert(QStringLiteral("data"), *data);
    return packet;
}

DataTransferCommunicationHelper::ParsedRequest DataTransferCommunicationHelper::parseRequestPacketData(
    const QVariantMap& packet) {
    ParsedRequest parsed;
    // Any difference counts, newer or older: "41" does not fit "42". A packet without a version is
    // incompatible as well, because commsVersion() is not empty.
    parsed.commsIncompatible = textOr(packet.value(QStringLiteral("comms_version")), QString()) != commsVersion();
    parsed.request.type = typeOf(packet.value(QStringLiteral("request")));
    parsed.request.data = dataOf(packet);
    return parsed;
}

QVariantMap DataTransferCommunicationHelper::makeReplyPacketData(MessageType type, const std::optional<QVariant>& data,
                                                                 const std::optional<QString>& error,
                                                                 std::optional<double> progress, bool allowAccess) {
    // These three keys are in every reply; the optional ones are added only when they hold a
    // value.
    QVariantMap packet{{QStringLiteral("reply"), rawValue(type)},
                       {QStringLiteral("access_granted"), allowAccess},
                       {QStringLiteral("comms_version"), commsVersion()}};
    if (data) packet.insert(QStringLiteral("data"), *data);
    if (error) packet.insert(QStringLiteral("error"), *error);
    if (progress) packet.insert(QStringLiteral("progress"), *progress);
    return packet;
}

DataTransferCommunicationHelper::ParsedReply DataTransferCommunicationHelper::parseReplyPacketData(
    const QVariantMap& packet) {
    ParsedReply parsed;
    const QVariant access = packet.value(QStringLiteral("access_granted"));
    // Access needs a real boolean: the number 1 or the text "true" is read as refused.
    parsed.reply.accessAllowed = access.typeId() == QMetaType::Bool && access.toBool();
    parsed.commsIncompatible = textOr(packet.value(QStringLiteral("comms_version")), QString()) != commsVersion();
    parsed.reply.data = dataOf(packet);
    if (const QVariant error = packet.value(QStringLiteral("error")); error.typeId() == QMetaType::QString)
        parsed.reply.error = error.toString();
    // Whole numbers are accepted beside fractions, so an integer 1 becomes 1.0. The range is not
    // limited here.
    if (const QVariant progress = packet.value(QStringLiteral("progress")); isNumber(progress))
        parsed.reply.progress = progress.toDouble();
    parsed.reply.type = typeOf(packet.value(QStringLiteral("reply")));
    return parsed;
}

// Looks at the key alone: a "request" with a mistyped value is still a request, and parsing then
// gives it the type unknown.
std::optional<QString> DataTransferCommunicationHelper::parseType(const QVariantMap& packet) {
    if (packet.contains(QStringLiteral("request"))) return QStringLiteral("request");
    if (packet.contains(QStringLiteral("reply"))) return QStringLiteral("reply");
    return std::nullopt;
}
