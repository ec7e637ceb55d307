/*
 * Mirrors the system's reachability and transport medium into atomics, which other threads read
 * without touching QNetworkInformation. The first question starts this through ensureStarted: at
 * once on the main thread, or from another thread by queuing the start there and waiting for a
 * limited time. From then on change signals keep the atomics current. Until a value arrives both
 * are Unknown, which counts as not connected.
 */
#include "core/DeviceNetwork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace {

using Reachability = QNetworkInformation::Reachability;
using TransportMedium = QNetworkInformation::TransportMedium;

// How long a question from another thread waits for the main thread to start following the system.
constexpr int kStartWaitMs = 2000;

struct NetworkState {
    std::atomic<bool> started{false};
    std::atomic<bool> startQueued{false};
    std::atomic<int> reachability{int(Reachability::Unknown)};
    std::atomic<int> medium{int(TransportMedium::Unknown)};
};

NetworkState& state() {
    static NetworkState s;
    return s;
}

// Main thread only: loads a backend once and mirrors its answers into the atomics.
void startOnMainThread() {
    NetworkState& s = state();
    if (s.started.load()) return;
    if (!QNetworkInformation::instance()) {
        if (!QNetworkInformation::loadDefaultBackend())
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
        s.reachability = int(info->reachability());
        s.medium = int(info->transportMedium());
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, qApp,
                         [](Reachability r) { state().reachability = int(r); });
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, qApp,
                         [](TransportMedium m) { state().medium = int(m); });
    }
    // Set last, so that a thread that sees started also reads the mirrored values. It is set even
    // without a backend, so loading is not tried again and both answers stay false.
    s.started = true;
}

void ensureStarted() {
    NetworkState& s = state();
    if (s.started.load()) return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no thread to start on; started stays false, so a later
    // question tries again.
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        startOnMainThread();
        return;
    }
    // Never block on the main thread for good: it may itself be waiting for this thread.
    if (!s.startQueued.exchange(true))
        QMetaObject::invokeMethod(app, [] { startOnMainThread(); }, Qt::QueuedConnection);
    // When this runs out the caller goes on with the values as they stand, at first Unknown. The
    // queued start still takes effect later, and startQueued keeps it from being queued twice.
    QDeadlineTimer deadline(kStartWaitMs);
    while (!s.started.load() && !deadline.hasExpired()) QThread::msleep(5);
}

}  // namespace

bool DeviceNetwork::isConnected(Reachability reachability) {
    return reachability == Reachability::Site || reachability == Reachability::Online;
}

bool DeviceNetwork::isCellular(Reachability reachability, TransportMedium medium) {
    return isConnected(reachability) && medium == TransportMedium::Cellular;
}

bool DeviceNetwork::isConnectedToNetwork() {
    ensureStarted();
    return isConnected(Reachability(state().reachability.load()));
}

bool DeviceNetwork::isConnectedViaCellular() {
    ensureStarted();
    const NetworkState& s = state();
    return isCellular(Reachability(s.reachability.load()), TransportMedium(s.medium.load()));
}
