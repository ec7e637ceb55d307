#include "platform/LocalSocketWatchLink.h"

#include "platform/BackgroundThread.h"
#include "platform/PlatformLog.h"
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

#include <unistd.h>

namespace {
constexpr qint64 kReadChunk = 1024 * 1024;
constexpr qint64 kWriteChunk = 256 * 1024;
// What the socket takes from the system ahead of the reader.
constexpr qint64 kReadBuffer = 1024 * 1024;

// One worker, so frames keep their order.
QThreadPool* encoderPool() {
    static QThreadPool* const pool = BackgroundThread::newPool(QStringLiteral("watch link"), 1);
    return pool;
}
}  // namespace

// What the workers that encode share with the link: which companion is live,
// and where its frames go (none once the link is gone).
struct LocalSocketWatchLink::Shared {
    std::atomic<quint64> liveGeneration{0};
    QMutex mutex;
    Wire* wire = nullptr;
};

// Hands over each connection's descriptor before any socket object wraps it,
// so the peer is checked first and the socket is made on the connection's thread.
class LocalSocketWatchLink::Listener : public QLocalServer {
public:
    explicit Listener(LocalSocketWatchLink* link) : QLocalServer(link), m_link(link) {}

protected:
    void incomingConnection(quintptr descriptor) override { m_link->accept(qintptr(descriptor)); }

private:
    LocalSocketWatchLink* m_link;
};

// The connection of the current companion, on the link's own thread: reads
// and decodes frames, writes what the encoder made, keeps the outgoing bound.
class LocalSocketWatchLink::Wire : public QObject {
public:
    explicit Wire(LocalSocketWatchLink* link) : m_link(link) {}

    void open(quint64 generation, qintptr descriptor) {
        closeSocket();
        m_generation = generation;
        m_waiting = std::make_shared<std::atomic<qint64>>(0);
        m_reader = WatchFrame::Reader();
        m_socket = new QLocalSocket(this);
        // The socket takes no more from the system ahead of the reader than this.
        m_socket->setReadBufferSize(kReadBuffer);
        if (!m_socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            ::close(int(descriptor));
            lost(QStringLiteral("its connection could not be taken over"));
            return;
        }
        connect(m_socket, &QLocalSocket::readyRead, this, &Wire::read);
        connect(m_socket, &QLocalSocket::bytesWritten, this, &Wire::wrote);
        connect(m_socket, &QLocalSocket::disconnected, this,
                [this] { lost(QStringLiteral("the companion disconnected")); });
        read();
    }

    // The main thread dropped this companion.
    void close(quint64 generation) {
        if (generation == m_generation) closeSocket();
    }

    // A frame the encoder made; a transfer's names it, to be told when it is written whole.
    void send(quint64 generation, QByteArray frame, WatchLink::TransferId transfer) {
        if (!m_socket || generation != m_generation) return;
        if (frame.size() - WatchFrame::headerLength > qint64(WatchFrame::maximumLength)) {
            log(QStringLiteral("refused to send a frame of %1 bytes.").arg(frame.size() - WatchFrame::headerLength));
            return;
        }
        const qint64 waiting = m_queuedBytes - m_writtenBytes;
        if (waiting + frame.size() > maximumOutgoingBytes || m_outgoing.size() >= maximumOutgoingFrames) {
            lost(QStringLiteral("it does not read what is sent (%1 bytes in %2 frames waiting)")
                     .arg(waiting)
                     .arg(m_outgoing.size()));
            return;
        }
        m_queuedBytes += frame.size();
        if (transfer) m_transferEnds.append({m_queuedBytes, transfer});
        m_outgoing.append(std::move(frame));
        pump();
    }

    // The main thread handled a message; reading goes on if it paused.
    void readMore() {
        if (m_socket) read();
    }

private:
    void read() {
        while (m_socket && m_socket->bytesAvailable() > 0) {
            // Paused while enough waits for the main thread; readMore() picks up.
            if (m_waiting->load() >= maximumDecodingBytes) return;
            const QByteArray chunk = m_socket->read(qMin(m_reader.wanted(), kReadChunk));
            if (chunk.isEmpty()) return;
            switch (m_reader.feed(chunk)) {
            case WatchFrame::Reader::Result::incomplete: break;
            case WatchFrame::Reader::Result::badLength:
                lost(QStringLiteral("a frame of length %1").arg(m_reader.declaredLength()));
                return;
            case WatchFrame::Reader::Result::frame: decodeAndHandOver(m_reader.takeFrame()); break;
            }
        }
    }

