#pragma once

// What the fuzz target and the corpus replay check of one input: the bytes a
// companion could send, through the frame reader, the envelope and payload
// converter, the packet parse and the request checks. Any input must pass
// without a crash, and what comes out must keep the promises each step makes.

#include "platform/WatchFrame.h"
#include "shell/DataTransferCommunicationHelper.h"
#include "shell/WatchCompanionServer.h"

#include <QString>
#include <QVariant>

namespace watchframecheck {

inline bool isPlainData(const QVariant& value, int depth) {
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Bool: return true;
    case QMetaType::Double: return std::isfinite(value.toDouble());
    case QMetaType::QVariantList: {
        if (depth <= 0) return false;
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), [depth](const QVariant& v) { return isPlainData(v, depth - 1); });
    }
    case QMetaType::QVariantMap: {
        if (depth <= 0) return false;
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), [depth](const QVariant& v) { return isPlainData(v, depth - 1); });
    }
    default: return false;
    }
}

// Empty when the input passed; else what went wrong.
inline QString checkInput(const QByteArray& input) {
    WatchFrame::Reader reader;
    qsizetype at = 0;
    while (at < input.size()) {
        const qint64 wanted = reader.wanted();
        if (wanted < 1 || wanted > qint64(WatchFrame::maximumLength)) return QStringLiteral("reader wants %1").arg(wanted);
        const qsizetype take = qsizetype(std::min<qint64>(wanted, input.size() - at));
        const WatchFrame::Reader::Result result = reader.feed(QByteArrayView(input.constData() + at, take));
        at += take;
        if (result == WatchFrame::Reader::Result::badLength) {
            const quint32 length = reader.declaredLength();
            if (length != 0 && length <= WatchFrame::maximumLength) return QStringLiteral("refused length %1").arg(length);
            return {};
        }
        if (result != WatchFrame::Reader::Result::frame) continue;
        const QByteArray body = reader.takeFrame();
        if (body.isEmpty() || body.size() > qsizetype(WatchFrame::maximumLength)) return QStringLiteral("bad frame size");
        QString why;
        const std::optional<WatchFrame::Envelope> envelope = WatchFrame::decode(body, why);
        if (!envelope) {
            if (why.isEmpty()) return QStringLiteral("refused without a reason");
            continue;
        }
        if (!isPlainData(envelope->payload, WatchFrame::maximumPayloadDepth))
            return QStringLiteral("payload holds more than plain data");
        // What it would be answered from: the parse and the checks before any entry is touched.
        const auto parsed = DataTransferCommunicationHelper::parseRequestPacketData(envelope->payload);
        const auto page = WatchCompanionServer::pageRequest(parsed.request.data);
        if (page && !WatchCompanionServer::isUsableGroup(page->group)) return QStringLiteral("unusable journal passed");
        if (page) {
            const auto [first, end] = WatchCompanionServer::pageBounds(1000, page->offset, page->count);
            if (first < 0 || end > 1000) return QStringLiteral("page out of the list");
        }
        if (WatchCompanionServer::isUsableEntryDictionary(parsed.request.data)) {
            const QVariantMap entry = parsed.request.data->toMap();
            if (!WatchCompanionServer::isUsableEntryID(entry.value(QStringLiteral("entryID"))))
                return QStringLiteral("unusable entry id passed");
        }
        DataTransferCommunicationHelper::parseReplyPacketData(envelope->payload);
    }
    return {};
}

}  // namespace watchframecheck
