/*
 * Turns events and user properties into single text lines for PlatformLog. One process-wide State
 * holds the configured flag and the current properties, both guarded by its mutex, which is
 * released before a line is written. Only configure() reads the flag, so the other calls work
 * without it.
 */
#include "platform/Analytics.h"

#include "platform/PlatformLog.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {

struct State {
    QMutex mutex;
    bool configured = false;
    QHash<QString, QString> properties;
};

State& state() {
    static State s;
    return s;
}

QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

}  // namespace

void Analytics::configure() {
    {
        QMutexLocker lock(&state().mutex);
        // Tests and sets in one step under the lock, so of two racing calls just one logs.
        if (std::exchange(state().configured, true)) return;
    }
    PlatformLog::write(QStringLiteral("Analytics: configured, events stay on this machine"));
}

void Analytics::logEvent(const QString& name, const QVariantMap& parameters) {
    QStringList parts;
    // QVariantMap iterates in key order: b = 1 and a = true give "(a = true, b = 1)".
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + describe(it.value());
    QString line = QStringLiteral("Analytics: event ") + name;
    if (!parts.isEmpty()) line += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    PlatformLog::write(line);
}

void Analytics::setUserProperty(const std::optional<QString>& value, const QString& name) {
    {
        QMutexLocker lock(&state().mutex);
        auto& properties = state().properties;
        const auto it = properties.constFind(name);
        const std::optional<QString> previous =
            it == properties.cend() ? std::nullopt : std::optional<QString>(*it);
        // Clearing a property that isn't set also ends here; an empty string still differs from
        // none.
        if (previous == value) return;
        if (value) {
            properties.insert(name, *value);
        } else {
            properties.remove(name);
        }
    }
    PlatformLog::write(QStringLiteral("Analytics: user property ") + name + QStringLiteral(" = ") +
                       value.value_or(QStringLiteral("(none)")));
}

std::optional<QString> Analytics::userProperty(const QString& name) {
    QMutexLocker lock(&state().mutex);
    const auto it = state().properties.constFind(name);
    if (it == state().properties.cend()) return std::nullopt;
    // The copy is made before the lock is released.
    return *it;
}
