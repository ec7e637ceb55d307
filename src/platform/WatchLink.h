#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The link to a watch companion. A backend (registered at start-up) serves it;
// without one the link is not supported and every call does nothing. Main
// thread, except where a member says otherwise.
class WatchLink {
public:
    enum class ActivationState { notActivated, inactive, activated };
    // Answers a message; a reply handler may be called from any thread, and
    // only its first call counts.
    using ReplyHandler = std::function<void(const QVariantMap& reply)>;
    // Names one queued user-info transfer in the calls that report on it.
    using TransferId = quint64;
    // Names one connection of a companion; a companion that connects again
    // gets a new one. 0: none known.
    using ConnectionId = quint64;

    // Told what happens on the link, on the main thread. Every operation does
    // nothing unless overridden.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void activationDidComplete(ActivationState state, const std::optional<QString>& error) {
            Q_UNUSED(state);
            Q_UNUSED(error);
        }
        // The link stopped serving; activating it again starts it anew.
        virtual void didDeactivate() {}
        // A message from the companion; answer through the reply handler.
        virtual void didReceiveMessage(const QVariantMap& message, ReplyHandler replyHandler) {
            Q_UNUSED(message);
            Q_UNUSED(replyHandler);
        }
        // A user-info transfer was written out whole (no error) or given up
        // (the error says why, without a final full stop).
        virtual void didFinishUserInfoTransfer(TransferId id, const std::optional<QString>& error) {
            Q_UNUSED(id);
            Q_UNUSED(error);
        }
    };

    // What serves the default link.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual bool isSupported() const = 0;
        virtual void setDelegate(Delegate* delegate) = 0;
        virtual void activate() = 0;
        virtual ActivationState activationState() const = 0;
        // Whether a companion is paired, and has the companion installed;
        // neither is known unless the backend tells.
        virtual bool isPaired() const { return false; }
        virtual bool isWatchAppInstalled() const { return false; }
        // A companion is connected now.
        virtual bool isReachable() const { return false; }
        // The connection of the companion now; while the delegate is told of
        // a message, the one it came over.
        virtual ConnectionId connection() const { return 0; }
        // An immediate message; the handler gets the companion's reply, and is
        // dropped uncalled when none comes before the companion goes.
        virtual void sendMessage(const QVariantMap& payload, ReplyHandler replyHandler) {
            Q_UNUSED(payload);
            Q_UNUSED(replyHandler);
        }
        // Queues the payload for the current or the next companion.
        virtual TransferId transferUserInfo(const QVariantMap& payload) {
            Q_UNUSED(payload);
            return 0;
        }
    };

    // Not owned; none takes the backend away.
    static void registerBackend(Backend* backend);
    static Backend* registeredBackend();
    // Whether a backend is registered and can reach a companion.
    static bool isSupported();
    // The backend's answers; false without one.
    static bool isPaired();
    static bool isWatchAppInstalled();
    static WatchLink& defaultLink();

    // Not owned.
    void setDelegate(Delegate* delegate);
    Delegate* delegate() const { return m_delegate; }
    void activate();
    ActivationState activationState() const;
    bool isReachable() const;
    // 0 without a backend.
    ConnectionId connection() const;
    // Nothing is sent without a backend.
    void sendMessage(const QVariantMap& payload, ReplyHandler replyHandler = {});
    // 0 without a backend.
    TransferId transferUserInfo(const QVariantMap& payload);

private:
    WatchLink() = default;
    Delegate* m_delegate = nullptr;
};
