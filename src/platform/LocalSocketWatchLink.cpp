#include "platform/LocalSocketWatchLink.h"

#include "platform/BackgroundThread.h"
#include "platform/PlatformLog.h"
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThreadPool>

#include <atomic>
#include <memory>

#include <unistd.h>

namespace {
constexpr qint64 kReadChunk = 64 * 1024;
constexpr qint64 kWriteChunk = 256 * 1024;
// What one turn of the event loop reads before it lets the window draw.
constexpr qint64 kReadPerTurn = 1024 * 1024;

// One worker each way, so frames keep their order.
QThreadPool* decoderPool() {
    static QThreadPool* const pool = BackgroundThread::newPool(QStringLiteral("watch link decoder"), 1);
    return pool;
}

QThreadPool* encoderPool() {
    static QThreadPool* const pool = BackgroundThread::newPool(QStringLiteral("watch link"), 1);
    return pool;
}
}  // namespace

LocalSocketWatchLink::LocalSocketWatchLink(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder) {
    m_log = new RateLimitedLog(
        [](const QString& line) { PlatformLog::write(QStringLiteral("Watch companion link: ") + line); },
        sameLogLinePerSecond, logLinesPerSecond, this);
}

void LocalSocketWatchLink::logLine(const QString& line) { m_log->write(line); }

LocalSocketWatchLink::~LocalSocketWatchLink() {
    const QList<Transfer> transfers = std::exchange(m_transfers, {});
    for (const Transfer& transfer : transfers)
        failTransfer(transfer, QStringLiteral("Penmoor quit before the transfer was written"));
    if (m_companion) {
        m_companion->disconnect(this);
        m_companion->abort();
    }
}

QString LocalSocketWatchLink::socketPath() const { return QDir(m_folder).filePath(QStringLiteral("watch")); }

bool LocalSocketWatchLink::isActivated() const { return m_server && m_server->isListening(); }

WatchLink::ActivationState LocalSocketWatchLink::activationState() const {
    return isActivated() ? WatchLink::ActivationState::activated : WatchLink::ActivationState::notActivated;
}

bool LocalSocketWatchLink::isReachable() const {
    return isActivated() && m_companion && m_companion->state() == QLocalSocket::ConnectedState;
}

void LocalSocketWatchLink::activate() {
    if (isActivated()) {
        if (m_delegate) m_delegate->activationDidComplete(WatchLink::ActivationState::activated, std::nullopt);
        return;
    }
    QString error;
    if (RuntimeFolder::preparePrivate(m_folder, error)) {
        // Only this process listens in the folder (the single-instance lock
        // decided that), so a socket file left there is stale.
        QLocalServer::removeServer(socketPath());
        delete m_server;
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_server->listen(socketPath())) {
            connect(m_server, &QLocalServer::newConnection, this, &LocalSocketWatchLink::acceptConnections);
        } else {
            error = m_server->errorString();
            delete m_server;
            m_server = nullptr;
        }
    }
    if (!error.isEmpty()) logLine(QStringLiteral("cannot listen: ") + error);
    if (m_delegate)
        m_delegate->activationDidComplete(activationState(),
                                          error.isEmpty() ? std::nullopt : std::optional<QString>(error));
}

void LocalSocketWatchLink::deactivate(const QString& why) {
    if (!m_server) return;
    logLine(QStringLiteral("stopped listening: ") + why);
    dropCompanion(why);
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
    if (m_delegate) m_delegate->didDeactivate();
}

void LocalSocketWatchLink::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (const std::optional<uid_t> uid = RuntimeFolder::peerUserId(socket->socketDescriptor());
            !uid || *uid != ::geteuid()) {
            logLine(uid ? QStringLiteral("refused a companion of user %1.").arg(*uid)
                        : QStringLiteral("refused a companion whose user is unknown."));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        adopt(socket);
    }
    if (m_server->serverError() != QAbstractSocket::UnknownSocketError && !m_server->isListening())
        deactivate(m_server->errorString());
}

