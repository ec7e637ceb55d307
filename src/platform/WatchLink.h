#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The link to a companion watch. A backend (the watch server, registered at
// start-up) serves it; without one the link is not supported and every call
// does nothing. Main thread.
class WatchLink {
public:
    enum class ActivationState { notActivated, inactive, activated };
    using ReplyHandler = std::function<void(const QVariantMap& reply)>;

    // Told what happens on the link. Every operation does nothing unless overridden.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void activationDidComplete(ActivationState state, const std::optional<QString>& error) {
            Q_UNUSED(state);
            Q_UNUSED(error);
        }
        // A message from the watch; answer through the reply handler.
        virtual void didReceiveMessage(const QVariantMap& message, ReplyHandler replyHandler) {
            Q_UNUSED(message);
            Q_UNUSED(replyHandler);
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
        // Whether a watch is paired, and has the companion installed; neither
        // is known unless the backend tells.
        virtual bool isPaired() const { return false; }
        virtual bool isWatchAppInstalled() const { return false; }
    };

    // Not owned; none takes the backend away.
    static void registerBackend(Backend* backend);
    // Whether a backend is registered and can reach a watch.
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

private:
    WatchLink() = default;
    Delegate* m_delegate = nullptr;
};
