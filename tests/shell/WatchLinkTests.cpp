// The watch companion's wire: frames, the CBOR converter, the packets and the
// progress throttle, each on its own; the socket itself in WatchCompanionTests.

#include "platform/WatchFrame.h"
#include "shell/DataTransferCommunicationHelper.h"
#include "shell/WatchProgressThrottle.h"
#include "support/QtPrinters.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Helper = DataTransferCommunicationHelper;
using MessageType = Helper::MessageType;

// A header without a body lets a test announce a length that it never has to supply, such as
// 0xFFFFFFFF.
QByteArray lengthHeader(quint32 length) {
    // The bytes start uninitialised, which holds only because qToBigEndian fills all four: a
    // length of 258 becomes 00 00 01 02.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, header.data());
    return header;
}

// Wraps the integer 1 from the inside out, so a depth of 0 gives the bare integer and a depth of 2
// gives [[1]]. The depth counts the arrays, not the integer in them.
QCborValue nestedArrays(int depth) {
    QCborValue value = QCborValue(1);
    for (int i = 0; i < depth; ++i) value = QCborArray{value};
    return value;
}

}  // namespace

TEST(WatchFrameReader, TakesFramesByteByByteAndRefusesBadLengthsBeforeTheBody) {
    // Two frames back to back, so the reader has to find the second header by itself. With four
    // header bytes each they make 6 + 7 = 13 feeds, and only the sixth and the thirteenth complete
    // a frame.
    const QByteArray two = WatchFrame::frame("ab") + WatchFrame::frame("cde");
    WatchFrame::Reader reader;
    QList<QByteArray> frames;
    for (char byte : two) {
        // A caller may size its next read by wanted(), so it must stay above zero before each
        // byte, also right after a frame was taken.
        ASSERT_GE(reader.wanted(), 1);
        // The frame is taken as soon as it is reported, before the next byte is fed, and the same
        // reader then goes on with the next header.
        if (reader.feed(QByteArrayView(&byte, 1)) == WatchFrame::Reader::Result::frame) frames << reader.takeFrame();
    }
    EXPECT_EQ(frames, (QList<QByteArray>{"ab", "cde"}));

    // Both ends of the forbidden range: nothing at all, one past the maximum, and the largest
    // number the header can hold.
    for (const quint32 length : {quint32(0), WatchFrame::maximumLength + 1, quint32(0xFFFFFFFF)}) {
        WatchFrame::Reader bad;
        // Only the header is asked for, so nothing of a huge body is ever read or kept.
        EXPECT_EQ(bad.wanted(), 4);
        // The refusal comes with the fourth header byte, before a single byte of the body has been
        // fed.
        EXPECT_EQ(bad.feed(lengthHeader(length)), WatchFrame::Reader::Result::badLength) << length;
    }
    WatchFrame::Reader largest;
    // The maximum itself is allowed, so the bound is inclusive: this length is only incomplete,
    // while one more is bad.
    EXPECT_EQ(largest.feed(lengthHeader(WatchFrame::maximumLength)), WatchFrame::Reader::Result::incomplete);
    // Once the header is in, wanted() changes from the header's four bytes to the length of the
    // body.
    EXPECT_EQ(largest.wanted(), qint64(WatchFrame::maximumLength));
}