void LocalSocketWatchLink::adopt(QLocalSocket* socket) {
    if (m_companion) dropCompanion(QStringLiteral("a newer companion connected"));
    m_companion = socket;
    // The socket itself takes no more from the system at a time than one turn reads.
    socket->setReadBufferSize(kReadPerTurn);
    ++m_generation;
    m_liveGeneration->store(m_generation);
    m_log->reset();
    m_reader = WatchFrame::Reader();
    m_decodingBytes = 0;
    m_outgoing.clear();
    m_outgoingAt = 0;
    m_queuedBytes = 0;
    m_writtenBytes = 0;
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket](qint64 count) {
        if (socket == m_companion) bytesWritten(count);
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket == m_companion) dropCompanion(QStringLiteral("the companion disconnected"));
    });
    logLine(QStringLiteral("a companion connected."));
    writeTransfers();
    readFrom(socket);
}

void LocalSocketWatchLink::dropCompanion(const QString& why) {
    QLocalSocket* socket = m_companion;
    if (!socket) return;
    m_companion = nullptr;
    ++m_generation;
    m_liveGeneration->store(m_generation);
    m_decodingBytes = 0;
    m_outgoing.clear();
    m_outgoingAt = 0;
    // Nothing answers these any more; they are dropped uncalled.
    m_pendingReplies.clear();
    // A transfer cut off mid-write never arrived whole; unwritten ones wait for the next companion.
    QList<Transfer> kept;
    QList<Transfer> failed;
    for (Transfer& transfer : m_transfers) {
        if (transfer.endOffset < 0) {
            kept.append(transfer);
        } else {
            failed.append(transfer);
        }
    }
    m_transfers = kept;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    logLine(QStringLiteral("the companion left: ") + why + QLatin1Char('.'));
    for (const Transfer& transfer : failed)
        failTransfer(transfer, QStringLiteral("The companion disconnected before the transfer was written"));
}

void LocalSocketWatchLink::readFrom(QLocalSocket* socket) {
    // Paused while enough waits to be decoded; decoded() picks up again.
    qint64 readThisTurn = 0;
    while (socket == m_companion && socket->bytesAvailable() > 0 && m_decodingBytes < maximumDecodingBytes) {
        if (readThisTurn >= kReadPerTurn) {
            const QPointer<QLocalSocket> guarded(socket);
            QMetaObject::invokeMethod(
                this, [this, guarded] { if (guarded) readFrom(guarded); }, Qt::QueuedConnection);
            return;
        }
        const QByteArray chunk = socket->read(qMin(m_reader.wanted(), kReadChunk));
        if (chunk.isEmpty()) return;
        readThisTurn += chunk.size();
        switch (m_reader.feed(chunk)) {
        case WatchFrame::Reader::Result::incomplete: break;
        case WatchFrame::Reader::Result::badLength:
            dropCompanion(QStringLiteral("a frame of length %1").arg(m_reader.declaredLength()));
            return;
        case WatchFrame::Reader::Result::frame: {
            const QByteArray body = m_reader.takeFrame();
            const qint64 size = body.size();
            m_decodingBytes += size;
            // A large or deep frame takes a while to decode: never on the main thread.
            const QPointer<LocalSocketWatchLink> self(this);
            const quint64 generation = m_generation;
            const std::shared_ptr<std::atomic<quint64>> live = m_liveGeneration;
            decoderPool()->start([self, generation, live, body, size] {
                std::optional<WatchFrame::Envelope> envelope;
                QString why;
                std::optional<QString> payloadRefused;
                if (live->load() == generation) envelope = WatchFrame::decode(body, why, &payloadRefused);
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, generation, size, envelope = std::move(envelope), why, payloadRefused] {
                        if (self) self->decoded(generation, size, envelope, why, payloadRefused);
                    },
                    Qt::QueuedConnection);
            });
            break;
        }
        }
    }
}

