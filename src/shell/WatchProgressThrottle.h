#pragma once

#include <QVariantMap>

#include <optional>

// When a journal load for the watch companion reports progress: the last
// report always goes out; others at most once a second while the companion
// acknowledges them, once per 10 s while it does not. A companion that is not
// connected counts as having acknowledged. Pure; one per request; main thread.
class WatchProgressThrottle {
public:
    enum class Link { notActivated, unreachable, reachable };

    // Seconds on any clock that only moves forward; the request's time starts it.
    explicit WatchProgressThrottle(double requestTime) : m_lastMessageTime(requestTime) {}

    // The fraction to send now, or none. Only a reachable companion gets one;
    // an unreachable one only moves the clock and counts as acknowledged.
    std::optional<double> report(int complete, int total, double now, Link link);
    // The companion's answer to a progress message: an acknowledgement whose
    // "data" is true counts.
    void acknowledge(const QVariantMap& reply);
    bool acknowledged() const { return m_acknowledged; }

private:
    bool m_acknowledged = true;
    double m_lastMessageTime = 0;
};
