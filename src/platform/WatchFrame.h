#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The wire form of the watch companion link. A frame is a 4-byte big-endian
// length and that many bytes holding exactly one CBOR item, the envelope: a
// map with "kind" ("message", "reply" or "userInfo"), "id" (an integer, on a
// message that wants a reply and on each user-info transfer), "replyTo" (the
// id a reply answers) and "payload" (a map with text keys). Pure functions;
// any thread.
namespace WatchFrame {

// A frame body is 1 byte to 16 MiB; anything else closes the connection.
constexpr quint32 maximumLength = quint32(16) << 20;
constexpr int headerLength = 4;
// Containers nested in a payload, the payload map itself counted as 1.
constexpr int maximumPayloadDepth = 32;
// What decoding a body may build, proportional to the body: each item is
// charged a fixed cost and each text its UTF-16 bytes, so a frame of many
// tiny items is refused after a bounded amount of work and memory.
constexpr qint64 decodedItemCost = 96;
constexpr qint64 decodedBudget(qint64 bodyLength) { return 2 * bodyLength + 64 * 1024; }
// The room an envelope takes around its payload, the largest ids counted.
constexpr qint64 envelopeOverhead = 64;

const QString messageKind();   // "message"
const QString replyKind();     // "reply"
const QString userInfoKind();  // "userInfo"

struct Envelope {
    QString kind;
    std::optional<qint64> id;
    std::optional<qint64> replyTo;
    QVariantMap payload;
};

// Collects one frame at a time from a stream. Never asks for more bytes than
// the header or the current frame still needs, and checks the length before
// it keeps any of the body, so a bad length costs nothing.
class Reader {
public:
    enum class Result { incomplete, frame, badLength };

    // How many bytes to hand to feed() next (at least 1).
    qint64 wanted() const;
    // Takes at most wanted() bytes.
    Result feed(QByteArrayView bytes);
    // The body of the frame feed() just completed; the reader starts the next.
    QByteArray takeFrame();
    // The length the last header declared (for the log of a bad one).
    quint32 declaredLength() const { return m_length; }

private:
    QByteArray m_header;
    QByteArray m_body;
    quint32 m_length = 0;
    bool m_haveHeader = false;
};

// The length header followed by the body.
QByteArray frame(const QByteArray& body);
// The envelope's CBOR form, framed.
QByteArray encode(const Envelope& envelope);

// The envelope of a frame body; none (with the reason) when the body is not
// exactly one CBOR item or the envelope is malformed. A payload that is not
// plain data (see toVariant), or that would build more than decodedBudget,
// becomes the empty map and payloadRefused says why. Reads the bytes as a
// stream: no tree of the whole body is built first.
std::optional<Envelope> decode(const QByteArray& body, QString& why, std::optional<QString>* payloadRefused = nullptr);

// At least the size of the CBOR form of a value or payload as encode() would
// write it (texts exactly, numbers at their widest), worked out without
// encoding it.
qint64 sizeBound(const QVariant& value);
qint64 payloadSize(const QVariantMap& payload);
// Whether a payload goes out in one frame whatever envelope carries it.
bool fits(const QVariantMap& payload);

// Plain data only: text, 64-bit integers, finite doubles (kept as doubles),
// Booleans, arrays and maps with text keys, at most maxDepth containers deep
// (the value itself counted when it is a container). None for anything else:
// null, undefined, bytes, tags, other simple values, NaN and infinities,
// non-text keys.
std::optional<QVariant> toVariant(const QCborValue& value, int maxDepth = maximumPayloadDepth);

}  // namespace WatchFrame