    void decodeAndHandOver(const QByteArray& body) {
        const qint64 size = body.size();
        QString why;
        std::optional<QString> payloadRefused;
        std::optional<WatchFrame::Envelope> envelope = WatchFrame::decode(body, why, &payloadRefused);
        m_waiting->fetch_add(size);
        QMetaObject::invokeMethod(
            m_link,
            [link = m_link, generation = m_generation, waiting = m_waiting, size, envelope = std::move(envelope), why,
             payloadRefused]() mutable {
                waiting->fetch_sub(size);
                link->received(generation, std::move(envelope), why, payloadRefused);
            },
            Qt::QueuedConnection);
    }

    void wrote(qint64 count) {
        m_writtenBytes += count;
        pump();
        while (!m_transferEnds.isEmpty() && m_transferEnds.constFirst().first <= m_writtenBytes) {
            const WatchLink::TransferId id = m_transferEnds.takeFirst().second;
            QMetaObject::invokeMethod(
                m_link, [link = m_link, generation = m_generation, id] { link->transferWritten(generation, id); },
                Qt::QueuedConnection);
        }
    }

    // Hands the socket the next piece of what is waiting to go out.
    void pump() {
        while (m_socket && !m_outgoing.isEmpty() && m_socket->bytesToWrite() < kWriteChunk) {
            const QByteArray& front = m_outgoing.constFirst();
            const qsizetype piece = qMin<qsizetype>(kWriteChunk, front.size() - m_outgoingAt);
            m_socket->write(front.constData() + m_outgoingAt, piece);
            m_outgoingAt += piece;
            if (m_outgoingAt == front.size()) {
                m_outgoing.removeFirst();
                m_outgoingAt = 0;
            }
        }
    }

    // Closes the connection and tells the main thread why.
    void lost(const QString& why) {
        closeSocket();
        QMetaObject::invokeMethod(
            m_link,
            [link = m_link, generation = m_generation, why] {
                if (generation == link->m_generation) link->dropCompanion(why);
            },
            Qt::QueuedConnection);
    }

    void closeSocket() {
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        m_outgoing.clear();
        m_outgoingAt = 0;
        m_queuedBytes = 0;
        m_writtenBytes = 0;
        m_transferEnds.clear();
    }

    void log(const QString& line) {
        QMetaObject::invokeMethod(m_link, [link = m_link, line] { link->logLine(line); }, Qt::QueuedConnection);
    }

    // Outlives this object: the link ends the thread before it goes.
    LocalSocketWatchLink* const m_link;
    QLocalSocket* m_socket = nullptr;
    quint64 m_generation = 0;
    WatchFrame::Reader m_reader;
    // Bytes of frames handed to the main thread and not handled yet.
    std::shared_ptr<std::atomic<qint64>> m_waiting = std::make_shared<std::atomic<qint64>>(0);
    // Frames waiting to go out, handed to the socket a piece at a time so
    // that its buffer stays small.
    QList<QByteArray> m_outgoing;
    qsizetype m_outgoingAt = 0;
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
    // Where each transfer ends in what was queued.
    QList<std::pair<qint64, WatchLink::TransferId>> m_transferEnds;
};

LocalSocketWatchLink::LocalSocketWatchLink(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_shared(std::make_shared<Shared>()) {
    m_log = new RateLimitedLog(
        [](const QString& line) { PlatformLog::write(QStringLiteral("Watch companion link: ") + line); },
        sameLogLinePerSecond, logLinesPerSecond, this);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("watch link connection"));
    m_wire = new Wire(this);
    m_wire->moveToThread(m_thread);
    m_shared->wire = m_wire;
    m_thread->start();
    // Decoding is long work: the window's thread gets the processor first.
    QMetaObject::invokeMethod(m_wire, [] { BackgroundThread::yieldToForeground(); }, Qt::QueuedConnection);
}

void LocalSocketWatchLink::logLine(const QString& line) { m_log->write(line); }

