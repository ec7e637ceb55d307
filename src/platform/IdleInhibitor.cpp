/*
 * Turns a count of holds into at most one inhibition asked of the session's screen saver service.
 * The first hold sends an asynchronous request, and the cookie in its answer is stored until the
 * last release hands it back. The count can change while the answer is on its way, so the answer's
 * handler looks at the count again before it keeps the cookie. All functions share one state
 * without a lock, so they belong on one thread.
 */
#include "platform/IdleInhibitor.h"

#include "platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

struct IdleInhibitorState {
    int holds = 0;
    // The cookie of the inhibition in force; none while none is (or while asked).
    std::optional<quint32> cookie;
    bool requestPending = false;
    bool unavailableLogged = false;
};

IdleInhibitorState& idleState() {
    static IdleInhibitorState state;
    return state;
}

void idleLogUnavailable(const QString& why) {
    IdleInhibitorState& state = idleState();
    // Logged once per process; later failures stay silent, even for another reason.
    if (state.unavailableLogged) return;
    state.unavailableLogged = true;
    PlatformLog::write(QStringLiteral("The screen may go idle during long work: no screen saver service (%1).").arg(why));
}

void idleSendUnInhibit(quint32 cookie) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("UnInhibit"));
    call << cookie;
    bus.asyncCall(call);
}

void idleSendInhibit(const QString& reason) {
    IdleInhibitorState& state = idleState();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        idleLogUnavailable(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << reason;
    state.requestPending = true;
    // The application owns the watcher, so one still waiting goes with it; an answered one deletes
    // itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        IdleInhibitorState& s = idleState();
        s.requestPending = false;
        const QDBusPendingReply<quint32> reply = *w;
        // The holds stay counted after a failure, and the next request goes out only when the
        // count rises from 0 again.
        if (reply.isError()) {
            idleLogUnavailable(reply.error().message());
            return;
        }
        // Released while the answer was on its way: give it back at once.
        if (s.holds == 0) idleSendUnInhibit(reply.value());
        else s.cookie = reply.value();
    });
}

}  // namespace

namespace IdleInhibitor {

void acquire(const QString& reason) {
    IdleInhibitorState& state = idleState();
    if (state.holds++ > 0) return;
    // Acquire, release, acquire before the answer sends one request: the last call finds it
    // pending, and the answer finds holds at 1 and keeps the cookie.
    if (!state.cookie && !state.requestPending) idleSendInhibit(reason);
}

void release() {
    IdleInhibitorState& state = idleState();
    // A surplus release is ignored, so the count never goes below 0.
    if (state.holds == 0) return;
    if (--state.holds > 0) return;
    if (const std::optional<quint32> cookie = std::exchange(state.cookie, std::nullopt)) idleSendUnInhibit(*cookie);
}

int holdCount() { return idleState().holds; }

}  // namespace IdleInhibitor
