// A watch companion for tests and for trying the link by hand: connects to
// Penmoor's watch socket, sends what it is told and prints every frame it
// gets, one line each: kind, id, replyTo and the payload in CBOR diagnostic
// notation; "end of stream" when Penmoor closes the connection. Its framing
// is its own, on QCborValue, so it checks Penmoor's rather than sharing it.
// With --stdin it stays on one connection and sends a request for each line
// read ("TYPE" or "TYPE JSON-DATA"), until the input ends and every reply is in.
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QtEndian>

#include <cstdio>
#include <unistd.h>

namespace {

// Flushed line by line, so a script reading from a pipe sees a frame as soon as it is printed and
// not when the buffer fills up.
void out(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The length counts the body only, not its own four bytes: a body of 5 bytes gives 00 00 00 05 and
// 9 bytes in all.
QByteArray framed(const QCborMap& envelope) {
    const QByteArray body = envelope.toCborValue().toCbor();
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), header.data());
    return header + body;
}

// Returns nullopt for text that does not parse, which the callers report. For the text 3 the
// document is [3], and its first item is the result.
std::optional<QCborValue> jsonToCbor(const QString& text) {
    // Wrapped so any JSON value parses; doubles written with a point stay doubles.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(("[" + text + "]").toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return QCborValue::fromJsonValue(document.array().at(0));
}

// The state of one connection. The signal handlers and the loop in main share it on a single
// thread, so it needs no lock.
struct Client {
    QLocalSocket socket;
    // Zero or less writes everything at once.
    int chunk = 0;
    // "none" leaves Penmoor's messages unanswered and "1" answers with the integer 1; anything
    // else answers with true.
    QString ack = QStringLiteral("true");
    QString commsVersion;
    // Goes up only for messages that want a reply. It starts at 1, so 0 is never an id in use.
    qint64 nextId = 1;
    // Ids sent and not yet answered. The loop in main does not count its work as done while one is
    // left.
    QSet<qint64> awaited;
    // Bytes received that do not make up a whole frame yet; outside readFrames it starts at a
    // frame's header.
    QByteArray buffer;
    int pushes = 0;
    bool ended = false;
    // Keeps main from reading once more after a bad length: the bad header is still in the buffer
    // and would be reported twice.
    bool oversized = false;

    // Also used for the answers given in handle, so --chunk slows these down as well.
    void send(const QByteArray& bytes) {
        if (chunk <= 0) {
            socket.write(bytes);
        } else {
            // mid() stops at the end of the data, so the last piece may be shorter: 10 bytes in
            // chunks of 4 go out as 4, 4 and 2.
            for (qsizetype at = 0; at < bytes.size(); at += chunk) {
                socket.write(bytes.mid(at, chunk));
                // Hands this piece to the system before the next is queued; otherwise the pieces
                // would gather in Qt's buffer and could leave together.
                socket.waitForBytesWritten(2000);
                // One write each, as a slow writer would.
                QThread::msleep(1);
            }
        }
        socket.flush();
    }

    // Wraps the payload as it is, without checking it, so malformed requests can be sent too.
    // Without an id the envelope asks for no answer and nothing is awaited.
    void sendMessage(const QCborValue& payload, bool wantsReply) {
        QCborMap envelope;
        envelope.insert(QStringLiteral("kind"), QStringLiteral("message"));
        if (wantsReply) {
            // Noted before the message is sent, and under the same number the envelope carries;
            // the increment comes after both.
            awaited.insert(nextId);
            envelope.insert(QStringLiteral("id"), nextId++);
        }
        envelope.insert(QStringLiteral("payload"), payload);
        send(framed(envelope));
    }

    // One signal may bring part of a frame or several at once, so this handles all the complete
    // frames and keeps the rest for the next call.
    void readFrames() {
        buffer += socket.readAll();
        while (buffer.size() >= 4) {
            // Only looked at: the header stays in the buffer until its body is complete, and is
            // read again on the next call.
            const quint32 length = qFromBigEndian<quint32>(buffer.constData());
            // The link's own rule: a frame over 16 MiB ends the connection.
            if (length == 0 || length > (quint32(16) << 20)) {
                out(QStringLiteral("frame of length %1 over the limit").arg(length));
                oversized = true;
                ended = true;
                // Closes at once without waiting for pending writes. The rest of the stream is of
                // no use, since without a valid length the next frame cannot be found.
                socket.abort();
                return;
            }
            // With a length of 10 this waits until 14 bytes are there, header included.
            if (buffer.size() < 4 + qsizetype(length)) return;
            const QByteArray body = buffer.mid(4, length);
            // Taken out before the frame is handled, so the buffer starts at the next header by
            // the time an answer is sent.
            buffer.remove(0, 4 + length);
            handle(QCborValue::fromCbor(body));
        }
    }