LocalSocketWatchLink::~LocalSocketWatchLink() {
    const QList<Transfer> transfers = std::exchange(m_transfers, {});
    for (const Transfer& transfer : transfers)
        failTransfer(transfer, QStringLiteral("Penmoor quit before the transfer was written"));
    {
        QMutexLocker locker(&m_shared->mutex);
        m_shared->wire = nullptr;
        m_shared->liveGeneration.store(0);
    }
    // The socket goes with the connection's object, on its thread, when the thread ends.
    m_wire->deleteLater();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString LocalSocketWatchLink::socketPath() const { return QDir(m_folder).filePath(QStringLiteral("watch")); }

QThread* LocalSocketWatchLink::connectionThread() const { return m_thread; }

bool LocalSocketWatchLink::isActivated() const { return m_server && m_server->isListening(); }

WatchLink::ActivationState LocalSocketWatchLink::activationState() const {
    return isActivated() ? WatchLink::ActivationState::activated : WatchLink::ActivationState::notActivated;
}

bool LocalSocketWatchLink::isReachable() const { return isActivated() && m_connected; }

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
        m_server = new Listener(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(socketPath())) {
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

void LocalSocketWatchLink::accept(qintptr descriptor) {
    // A listener that failed meanwhile stops the link, once the server is done with this call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_server && m_server->serverError() != QAbstractSocket::UnknownSocketError && !m_server->isListening())
                deactivate(m_server->errorString());
        },
        Qt::QueuedConnection);
    if (const std::optional<uid_t> uid = RuntimeFolder::peerUserId(descriptor); !uid || *uid != ::geteuid()) {
        logLine(uid ? QStringLiteral("refused a companion of user %1.").arg(*uid)
                    : QStringLiteral("refused a companion whose user is unknown."));
        ::close(int(descriptor));
        return;
    }
    if (m_connected) dropCompanion(QStringLiteral("a newer companion connected"));
    m_connected = true;
    ++m_generation;
    m_shared->liveGeneration.store(m_generation);
    m_log->reset();
    QMetaObject::invokeMethod(
        m_wire, [wire = m_wire, generation = m_generation, descriptor] { wire->open(generation, descriptor); },
        Qt::QueuedConnection);
    logLine(QStringLiteral("a companion connected."));
    writeTransfers();
}

void LocalSocketWatchLink::dropCompanion(const QString& why) {
    if (!m_connected) return;
    m_connected = false;
    const quint64 closing = m_generation;
    ++m_generation;
    m_shared->liveGeneration.store(m_generation);
    QMetaObject::invokeMethod(m_wire, [wire = m_wire, closing] { wire->close(closing); }, Qt::QueuedConnection);
    // Nothing answers these any more; they are dropped uncalled.
    m_pendingReplies.clear();
    // A transfer cut off mid-write never arrived whole; unwritten ones wait for the next companion.
    QList<Transfer> kept;
    QList<Transfer> failed;
    for (Transfer& transfer : m_transfers) {
        if (transfer.handed)
            failed.append(transfer);
        else
            kept.append(std::move(transfer));
    }
    m_transfers = kept;
    logLine(QStringLiteral("the companion left: ") + why + QLatin1Char('.'));
    for (const Transfer& transfer : failed)
        failTransfer(transfer, QStringLiteral("The companion disconnected before the transfer was written"));
}

void LocalSocketWatchLink::received(quint64 generation, std::optional<WatchFrame::Envelope>&& envelope,
                                    const QString& why, const std::optional<QString>& payloadRefused) {
    if (generation == m_generation) {
        if (!envelope) {
            logLine(QStringLiteral("dropped a frame: ") + why + QLatin1Char('.'));
        } else {
            if (payloadRefused) logLine(QStringLiteral("emptied a payload: ") + *payloadRefused + QLatin1Char('.'));
            handleEnvelope(*envelope);
        }
    }
    // The payload is let go of on the connection's thread: a large one takes
    // long to free. Reading goes on there if it paused.
    QMetaObject::invokeMethod(
        m_wire, [wire = m_wire, gone = std::move(envelope)] { wire->readMore(); }, Qt::QueuedConnection);
}

void LocalSocketWatchLink::release(QByteArray&& frame) {
    QMetaObject::invokeMethod(m_wire, [gone = std::move(frame)] {}, Qt::QueuedConnection);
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
    const std::shared_ptr<Shared> shared = m_shared;
    const quint64 generation = m_generation;
    const std::optional<qint64> replyTo = envelope.id;
    m_delegate->didReceiveMessage(envelope.payload, [shared, answered, generation, replyTo](const QVariantMap& payload) {
        if (answered->exchange(true) || !replyTo) return;
        encodeAndSend(shared, generation, {WatchFrame::replyKind(), std::nullopt, replyTo, payload});
    });
}

