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

class QThread;

// The watch link on Linux: a local socket, "watch" in the private runtime
// folder, where one companion program of the same user connects at a time
// (a newer one replaces the older). Peers of another user are closed unread.
// Frames are those of WatchFrame; a malformed one is dropped and logged, a
// bad length closes the connection. The connection itself (reading, decoding,
// writing) runs on a thread of the link's own, so a large frame never holds
// the window: the main thread hears of whole, decoded messages, and what it
// hands back to be let go of is freed there. Reading pauses while too much
// waits to be handled, and a companion that lets too much wait to go out is
// closed. Log lines are limited per connection. Activated = listening;
// reachable = a companion is connected. Main thread.
class LocalSocketWatchLink : public QObject, public WatchLink::Backend {
    Q_OBJECT
public:
    static constexpr int maximumQueuedTransfers = 8;
    // What may wait to go out to one companion, the socket's buffer included.
    static constexpr qint64 maximumOutgoingBytes = 2 * qint64(WatchFrame::maximumLength) + (1 << 20);
    static constexpr int maximumOutgoingFrames = 256;
    // Frame bodies read and not handled yet; reading pauses past this.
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
    // Each accepted companion's own number; 0 while none is connected.
    WatchLink::ConnectionId connection() const override { return m_connected ? m_generation : 0; }
    // Any thread for the reply handlers handed to the delegate; these two on the main thread.
    void sendMessage(const QVariantMap& payload, WatchLink::ReplyHandler replyHandler) override;
    WatchLink::TransferId transferUserInfo(const QVariantMap& payload) override;

    // Stops listening and tells the delegate, as a failing listener does.
    void deactivate(const QString& why);

    // Where the connection runs; for checks that nothing large is let go of elsewhere.
    QThread* connectionThread() const;

private:
    class Wire;
    class Listener;
    struct Shared;
    struct Transfer {
        WatchLink::TransferId id = 0;
        QByteArray frame;      // empty until encoded
        bool handed = false;   // given to the connection to write
    };

    bool isActivated() const;
    void accept(qintptr descriptor);
    void received(quint64 generation, std::optional<WatchFrame::Envelope>&& envelope, const QString& why,
                  const std::optional<QString>& payloadRefused);
    // Encodes on the worker and hands the frame straight to the connection,
    // for the same companion only; any thread.
    static void encodeAndSend(const std::shared_ptr<Shared>& shared, quint64 generation, WatchFrame::Envelope envelope);
    static void sendFrame(Shared& shared, quint64 generation, QByteArray&& frame, WatchLink::TransferId transfer);
    void handleEnvelope(const WatchFrame::Envelope& envelope);
    void logLine(const QString& line);
    void dropCompanion(const QString& why);
    void writeTransfers();
    void transferWritten(quint64 generation, WatchLink::TransferId id);
    void failTransfer(const Transfer& transfer, const QString& error);
    void encoded(WatchLink::TransferId id, QByteArray&& frame);
    // Lets go of a frame on the connection's thread.
    void release(QByteArray&& frame);

    QString m_folder;
    WatchLink::Delegate* m_delegate = nullptr;
    Listener* m_server = nullptr;
    QThread* m_thread = nullptr;
    Wire* m_wire = nullptr;
    bool m_connected = false;
    // Which companion a message belongs to; one for an earlier one is dropped.
    quint64 m_generation = 0;
    // The same for the workers, which skip work for a companion that left.
    std::shared_ptr<Shared> m_shared;
    RateLimitedLog* m_log = nullptr;
    qint64 m_nextId = 1;
    QMap<qint64, WatchLink::ReplyHandler> m_pendingReplies;
    QList<Transfer> m_transfers;
};