    // Nothing is rejected here: an item that is no map turns into an empty one and is printed with
    // an empty kind and dashes for the ids.
    void handle(const QCborValue& item) {
        const QCborMap envelope = item.toMap();
        const QString kind = envelope.value(QStringLiteral("kind")).toString();
        const QCborValue id = envelope.value(QStringLiteral("id"));
        const QCborValue replyTo = envelope.value(QStringLiteral("replyTo"));
        const QCborValue payload = envelope.value(QStringLiteral("payload"));
        // All four values go into one arg() call, which fills the places in a single pass; a %1
        // inside a payload's text is printed and not replaced.
        out(QStringLiteral("%1 id=%2 replyTo=%3 %4")
                .arg(kind, id.isInteger() ? QString::number(id.toInteger()) : QStringLiteral("-"),
                     replyTo.isInteger() ? QString::number(replyTo.toInteger()) : QStringLiteral("-"),
                     payload.toDiagnosticNotation(QCborValue::Compact)));
        // A replyTo that is no integer reads as 0, which was never given out, so nothing is
        // removed. A second reply to the same id has no effect either.
        if (kind == QLatin1String("reply")) awaited.remove(replyTo.toInteger());
        if (kind == QLatin1String("userInfo")) ++pushes;
        // Only a message with an id asks for an answer; pushes and replies are just printed.
        if (kind == QLatin1String("message") && id.isInteger() && ack != QLatin1String("none")) {
            QCborMap answer;
            answer.insert(QStringLiteral("reply"), QStringLiteral("acknowledgement"));
            answer.insert(QStringLiteral("access_granted"), true);
            answer.insert(QStringLiteral("comms_version"), commsVersion);
            // The same acknowledgement with the integer or the boolean, to see how Penmoor takes
            // each.
            answer.insert(QStringLiteral("data"), ack == QLatin1String("1") ? QCborValue(1) : QCborValue(true));
            // Hides the received envelope of the same name. The id used below was read from that
            // one and goes back as replyTo.
            QCborMap envelope;
            envelope.insert(QStringLiteral("kind"), QStringLiteral("reply"));
            envelope.insert(QStringLiteral("replyTo"), id);
            envelope.insert(QStringLiteral("payload"), answer);
            send(framed(envelope));
        }
    }
};

}  // namespace