void LocalSocketWatchLink::encodeAndSend(const std::shared_ptr<Shared>& shared, quint64 generation,
                                         WatchFrame::Envelope envelope) {
    if (shared->liveGeneration.load() != generation) return;
    encoderPool()->start([shared, generation, envelope = std::move(envelope)] {
        // Nothing is encoded for a companion that has gone.
        if (shared->liveGeneration.load() != generation) return;
        QByteArray frame = WatchFrame::encode(envelope);
        sendFrame(*shared, generation, std::move(frame), 0);
    });
}

void LocalSocketWatchLink::sendFrame(Shared& shared, quint64 generation, QByteArray&& frame,
                                     WatchLink::TransferId transfer) {
    QMutexLocker locker(&shared.mutex);
    if (!shared.wire) return;
    QMetaObject::invokeMethod(
        shared.wire,
        [wire = shared.wire, generation, frame = std::move(frame), transfer]() mutable {
            wire->send(generation, std::move(frame), transfer);
        },
        Qt::QueuedConnection);
}

void LocalSocketWatchLink::sendMessage(const QVariantMap& payload, WatchLink::ReplyHandler replyHandler) {
    if (!isReachable()) return;
    std::optional<qint64> id;
    if (replyHandler) {
        id = m_nextId++;
        m_pendingReplies.insert(*id, std::move(replyHandler));
    }
    encodeAndSend(m_shared, m_generation, {WatchFrame::messageKind(), id, std::nullopt, payload});
}

WatchLink::TransferId LocalSocketWatchLink::transferUserInfo(const QVariantMap& payload) {
    const qint64 id = m_nextId++;
    m_transfers.append({WatchLink::TransferId(id), QByteArray(), false});
    // A whole journal takes a while to encode: off the main thread, one at a
    // time so transfers keep their order.
    const QPointer<LocalSocketWatchLink> self(this);
    encoderPool()->start([self, id, payload] {
        QByteArray frame = WatchFrame::encode({WatchFrame::userInfoKind(), id, std::nullopt, payload});
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, frame = std::move(frame)]() mutable {
                if (self) self->encoded(WatchLink::TransferId(id), std::move(frame));
            },
            Qt::QueuedConnection);
    });
    // Memory is bounded: the oldest waiting transfer gives way.
    while (m_transfers.size() > maximumQueuedTransfers) {
        const auto oldest =
            std::find_if(m_transfers.begin(), m_transfers.end(), [](const Transfer& t) { return !t.handed; });
        if (oldest == m_transfers.end()) break;
        Transfer dropped = std::move(*oldest);
        m_transfers.erase(oldest);
        release(std::exchange(dropped.frame, QByteArray()));
        // Reported after this call returns its id.
        QMetaObject::invokeMethod(
            this,
            [this, dropped] { failTransfer(dropped, QStringLiteral("Too many transfers were waiting")); },
            Qt::QueuedConnection);
    }
    return WatchLink::TransferId(id);
}

void LocalSocketWatchLink::encoded(WatchLink::TransferId id, QByteArray&& frame) {
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [id](const Transfer& t) { return t.id == id; });
    if (it == m_transfers.end()) {
        release(std::move(frame));
    } else if (frame.size() - WatchFrame::headerLength > qint64(WatchFrame::maximumLength)) {
        // Never sent oversized: a companion would have to close the link.
        const Transfer refused = *it;
        m_transfers.erase(it);
        logLine(QStringLiteral("refused to send a transfer of %1 bytes.").arg(frame.size() - WatchFrame::headerLength));
        release(std::move(frame));
        failTransfer(refused, QStringLiteral("The transfer is larger than a frame may be"));
    } else {
        it->frame = std::move(frame);
    }
    writeTransfers();
}

void LocalSocketWatchLink::writeTransfers() {
    if (!isReachable()) return;
    for (Transfer& transfer : m_transfers) {
        if (transfer.handed) continue;
        if (transfer.frame.isEmpty()) break;
        transfer.handed = true;
        sendFrame(*m_shared, m_generation, std::exchange(transfer.frame, QByteArray()), transfer.id);
    }
}

void LocalSocketWatchLink::transferWritten(quint64 generation, WatchLink::TransferId id) {
    if (generation != m_generation) return;
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(),
                                 [id](const Transfer& t) { return t.id == id && t.handed; });
    if (it == m_transfers.end()) return;
    m_transfers.erase(it);
    if (m_delegate) m_delegate->didFinishUserInfoTransfer(id, std::nullopt);
}

void LocalSocketWatchLink::failTransfer(const Transfer& transfer, const QString& error) {
    if (m_delegate) m_delegate->didFinishUserInfoTransfer(transfer.id, error);
}