void LocalSocketWatchLink::decoded(quint64 generation, qint64 size, const std::optional<WatchFrame::Envelope>& envelope,
                                   const QString& why, const std::optional<QString>& payloadRefused) {
    if (generation != m_generation) return;
    m_decodingBytes -= size;
    if (!envelope) {
        logLine(QStringLiteral("dropped a frame: ") + why + QLatin1Char('.'));
    } else {
        if (payloadRefused) logLine(QStringLiteral("emptied a payload: ") + *payloadRefused + QLatin1Char('.'));
        handleEnvelope(*envelope);
    }
    if (m_companion && generation == m_generation) readFrom(m_companion);
}

void LocalSocketWatchLink::handleEnvelope(const WatchFrame::Envelope& envelope) {
    if (envelope.kind == WatchFrame::replyKind()) {
        const WatchLink::ReplyHandler handler = m_pendingReplies.take(*envelope.replyTo);
        if (handler)
            handler(envelope.payload);
        else
            logLine(QStringLiteral("dropped a reply nobody waits for."));
        return;
    }
    if (envelope.kind != WatchFrame::messageKind()) {
        logLine(QStringLiteral("dropped a frame of kind \"%1\".").arg(envelope.kind));
        return;
    }
    if (!m_delegate) return;
    // Called exactly once whatever thread answers; a reply to a companion
    // that has gone, or to a message that wants none, is dropped.
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    const QPointer<LocalSocketWatchLink> self(this);
    const quint64 generation = m_generation;
    const std::optional<qint64> replyTo = envelope.id;
    m_delegate->didReceiveMessage(envelope.payload, [self, answered, generation, replyTo](const QVariantMap& payload) {
        if (answered->exchange(true) || !replyTo) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, replyTo, payload] {
                if (self) self->reply(generation, replyTo, payload);
            },
            Qt::QueuedConnection);
    });
}

void LocalSocketWatchLink::reply(quint64 generation, std::optional<qint64> replyTo, const QVariantMap& payload) {
    if (generation != m_generation || !isReachable()) return;
    encodeAndWrite({WatchFrame::replyKind(), std::nullopt, replyTo, payload});
}

void LocalSocketWatchLink::encodeAndWrite(const WatchFrame::Envelope& envelope) {
    const QPointer<LocalSocketWatchLink> self(this);
    const quint64 generation = m_generation;
    const std::shared_ptr<std::atomic<quint64>> live = m_liveGeneration;
    encoderPool()->start([self, generation, live, envelope] {
        // Nothing is encoded for a companion that has gone.
        if (live->load() != generation) return;
        const QByteArray frame = WatchFrame::encode(envelope);
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, frame] {
                if (self && generation == self->m_generation && self->isReachable()) self->write(frame);
            },
            Qt::QueuedConnection);
    });
}

void LocalSocketWatchLink::sendMessage(const QVariantMap& payload, WatchLink::ReplyHandler replyHandler) {
    if (!isReachable()) return;
    std::optional<qint64> id;
    if (replyHandler) {
        id = m_nextId++;
        m_pendingReplies.insert(*id, std::move(replyHandler));
    }
    encodeAndWrite({WatchFrame::messageKind(), id, std::nullopt, payload});
}

WatchLink::TransferId LocalSocketWatchLink::transferUserInfo(const QVariantMap& payload) {
    const qint64 id = m_nextId++;
    m_transfers.append({WatchLink::TransferId(id), QByteArray(), -1});
    // A whole journal takes a while to encode: off the main thread, one at a
    // time so transfers keep their order.
    const QPointer<LocalSocketWatchLink> self(this);
    encoderPool()->start([self, id, payload] {
        const QByteArray frame = WatchFrame::encode({WatchFrame::userInfoKind(), id, std::nullopt, payload});
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, frame] {
                if (self) self->encoded(WatchLink::TransferId(id), frame);
            },
            Qt::QueuedConnection);
    });
    // Memory is bounded: the oldest waiting transfer gives way.
    while (m_transfers.size() > maximumQueuedTransfers) {
        const auto oldest = std::find_if(m_transfers.begin(), m_transfers.end(),
                                         [](const Transfer& t) { return t.endOffset < 0; });
        if (oldest == m_transfers.end()) break;
        const Transfer dropped = *oldest;
        m_transfers.erase(oldest);
        // Reported after this call returns its id.
        QMetaObject::invokeMethod(
            this,
            [this, dropped] { failTransfer(dropped, QStringLiteral("Too many transfers were waiting")); },
            Qt::QueuedConnection);
    }
    return WatchLink::TransferId(id);
}