TEST(WatchFrameReader, DecodesOneEnvelopeAndDropsWhatIsNotOne) {
    QCborMap envelope{{QStringLiteral("kind"), QStringLiteral("message")},
                      {QStringLiteral("id"), 7},
                      {QStringLiteral("payload"), QCborMap{{QStringLiteral("request"), QStringLiteral("ping")}}}};
    // decode takes the body alone, as takeFrame hands it over, so no length header is put in
    // front.
    const QByteArray good = envelope.toCborValue().toCbor();
    QString why;
    const std::optional<WatchFrame::Envelope> decoded = WatchFrame::decode(good, why);
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->kind, QStringLiteral("message"));
    EXPECT_EQ(decoded->id, 7);
    EXPECT_EQ(decoded->payload.value(QStringLiteral("request")), QVariant(QStringLiteral("ping")));

    // The variants are copies of the good envelope with one thing changed, so a refusal can be put
    // down to that change.
    QCborMap noKind = envelope;
    noKind.remove(QStringLiteral("kind"));
    QCborMap textId = envelope;
    textId.insert(QStringLiteral("id"), QStringLiteral("7"));
    // An envelope needs more than a known kind: a reply also has to say which message it answers.
    QCborMap replyWithoutReplyTo{{QStringLiteral("kind"), QStringLiteral("reply")}};
    const struct {
        const char* name;
        QByteArray body;
    } refused[] = {
        {"garbage", QByteArray::fromHex("ff00ff")},
        {"trailing byte", good + '\0'},
        {"no kind", noKind.toCborValue().toCbor()},
        {"id as text", textId.toCborValue().toCbor()},
        {"reply without replyTo", replyWithoutReplyTo.toCborValue().toCbor()},
        {"array envelope", QCborValue(QCborArray{1}).toCbor()},
    };
    // A body counts as refused only if there is no envelope and the reason is filled in.
    for (const auto& c : refused) {
        // Fresh for each case, so that a reason left by an earlier case cannot satisfy the check.
        QString reason;
        EXPECT_FALSE(WatchFrame::decode(c.body, reason)) << c.name;
        EXPECT_FALSE(reason.isEmpty()) << c.name;
    }
}

TEST(WatchFrameReader, ConvertsPlainDataOnly) {
    // Text, integers, finite doubles, booleans, and lists of these pass; one forbidden value
    // refuses the whole, however deep it lies. The last two rows fix the depth limit: an integer
    // inside 32 arrays converts, inside 33 it does not.
    const struct {
        const char* name;
        QCborValue value;
        bool accepted;
    } cases[] = {
        {"text", QCborValue(QStringLiteral("a")), true},
        {"integer", QCborValue(std::numeric_limits<qint64>::min()), true},
        {"double", QCborValue(12.0), true},
        {"bool", QCborValue(false), true},
        {"null", QCborValue(nullptr), false},
        {"undefined", QCborValue(), false},
        {"bytes", QCborValue(QByteArray("x")), false},
        {"tag", QCborValue(QCborTag(1234), QCborValue(1)), false},
        {"date tag", QCborValue(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())), false},
        {"NaN", QCborValue(std::nan("")), false},
        {"infinity", QCborValue(std::numeric_limits<double>::infinity()), false},
        {"simple value", QCborValue(QCborSimpleType(99)), false},
        {"integer key", QCborValue(QCborMap{{1, QStringLiteral("a")}}), false},
        {"null deep in a list", QCborValue(QCborArray{1, QCborArray{nullptr}}), false},
        {"32 levels", nestedArrays(32), true},
        {"33 levels", nestedArrays(33), false},
    };
    for (const auto& c : cases) EXPECT_EQ(WatchFrame::toVariant(c.value).has_value(), c.accepted) << c.name;
    // A double stays a double, even when integral.
    EXPECT_EQ(WatchFrame::toVariant(QCborValue(12.0))->typeId(), QMetaType::Double);
    // 12 would fit an int, yet an integer arrives as LongLong whatever its size, so code that
    // compares type ids must expect that type.
    EXPECT_EQ(WatchFrame::toVariant(QCborValue(12))->typeId(), QMetaType::LongLong);
}

namespace {
// Gives the body of a frame, without its length header, ready for decode. The kind and the id are
// good, so whatever is refused is refused for the payload.
QByteArray envelopeWith(const QCborValue& payload) {
    return QCborMap{{QStringLiteral("kind"), QStringLiteral("message")}, {QStringLiteral("id"), 1},
                    {QStringLiteral("payload"), payload}}
        .toCborValue()
        .toCbor();
}
}  // namespace

