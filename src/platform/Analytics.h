#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Usage analytics, kept on this machine: events and user properties become
// "Analytics: ..." lines of the log (PlatformLog) and nothing is sent
// anywhere. A user property is written only when its value changes, since
// callers set some of them on every call. Any thread.
class Analytics {
public:
    Analytics() = delete;

    // Starts the layer with its defaults; later calls do nothing.
    static void configure();
    static void logEvent(const QString& name, const QVariantMap& parameters = {});
    // None clears the property.
    static void setUserProperty(const std::optional<QString>& value, const QString& name);
    // The last value set, none when never set or cleared.
    static std::optional<QString> userProperty(const QString& name);
};
