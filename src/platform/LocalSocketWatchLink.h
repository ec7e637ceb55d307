#pragma once

#include "platform/WatchFrame.h"
#include "platform/RateLimitedLog.h"
#include "platform/WatchLink.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QLocalServer;
class QLocalSocket;

// The watch link on Linux: a local socket, "watch" in the private runtime
// folder, where one companion program of the same user connects at a time
// (a newer one replaces the older). Peers of another user are closed unread.
// Frames are those of WatchFrame; a malformed one is dropped and logged, a
// bad length closes the connection. Frames are decoded and encoded on a
// worker, in order; reading pauses while too much waits to be decoded, and a
// companion that lets too much wait to go out is closed. Log lines are
// limited per connection. Activated = listening; reachable = a companion is
// connected. Main thread.
class LocalSocketWatchLink : public QObject, public WatchLink::Backend {
    Q_OBJECT
public:
    static constexpr int maximumQueuedTransfers = 8;
    // What may wait to go out to one companion, the socket's buffer included.
    static constexpr qint64 maximumOutgoingBytes = 2 * qint64(WatchFrame::maximumLength) + (1 << 20);
    static constexpr int maximumOutgoingFrames = 256;
    // Frame bodies read and not decoded yet; reading pauses past this.
    static constexpr qint64 maximumDecodingBytes = 2 * qint64(WatchFrame::maximumLength);
    static constexpr int sameLogLinePerSecond = 10;
    static constexpr int logLinesPerSecond = 40;

    explicit LocalSocketWatchLink(const QString& folder, QObject* parent = nullptr);
    // Transfers not written out yet fail.
    ~LocalSocketWatchLink() override;

    QString socketPath() const;

    bool isSupported() const override { return true; }
    void setDelegate(WatchLink::Delegate* delegate) override { m_delegate = delegate; }
    // Listens, replacing a leftover socket file; the delegate hears the result.
    void activate() override;
    WatchLink::ActivationState activationState() const override;
    bool isPaired() const override { return isActivated(); }
    bool isWatchAppInstalled() const override { return isActivated(); }
    bool isReachable() const override;
    // Any thread for the reply handlers handed to the delegate; these two on the main thread.
    void sendMessage(const QVariantMap& payload, WatchLink::ReplyHandler replyHandler) override;
    WatchLink::TransferId transferUserInfo(const QVariantMap& payload) override;

    // Stops listening and tells the delegate, as a failing listener does.
    void deactivate(const QString& why);

private:
    struct Transfer {
        WatchLink::TransferId id = 0;
        QByteArray frame;       // empty until encoded
        qint64 endOffset = -1;  // in the connection's written bytes; -1 while not written
    };

    bool isActivated() const;
    void acceptConnections();
    void adopt(QLocalSocket* socket);
    void readFrom(QLocalSocket* socket);
    void decoded(quint64 generation, qint64 size, const std::optional<WatchFrame::Envelope>& envelope,
                 const QString& why, const std::optional<QString>& payloadRefused);
    void handleEnvelope(const WatchFrame::Envelope& envelope);
    void logLine(const QString& line);
    // Encodes on the worker, then writes for the same companion only.
    void encodeAndWrite(const WatchFrame::Envelope& envelope);
    void dropCompanion(const QString& why);
    void writeTransfers();
    void bytesWritten(qint64 count);
    void failTransfer(const Transfer& transfer, const QString& error);
    void encoded(WatchLink::TransferId id, const QByteArray& frame);
    void reply(quint64 generation, std::optional<qint64> replyTo, const QVariantMap& payload);
    // False when the frame is over the limit or the companion was closed for not reading.
    bool write(const QByteArray& frame);
    // Hands the socket the next piece of what is waiting to go out.
    void pump();

    QString m_folder;
    WatchLink::Delegate* m_delegate = nullptr;
    QLocalServer* m_server = nullptr;
    QPointer<QLocalSocket> m_companion;
    WatchFrame::Reader m_reader;
    // Which companion a reply belongs to; a reply for an earlier one is dropped.
    quint64 m_generation = 0;
    // The same for the workers, which skip work for a companion that left.
    std::shared_ptr<std::atomic<quint64>> m_liveGeneration = std::make_shared<std::atomic<quint64>>(0);
    qint64 m_decodingBytes = 0;
    RateLimitedLog* m_log = nullptr;
    qint64 m_nextId = 1;
    QMap<qint64, WatchLink::ReplyHandler> m_pendingReplies;
    QList<Transfer> m_transfers;
    // Frames waiting to go out, handed to the socket a piece at a time so that
    // a large one never copies all at once on the main thread.
    QList<QByteArray> m_outgoing;
    qsizetype m_outgoingAt = 0;
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
};