// The stream decoder keeps to the same plain data as the converter of whole values.
TEST(WatchFrameReader, DecodesThePayloadAsItConverts) {
    // The payload map puts one more container around each value. 31 and 32 arrays therefore lie 32
    // and 33 containers deep, one on each side of the converter's limit.
    const QCborValue values[] = {
        QCborValue(QStringLiteral("a")), QCborValue(std::numeric_limits<qint64>::min()),
        QCborValue(std::numeric_limits<qint64>::max()), QCborValue(12.0), QCborValue(false), QCborValue(nullptr),
        QCborValue(), QCborValue(QByteArray("x")), QCborValue(QCborTag(1234), QCborValue(1)),
        QCborValue(std::nan("")), QCborValue(QCborSimpleType(99)), QCborValue(QCborMap{{1, QStringLiteral("a")}}),
        QCborValue(QCborArray{1, QCborArray{nullptr}}), nestedArrays(31), nestedArrays(32),
        QCborValue(QCborMap{{QStringLiteral("k"), QCborArray{QStringLiteral("x"), 2.5, true}}}),
    };
    for (const QCborValue& value : values) {
        const QCborMap payload{{QStringLiteral("v"), value}};
        // The converter's answer is the expected one, so the table needs no column of its own for
        // it, and a change to only one of the two decoders shows up here.
        const std::optional<QVariant> expected = WatchFrame::toVariant(payload);
        QString why;
        // Not the same as why: that one explains a broken envelope, this one a payload refused
        // within a good envelope.
        std::optional<QString> refused;
        const std::optional<WatchFrame::Envelope> decoded = WatchFrame::decode(envelopeWith(payload), why, &refused);
        // The envelope must decode even when its payload is refused, so its kind and id are still
        // there to answer with.
        ASSERT_TRUE(decoded) << why.toStdString();
        // Cut to 60 characters, as the deeply nested values would otherwise fill the failure
        // message.
        const std::string name = value.toDiagnosticNotation().left(60).toStdString();
        EXPECT_EQ(refused.has_value(), !expected.has_value()) << name;
        // There is a converted value to compare with only where the converter accepts the payload.
        if (expected) { EXPECT_EQ(QVariant(decoded->payload), *expected) << name; }
    }
}

// What a frame may decode to grows with the frame, never with what it claims to hold.
TEST(WatchFrameReader, DecodingStaysWithinABudgetOfTheFrame) {
    // Written as a stream: building such containers as values takes far longer than decoding them.
    const auto streamed = [](const std::function<void(QCborStreamWriter&)>& data) {
        QByteArray body;
        QCborStreamWriter writer(&body);
        // The counts are promised up front: three pairs here and one in the payload. The callback
        // must therefore write exactly one complete item, or the CBOR comes out broken.
        writer.startMap(3);
        writer.append(QLatin1String("kind"));
        writer.append(QLatin1String("message"));
        writer.append(QLatin1String("id"));
        writer.append(1);
        writer.append(QLatin1String("payload"));
        writer.startMap(1);
        writer.append(QLatin1String("v"));
        data(writer);
        writer.endMap();
        writer.endMap();
        return body;
    };
    // A 1 takes one byte in CBOR, so the body is only about 400 KB, while the decoded list would
    // need a whole variant for each of those bytes.
    const QByteArray manyIntegers = streamed([](QCborStreamWriter& w) {
        w.startArray(400000);
        for (int i = 0; i < 400000; ++i) w.append(1);
        w.endArray();
    });
    // Written in base 36 the keys are all different and at most four characters long, so no entry
    // replaces another and one costs at most six bytes: a head byte, four characters and the 0.
    const QByteArray manyKeys = streamed([](QCborStreamWriter& w) {
        w.startMap(200000);
        for (int i = 0; i < 200000; ++i) {
            w.append(QString::number(i, 36));
            w.append(0);
        }
        w.endMap();
    });
    // "payload": an array that claims 2^32 items and holds one.
    const QByteArray hugeClaim = QByteArray::fromHex("a3646b696e64676d65737361676562696401677061796c6f6164") +
                                 QByteArray::fromHex("9affffffff01");
    // Size alone is no ground for refusal: a text of 12 MiB decodes to something in proportion to
    // its frame, while the much smaller frames full of tiny items do not.
    const struct {
        const char* name;
        QByteArray body;
        bool refused;
    } cases[] = {
        {"a text of 12 MiB", envelopeWith(QCborMap{{QStringLiteral("t"), QString(12 << 20, QLatin1Char('a'))}}), false},
        {"400,000 integers", manyIntegers, true},
        {"200,000 keys", manyKeys, true},
    };
    for (const auto& c : cases) {
        QString why;
        std::optional<QString> refused;
        const std::optional<WatchFrame::Envelope> decoded = WatchFrame::decode(c.body, why, &refused);
        // Going over the budget costs the payload, not the envelope.
        ASSERT_TRUE(decoded) << c.name << ": " << why.toStdString();
        EXPECT_EQ(refused.has_value(), c.refused) << c.name;
        if (c.refused) {
            EXPECT_TRUE(refused->contains(QStringLiteral("more than its frame allows"))) << refused->toStdString();
            // What was decoded before the budget ran out is not handed on; the payload is empty,
            // not cut short.
            EXPECT_TRUE(decoded->payload.isEmpty());
        }
    }
    // A declared count far past the bytes: no room is kept for it, the frame is simply broken.
    QString why;
    // In contrast to the cases above, decode returns no envelope at all here, since the announced
    // items are not in the frame.
    EXPECT_FALSE(WatchFrame::decode(hugeClaim, why));
}

