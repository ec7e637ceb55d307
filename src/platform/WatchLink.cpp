/*
 * Passes calls on to the one registered backend, or answers with a neutral value (false, 0,
 * notActivated) when there is none. The link itself holds only the delegate, which reaches the
 * backend whichever of the two is set first.
 */
#include "platform/WatchLink.h"

namespace {
// Returns a reference to the pointer, so registerBackend() can assign through it.
WatchLink::Backend*& backend() {
    static WatchLink::Backend* registered = nullptr;
    return registered;
}
}  // namespace

void WatchLink::registerBackend(Backend* newBackend) {
    backend() = newBackend;
    // Hands over a delegate that was set before this backend existed.
    if (newBackend) newBackend->setDelegate(defaultLink().m_delegate);
}

WatchLink::Backend* WatchLink::registeredBackend() { return backend(); }

bool WatchLink::isSupported() { return backend() && backend()->isSupported(); }

bool WatchLink::isPaired() { return backend() && backend()->isPaired(); }

bool WatchLink::isWatchAppInstalled() { return backend() && backend()->isWatchAppInstalled(); }

WatchLink& WatchLink::defaultLink() {
    static WatchLink link;
    return link;
}

void WatchLink::setDelegate(Delegate* delegate) {
    m_delegate = delegate;
    if (backend()) backend()->setDelegate(delegate);
}

void WatchLink::activate() {
    if (backend()) backend()->activate();
}

WatchLink::ActivationState WatchLink::activationState() const {
    return backend() ? backend()->activationState() : ActivationState::notActivated;
}

bool WatchLink::isReachable() const { return backend() && backend()->isReachable(); }

WatchLink::ConnectionId WatchLink::connection() const { return backend() ? backend()->connection() : 0; }

// Without a backend the message is dropped and replyHandler is never called.
void WatchLink::sendMessage(const QVariantMap& payload, ReplyHandler replyHandler) {
    if (backend()) backend()->sendMessage(payload, std::move(replyHandler));
}

WatchLink::TransferId WatchLink::transferUserInfo(const QVariantMap& payload) {
    return backend() ? backend()->transferUserInfo(payload) : 0;
}