void LocalSocketWatchLink::encoded(WatchLink::TransferId id, const QByteArray& frame) {
    for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
        if (it->id != id) continue;
        if (frame.size() - WatchFrame::headerLength > qint64(WatchFrame::maximumLength)) {
            // Never sent oversized: a companion would have to close the link.
            const Transfer refused = *it;
            m_transfers.erase(it);
            logLine(QStringLiteral("refused to send a transfer of %1 bytes.").arg(frame.size() - WatchFrame::headerLength));
            failTransfer(refused, QStringLiteral("The transfer is larger than a frame may be"));
            break;
        }
        it->frame = frame;
        break;
    }
    writeTransfers();
}

void LocalSocketWatchLink::writeTransfers() {
    if (!isReachable()) return;
    for (Transfer& transfer : m_transfers) {
        if (transfer.endOffset >= 0) continue;
        if (transfer.frame.isEmpty()) break;
        const QByteArray frame = std::exchange(transfer.frame, QByteArray());
        transfer.endOffset = m_queuedBytes + frame.size();
        // Dropping the companion fails this transfer, as it was being written.
        if (!write(frame)) return;
    }
}

bool LocalSocketWatchLink::write(const QByteArray& frame) {
    if (frame.size() - WatchFrame::headerLength > qint64(WatchFrame::maximumLength)) {
        logLine(QStringLiteral("refused to send a frame of %1 bytes.").arg(frame.size() - WatchFrame::headerLength));
        return false;
    }
    const qint64 waiting = m_queuedBytes - m_writtenBytes;
    if (waiting + frame.size() > maximumOutgoingBytes || m_outgoing.size() >= maximumOutgoingFrames) {
        dropCompanion(QStringLiteral("it does not read what is sent (%1 bytes in %2 frames waiting)")
                          .arg(waiting)
                          .arg(m_outgoing.size()));
        return false;
    }
    m_outgoing.append(frame);
    m_queuedBytes += frame.size();
    pump();
    return true;
}

void LocalSocketWatchLink::pump() {
    while (m_companion && !m_outgoing.isEmpty() && m_companion->bytesToWrite() < kWriteChunk) {
        const QByteArray& front = m_outgoing.constFirst();
        const qsizetype piece = qMin<qsizetype>(kWriteChunk, front.size() - m_outgoingAt);
        m_companion->write(front.constData() + m_outgoingAt, piece);
        m_outgoingAt += piece;
        if (m_outgoingAt == front.size()) {
            m_outgoing.removeFirst();
            m_outgoingAt = 0;
        }
    }
}

void LocalSocketWatchLink::bytesWritten(qint64 count) {
    m_writtenBytes += count;
    pump();
    QList<WatchLink::TransferId> finished;
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        if (it->endOffset >= 0 && it->endOffset <= m_writtenBytes) {
            finished.append(it->id);
            it = m_transfers.erase(it);
        } else {
            ++it;
        }
    }
    for (WatchLink::TransferId id : finished)
        if (m_delegate) m_delegate->didFinishUserInfoTransfer(id, std::nullopt);
}

void LocalSocketWatchLink::failTransfer(const Transfer& transfer, const QString& error) {
    if (m_delegate) m_delegate->didFinishUserInfoTransfer(transfer.id, error);
}