TEST(WatchPacketHelper, ParsesRequestsWithTheirFallbacks) {
    const QString ours = Helper::commsVersion();
    // The type and the version are judged apart from each other: a ping with another version is
    // still a ping, and an unknown request with our version is still compatible. Versions must be
    // equal as text, so a missing one, a number or our own with a 0 added is incompatible.
    const struct {
        const char* name;
        QVariantMap packet;
        MessageType type;
        bool incompatible;
    } cases[] = {
        {"empty", {}, MessageType::unknown, true},
        {"ours", {{"request", "getEntryList"}, {"comms_version", ours}}, MessageType::getEntryList, false},
        {"other case", {{"request", "GetEntryList"}, {"comms_version", ours}}, MessageType::unknown, false},
        {"number", {{"request", 3}, {"comms_version", ours}}, MessageType::unknown, false},
        {"missing type", {{"comms_version", ours}}, MessageType::unknown, false},
        {"version as number", {{"request", "ping"}, {"comms_version", 7}}, MessageType::ping, true},
        {"other version", {{"request", "ping"}, {"comms_version", ours + "0"}}, MessageType::ping, true},
    };
    for (const auto& c : cases) {
        const Helper::ParsedRequest parsed = Helper::parseRequestPacketData(c.packet);
        EXPECT_EQ(parsed.request.type, c.type) << c.name;
        EXPECT_EQ(parsed.commsIncompatible, c.incompatible) << c.name;
    }
    // The data is passed on as it came, here a list; a packet without it gives an empty optional.
    EXPECT_EQ(Helper::parseRequestPacketData({{"data", QVariantList{1}}}).request.data, QVariant(QVariantList{1}));
    EXPECT_FALSE(Helper::parseRequestPacketData({}).request.data);
}

TEST(WatchPacketHelper, BuildsAndParsesReplies) {
    const QVariantMap bare = Helper::makeReplyPacketData(MessageType::ping, std::nullopt, std::nullopt, std::nullopt, true);
    // Fields without a value are left out, not sent as null. QVariantMap sorts its keys, hence the
    // alphabetical order.
    EXPECT_EQ(bare.keys(), (QStringList{"access_granted", "comms_version", "reply"}));

    // Goes through both directions at once: what makeReplyPacketData writes, parseReplyPacketData
    // must read back unchanged.
    const Helper::ParsedReply full = Helper::parseReplyPacketData(
        Helper::makeReplyPacketData(MessageType::getEntryList, QVariant(3), QStringLiteral("e"), 0.5, true));
    EXPECT_EQ(full.reply.type, MessageType::getEntryList);
    EXPECT_EQ(full.reply.data, QVariant(3));
    EXPECT_EQ(full.reply.error, QStringLiteral("e"));
    EXPECT_EQ(full.reply.progress, 0.5);
    EXPECT_TRUE(full.reply.accessAllowed);
    EXPECT_FALSE(full.commsIncompatible);

    // Values of the wrong type are not converted: the number 1 grants no access, the text "0.5" is
    // no progress and the number 4 is no error. With the version missing, the reply is
    // incompatible too.
    const Helper::ParsedReply odd =
        Helper::parseReplyPacketData({{"reply", "ping"}, {"access_granted", 1}, {"progress", "0.5"}, {"error", 4}});
    EXPECT_FALSE(odd.reply.accessAllowed);
    EXPECT_FALSE(odd.reply.progress);
    EXPECT_FALSE(odd.reply.error);
    EXPECT_TRUE(odd.commsIncompatible);

    // With both keys present the request wins. The values play no part, only which key is there.
    EXPECT_EQ(Helper::parseType({{"request", 1}, {"reply", 1}}), QStringLiteral("request"));
    EXPECT_EQ(Helper::parseType({{"reply", 1}}), QStringLiteral("reply"));
    EXPECT_FALSE(Helper::parseType({}));
}