// Returns 2 when the user, the connection or the given data fails, 1 when the timeout ends the
// wait, and 0 otherwise, also when Penmoor closes the connection.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Talks to Penmoor as a watch companion."));
    parser.addHelpOption();
    const QCommandLineOption socketOption(QStringLiteral("socket"), QStringLiteral("The socket."), QStringLiteral("path"));
    const QCommandLineOption requestOption(QStringLiteral("request"), QStringLiteral("A request of this type."),
                                           QStringLiteral("type"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The request's data."),
                                        QStringLiteral("json"));
    const QCommandLineOption versionOption(QStringLiteral("comms-version"), QStringLiteral("The version sent."),
                                           QStringLiteral("text"), QStringLiteral(PENMOOR_COMPANION_BUILD));
    // Takes the place of --request: when both are given, only the packet is sent, and no version
    // is added to it.
    const QCommandLineOption packetOption(QStringLiteral("packet"), QStringLiteral("A payload sent as it is."),
                                          QStringLiteral("json"));
    const QCommandLineOption noReplyOption(QStringLiteral("no-reply"), QStringLiteral("Want no reply."));
    const QCommandLineOption pingOption(QStringLiteral("ping"), QStringLiteral("Send a ping last."));
    const QCommandLineOption rawOption(QStringLiteral("raw"), QStringLiteral("Bytes written first."),
                                       QStringLiteral("hex"));
    const QCommandLineOption chunkOption(QStringLiteral("chunk"), QStringLiteral("Write N bytes at a time."),
                                         QStringLiteral("n"));
    const QCommandLineOption ackOption(QStringLiteral("ack"), QStringLiteral("Answer progress with true, 1 or none."),
                                       QStringLiteral("answer"), QStringLiteral("true"));
    const QCommandLineOption pushOption(QStringLiteral("wait-push"), QStringLiteral("Wait this long for a push."),
                                        QStringLiteral("seconds"));
    const QCommandLineOption uidOption(QStringLiteral("as-uid"), QStringLiteral("Run as this user (root only)."),
                                       QStringLiteral("uid"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("Give up after this long."),
                                           QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption pushCountOption(QStringLiteral("pushes"), QStringLiteral("Wait for this many pushes."),
                                             QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption repeatOption(QStringLiteral("repeat"), QStringLiteral("Send the request N times."),
                                          QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption noReadOption(QStringLiteral("no-read"),
                                          QStringLiteral("Never read: wait until the connection is closed."));
    const QCommandLineOption dataFileOption(QStringLiteral("data-file"), QStringLiteral("The request's data, from a file."),
                                            QStringLiteral("path"));
    const QCommandLineOption stdinOption(QStringLiteral("stdin"), QStringLiteral("Send a request per line of input."));
    parser.addOptions({socketOption, requestOption, dataOption, versionOption, packetOption, noReplyOption, pingOption,
                       rawOption, chunkOption, ackOption, pushOption, uidOption, timeoutOption, pushCountOption,
                       repeatOption, noReadOption, dataFileOption, stdinOption});
    // Ends the program by itself for --help and for unknown options.
    parser.process(app);

    // The group goes first: after the user, there is no right left to change it.
    if (parser.isSet(uidOption) && (::setgid(gid_t(parser.value(uidOption).toUInt())) != 0 ||
                                    ::setuid(uid_t(parser.value(uidOption).toUInt())) != 0)) {
        // Reached when either call fails; after a failed setgid, setuid is not tried. One number
        // serves for both, so --as-uid 1000 also means group 1000.
        out(QStringLiteral("cannot change user"));
        return 2;
    }
    QString path = parser.value(socketOption);
    // An empty --socket counts as not given. With a runtime directory of /run/user/1000 the path
    // is /run/user/1000/penmoor/watch.
    if (path.isEmpty()) path = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("penmoor/watch"));

    Client client;
    // Reads as 0 when the option is missing or is no number, which means writing everything at
    // once.
    client.chunk = parser.value(chunkOption).toInt();
    client.ack = parser.value(ackOption);
    client.commsVersion = parser.value(versionOption);
    client.socket.connectToServer(path);
    // Waits here for up to five seconds, since the event loop only starts turning further down.
    if (!client.socket.waitForConnected(5000)) {
        out(QStringLiteral("cannot connect: ") + client.socket.errorString());
        return 2;
    }
    // Without reading, no reply is ever taken off the awaited ids, so such a run lasts until the
    // connection is closed or the timeout passes.
    const bool noRead = parser.isSet(noReadOption);
    // Qt reads into its own buffer unless it is kept this small.
    if (noRead) client.socket.setReadBufferSize(1);
    else QObject::connect(&client.socket, &QLocalSocket::readyRead, [&client] { client.readFrames(); });
    // Only sets a flag. Frames that came just before the close are still read after the loop.
    QObject::connect(&client.socket, &QLocalSocket::disconnected, [&client] { client.ended = true; });

    // Sent without a header or an envelope, so the bytes can be a broken frame, or the start of
    // one that the next message then runs into.
    if (parser.isSet(rawOption)) client.send(QByteArray::fromHex(parser.value(rawOption).toLatin1()));
    // Holds for the packet, the request and the lines of input, but not for --ping.
    const bool wantsReply = !parser.isSet(noReplyOption);
    if (parser.isSet(packetOption)) {
        const std::optional<QCborValue> packet = jsonToCbor(parser.value(packetOption));
        if (!packet) {
            out(QStringLiteral("--packet is no JSON"));
            return 2;
        }
        client.sendMessage(*packet, wantsReply);
    } else if (parser.isSet(requestOption)) {
        QCborMap packet;
        packet.insert(QStringLiteral("request"), parser.value(requestOption));
        packet.insert(QStringLiteral("comms_version"), client.commsVersion);
        QString dataText = parser.value(dataOption);
        // The file wins over --data when both are given.
        if (parser.isSet(dataFileOption)) {
            QFile file(parser.value(dataFileOption));
            if (!file.open(QIODevice::ReadOnly)) {
                out(QStringLiteral("cannot read --data-file"));
                return 2;
            }
            dataText = QString::fromUtf8(file.readAll());
        }
        if (parser.isSet(dataOption) || parser.isSet(dataFileOption)) {
            const std::optional<QCborValue> data = jsonToCbor(dataText);
            if (!data) {
                out(QStringLiteral("--data is no JSON"));
                return 2;
            }
            packet.insert(QStringLiteral("data"), *data);
        }
        // Each repeat is a message with an id of its own, so all the replies are waited for. A
        // count of 0 sends nothing.
        for (int i = parser.value(repeatOption).toInt(); i > 0; --i) client.sendMessage(packet, wantsReply);
    }
    // Wants a reply even with --no-reply, which gives the loop something to wait for after
    // messages that get no answer.
    if (parser.isSet(pingOption)) {
        QCborMap packet;
        packet.insert(QStringLiteral("request"), QStringLiteral("ping"));
        packet.insert(QStringLiteral("comms_version"), client.commsVersion);
        client.sendMessage(packet, true);
    }

    // One request per line of input, on this connection.
    bool inputOpen = parser.isSet(stdinOption);
    // Holds the start of a line whose newline has not been read yet, from one read to the next.
    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    // Off without --stdin, so the standard input is left alone.
    stdinNotifier.setEnabled(inputOpen);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        // Large lines come in large reads, and only the new bytes are searched.
        const qsizetype searched = input.size();
        // Makes room for up to 1 MiB behind what is kept, and is cut back after the read: with 100
        // bytes kept and 50 read, the size ends at 150.
        input.resize(searched + (1 << 20));
        const ssize_t got = ::read(STDIN_FILENO, input.data() + searched, 1 << 20);
        // read() returns -1 on failure, which must not shorten the part already kept.
        input.resize(searched + std::max<ssize_t>(got, 0));
        // The end of the input and an error are treated alike. The notifier has to go off, as a
        // closed input would keep waking it.
        if (got <= 0) {
            inputOpen = false;
            stdinNotifier.setEnabled(false);
        }
        // The bytes before searched are known to hold no newline, so the first search skips them.
        // Later searches start at 0, because removing a line moves the rest to the front.
        for (qsizetype end = input.indexOf('\n', searched); end >= 0; end = input.indexOf('\n')) {
            const QString line = QString::fromUtf8(input.left(end)).trimmed();
            input.remove(0, end + 1);
            if (line.isEmpty()) continue;
            // Split at the first space only, so the JSON may hold spaces itself: in getEntryList
            // {"a": 1} the data is all that follows the type.
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            QCborMap packet;
            packet.insert(QStringLiteral("request"), space < 0 ? line : line.left(space));
            packet.insert(QStringLiteral("comms_version"), client.commsVersion);
            if (space >= 0) {
                const std::optional<QCborValue> data = jsonToCbor(line.mid(space + 1));
                if (!data) {
                    // A bad line is reported and skipped; the connection and the lines after it go
                    // on.
                    out(QStringLiteral("input line is no JSON: ") + line);
                    continue;
                }
                packet.insert(QStringLiteral("data"), *data);
            }
            client.sendMessage(packet, wantsReply);
        }
    });

    const bool waitForPush = parser.isSet(pushOption);
    // Fractions of a second count: 0.5 gives 500 milliseconds.
    const QDeadlineTimer deadline(qint64(parser.value(timeoutOption).toDouble() * 1000));
    // Runs from here, at the same time as the replies are awaited, not from the last reply.
    QDeadlineTimer pushDeadline(waitForPush ? qint64(parser.value(pushOption).toDouble() * 1000) : 0);
    const int pushesWanted = parser.value(pushCountOption).toInt();
    while (!client.ended && !deadline.hasExpired()) {
        // Open input counts as unfinished work even with no reply outstanding, since the next line
        // may bring another request.
        const bool repliesIn = client.awaited.isEmpty() && !noRead && !inputOpen;
        // With --wait-push 5 --pushes 2 the loop ends at the second push or after five seconds,
        // whichever is first, but not before the replies are in.
        if (repliesIn && (!waitForPush || client.pushes >= pushesWanted || pushDeadline.hasExpired())) break;
        // The handlers for the socket and the input run in here, so the conditions above are
        // looked at again after each round.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (client.socket.state() == QLocalSocket::UnconnectedState) client.ended = true;
    }
    // Picks up what arrived with or just before the close, so those frames are printed ahead of
    // "end of stream".
    if (!noRead && !client.oversized) client.readFrames();
    // Asked before the deadline, so a connection that closed counts as an end and not as a
    // timeout, even if both have happened.
    if (client.ended) {
        out(QStringLiteral("end of stream"));
    } else if (deadline.hasExpired()) {
        out(QStringLiteral("timed out"));
        return 1;
    }
    client.socket.disconnectFromServer();
    return 0;
}
