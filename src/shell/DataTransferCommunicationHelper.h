#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The packets the application and its watch companion exchange: requests
// ("request", "comms_version", "data") and replies ("reply", "access_granted",
// "comms_version", "data", "error", "progress"). Parsing never fails: each
// missing or mistyped key falls back to unknown, none, false or "". Pure;
// any thread.
class DataTransferCommunicationHelper {
public:
    enum class MessageType {
        acknowledgement,
        getTimeSinceLastUpdate,
        getEntryGroupList,
        getEntryList,
        getUserSettings,
        getEntry,
        getEntryAttachments,
        saveEntry,
        deleteEntry,
        suggestRefresh,
        ping,
        unknown,
    };

    struct Request {
        MessageType type = MessageType::unknown;
        std::optional<QVariant> data;
    };
    struct ParsedRequest {
        Request request;
        bool commsIncompatible = true;
    };
    struct Reply {
        MessageType type = MessageType::unknown;
        std::optional<QVariant> data;
        std::optional<QString> error;
        std::optional<double> progress;
        bool accessAllowed = false;
    };
    struct ParsedReply {
        Reply reply;
        bool commsIncompatible = true;
    };

    DataTransferCommunicationHelper() = delete;

    static QString rawValue(MessageType type);
    // The case named exactly so (case matters); none for any other text.
    static std::optional<MessageType> messageType(const QString& rawValue);

    // This build's number; "0" when the build has none.
    static QString commsVersion();
    static QString commsVersionFor(const QString& buildNumber);

    static QVariantMap makeRequestPacketData(MessageType type, const std::optional<QVariant>& data = std::nullopt);
    static QVariantMap makeRequestPacketData(const Request& request) {
        return makeRequestPacketData(request.type, request.data);
    }
    static ParsedRequest parseRequestPacketData(const QVariantMap& packet);

    static QVariantMap makeReplyPacketData(MessageType type, const std::optional<QVariant>& data,
                                           const std::optional<QString>& error, std::optional<double> progress,
                                           bool allowAccess);
    static QVariantMap makeReplyPacketData(const Reply& reply) {
        return makeReplyPacketData(reply.type, reply.data, reply.error, reply.progress, reply.accessAllowed);
    }
    static ParsedReply parseReplyPacketData(const QVariantMap& packet);

    // "request" when the packet holds one, else "reply" when it holds one, else none.
    static std::optional<QString> parseType(const QVariantMap& packet);
};