TEST(WatchPacketHelper, VersionIsTheBuildNumberOrZero) {
    EXPECT_EQ(Helper::commsVersionFor(QString()), QStringLiteral("0"));
    EXPECT_EQ(Helper::commsVersionFor(QStringLiteral("812")), QStringLiteral("812"));
    EXPECT_EQ(Helper::commsVersion(), Helper::commsVersionFor(QStringLiteral(PENMOOR_COMPANION_BUILD)));
    // Goes by number from 0 up to and including unknown, so it covers all types only while the
    // enumerators have no gaps and unknown stays the last.
    for (int i = 0; i <= int(MessageType::unknown); ++i)
        EXPECT_EQ(Helper::messageType(Helper::rawValue(MessageType(i))), MessageType(i));
}

TEST(WatchProgressThrottleTable, SendsAsTheCompanionKeepsUp) {
    using Link = WatchProgressThrottle::Link;
    // The two answers differ only in the type of their data, and only the boolean counts as an
    // acknowledgement: after ackOne the throttle still waits.
    const QVariantMap ackOne{{"reply", "acknowledgement"}, {"data", 1}};
    const QVariantMap ackTrue{{"reply", "acknowledgement"}, {"data", true}};
    // Follow the times: 1.0 is just one second after the start and too early, 1.5 goes out.
    // Without an acknowledgement 11.5 is exactly ten seconds later and held back, 11.6 goes out.
    // Acknowledged, 12.7 may follow after only 1.1 seconds. The steps share one throttle, so their
    // order matters.
    const struct {
        std::optional<QVariantMap> acknowledgement;  // answered before this report
        double now;
        int complete;
        int total;
        Link link;
        bool sent;
        bool acknowledgedAfter;
    } steps[] = {
        {{}, 1.0, 1, 10, Link::reachable, false, true},
        {{}, 1.5, 2, 10, Link::reachable, true, false},
        {ackOne, 11.5, 3, 10, Link::reachable, false, false},  // 10 s exactly, unacknowledged
        {{}, 11.6, 4, 10, Link::reachable, true, false},
        {ackTrue, 12.7, 5, 10, Link::reachable, true, false},
        {{}, 23.0, 6, 10, Link::unreachable, false, true},  // counts as acknowledged
        {{}, 24.1, 7, 10, Link::reachable, true, false},
        {{}, 24.2, 10, 10, Link::reachable, true, false},  // the last always goes
    };
    WatchProgressThrottle throttle(0.0);
    for (const auto& step : steps) {
        // Handed over before the report, so the answer already counts for the decision in the same
        // step.
        if (step.acknowledgement) throttle.acknowledge(*step.acknowledgement);
        const std::optional<double> sent = throttle.report(step.complete, step.total, step.now, step.link);
        EXPECT_EQ(sent.has_value(), step.sent) << step.now;
        // What is sent is the share done, such as 2 of 10 as 0.2.
        if (sent) { EXPECT_DOUBLE_EQ(*sent, double(step.complete) / step.total) << step.now; }
        EXPECT_EQ(throttle.acknowledged(), step.acknowledgedAfter) << step.now;
    }

    WatchProgressThrottle notActivated(0.0);
    // Even the last report, 10 of 10, stays unsent when the link is not activated, and unlike an
    // unreachable companion this does not count as an acknowledgement.
    EXPECT_FALSE(notActivated.report(10, 10, 0.5, Link::notActivated));
    EXPECT_FALSE(notActivated.acknowledged());
}
