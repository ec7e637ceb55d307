/*
 * Keeps a schedule of notifications, shows the due ones through the desktop's D-Bus notification
 * server and passes the user's answers to a delegate. A request waits in m_pending until the timer
 * finds it due; show() then sends it, and the id the server returns is kept in m_delivered, where
 * later signals look it up. Both lists are saved together in one JSON file. Call start() before
 * add(): a save writes only what is in memory and would replace a file not yet read. The mutex
 * covers the categories and the delegate, nothing else. The named observers at the end are
 * separate from all this.
 */
#include "platform/NotificationCenter.h"

#include "platform/Paths.h"
#include "platform/PlatformLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

namespace notificationdetail {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The timer never sleeps longer, so a suspend or a changed clock is noticed soon.
constexpr qint64 kLongestWaitMs = 60000;

// The server's signals, handed on to the scheduler.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(quint32, const QString&)> onAction;
    std::function<void(quint32, quint32)> onClosed;
public slots:
    void actionInvoked(uint id, const QString& actionKey) {
        if (onAction) onAction(id, actionKey);
    }
    void notificationClosed(uint id, uint reason) {
        if (onClosed) onClosed(id, reason);
    }
};

// The request has left m_pending by the time an answer comes, so what a response needs is kept
// here beside the server's id.
struct Delivered {
    quint32 serverId = 0;
    QString identifier;
    QString categoryIdentifier;
};

}  // namespace notificationdetail

using namespace notificationdetail;

class NotificationCenter::Scheduler : public QObject {
public:
    explicit Scheduler(NotificationCenter& center) : m_center(center), m_connection(QDBusConnection::sessionBus()) {
        // Single shot, because each wait is worked out afresh: deliverDue() ends by calling arm().
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { deliverDue(); });
        m_writer.setMaxThreadCount(1);  // writes land in the order they were made
        m_receiver.onAction = [this](quint32 id, const QString& key) { actionInvoked(id, key); };
        m_receiver.onClosed = [this](quint32 id, quint32 reason) { notificationClosed(id, reason); };
    }
    // Lets queued writes finish, so the last save() still reaches the disk.
    ~Scheduler() override { m_writer.waitForDone(); }

    NotificationCenter& m_center;
    QDBusConnection m_connection;
    // True between listen() and stopListening(), so calling start() again does not subscribe
    // again.
    bool m_listening = false;
    QString m_file;
    std::function<QDateTime()> m_clock;
    QTimer m_timer;
    QThreadPool m_writer;
    SignalReceiver m_receiver;
    // In the order added, not by date, which is why arm() and takeDue() go through the whole list.
    QList<NotificationRequest> m_pending;
    // Shown and not yet reported closed; an entry is added only once the server has returned an
    // id.
    QList<Delivered> m_delivered;

    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }
    QString file() const {
        return m_file.isEmpty() ? Paths::documentsDirectory() + QStringLiteral("/notifications.json") : m_file;
    }

    // The SLOT texts are matched at run time, so a renamed slot or a changed parameter type in
    // SignalReceiver still compiles but no longer receives anything.
    void listen() {
        if (m_listening) return;
        m_connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &m_receiver,
                             SLOT(actionInvoked(uint, QString)));
        m_connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &m_receiver,
                             SLOT(notificationClosed(uint, uint)));
        m_listening = true;
    }

    // Has to name the same service, path, interface, signals and slots as listen(), and must run
    // while m_connection is still the connection that was subscribed.
    void stopListening() {
        if (!m_listening) return;
        m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &m_receiver,
                                SLOT(actionInvoked(uint, QString)));
        m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &m_receiver,
                                SLOT(notificationClosed(uint, uint)));
        m_listening = false;
    }

    // Replaces both lists with the file's content. A file that does not exist is a normal first
    // run and is not logged; one that cannot be used is logged, and the lists stay empty.
    void load() {
        m_pending.clear();
        m_delivered.clear();
        QFile in(file());
        if (!in.exists()) return;
        QJsonParseError error;
        const QJsonDocument document =
            in.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(in.read(1 << 20), &error) : QJsonDocument();
        // A failed open, a parse error and a top level that is not an object all end here.
        if (!document.isObject()) {
            PlatformLog::write(QStringLiteral("Notification schedule unreadable, starting empty: ") + file());
            return;
        }
        for (const QJsonValue& value : document.object().value(QStringLiteral("pending")).toArray()) {
            const QJsonObject o = value.toObject();
            // The values follow the member order of NotificationRequest. The date is stored as
            // milliseconds since 1970 in UTC, so 1700000000000 reads back as 2023-11-14 22:13:20.
            // A missing date reads as 0, which is long past, and dropMissed() then removes the
            // request.
            NotificationRequest request{o.value(QStringLiteral("identifier")).toString(),
                                        QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("fireDate")).toDouble()),
                                                                       Qt::UTC),
                                        o.value(QStringLiteral("title")).toString(),
                                        o.value(QStringLiteral("body")).toString(),
                                        o.value(QStringLiteral("category")).toString()};
            // add() refuses an empty identifier too, so the rest of the code need not expect one.
            if (!request.identifier.isEmpty()) m_pending.append(request);
        }
        // Read back so that an answer to a notification shown by an earlier run still finds its
        // request and category.
        for (const QJsonValue& value : document.object().value(QStringLiteral("delivered")).toArray()) {
            const QJsonObject o = value.toObject();
            m_delivered.append({quint32(o.value(QStringLiteral("serverId")).toDouble()),
                                o.value(QStringLiteral("identifier")).toString(),
                                o.value(QStringLiteral("category")).toString()});
        }
    }

    // Builds the complete file content on the calling thread and leaves only the disk work to the
    // writer thread, which therefore never touches the lists. Call it after every change to either
    // list.
    void save() {
        QJsonArray pending;
        for (const NotificationRequest& request : m_pending)
            pending.append(QJsonObject{{QStringLiteral("identifier"), request.identifier},
                                       {QStringLiteral("fireDate"), double(request.fireDate.toMSecsSinceEpoch())},
                                       {QStringLiteral("title"), request.title},
                                       {QStringLiteral("body"), request.body},
                                       {QStringLiteral("category"), request.categoryIdentifier}});
        QJsonArray delivered;
        for (const Delivered& d : m_delivered)
            delivered.append(QJsonObject{{QStringLiteral("serverId"), double(d.serverId)},
                                         {QStringLiteral("identifier"), d.identifier},
                                         {QStringLiteral("category"), d.categoryIdentifier}});
        const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("pending"), pending},
                                                           {QStringLiteral("delivered"), delivered}})
                                     .toJson();
        // Resolved now, so a later setScheduleFile() does not redirect a write that is already
        // queued.
        const QString path = file();
        m_writer.start([path, bytes] {
            // QSaveFile writes to a temporary file and replaces the real one in commit(), so a
            // write that fails halfway leaves the previous schedule in place.
            QSaveFile out(path);
            // The chain stops at the first failure. The permissions are narrowed before any bytes
            // go in, because titles and bodies may be personal.
            const bool written = out.open(QIODevice::WriteOnly) &&
                                 out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                                 out.write(bytes) == bytes.size() && out.commit();
            if (!written) PlatformLog::write(QStringLiteral("Notification schedule not saved: ") + out.errorString());
        });
    }

    // Call after any change to m_pending or its dates; with nothing pending the timer stays
    // stopped.
    void arm() {
        m_timer.stop();
        if (m_pending.isEmpty()) return;
        QDateTime next = m_pending.first().fireDate;
        for (const NotificationRequest& request : m_pending) next = std::min(next, request.fireDate);
        // The clamp comes before the cast because a distant date in milliseconds does not fit an
        // int: 60 days is 5184000000. A request due in five minutes (300000) waits 60000, finds
        // nothing due and arms again; one that is two seconds late (-2000) waits 0 and fires on
        // the next turn of the event loop.
        m_timer.start(int(std::clamp<qint64>(now().msecsTo(next), 0, kLongestWaitMs)));
    }

    // Removes the due requests from m_pending and returns them, earliest first. The caller has to
    // save, since the file still lists them.
    QList<NotificationRequest> takeDue() {
        // Read once, so every request is compared with the same instant.
        const QDateTime current = now();
        QList<NotificationRequest> due;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->fireDate <= current) {
                due.append(*it);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        // Stable, so requests with equal dates keep the order they were added in. With A at 9:00,
        // B at 8:00 and C at 9:00 the result is B, A, C, and deliverDue() shows C.
        std::stable_sort(due.begin(), due.end(), [](const NotificationRequest& a, const NotificationRequest& b) {
            return a.fireDate < b.fireDate;
        });
        return due;
    }

    // Uses up everything already due without showing it, so it must run before the timer is armed;
    // otherwise deliverDue() would show the latest of them.
    void dropMissed() {
        const QList<NotificationRequest> missed = takeDue();
        for (const NotificationRequest& request : missed)
            PlatformLog::write(QStringLiteral("Notification ") + request.identifier + QStringLiteral(" due at ") +
                               request.fireDate.toString(Qt::ISODate) +
                               QStringLiteral(" was missed while not running; dropped."));
        if (!missed.isEmpty()) save();
    }

    void deliverDue() {
        QList<NotificationRequest> due = takeDue();
        if (!due.isEmpty()) {
            // After a suspend several may be due: only the latest still means something.
            const NotificationRequest latest = due.takeLast();
            for (const NotificationRequest& request : due)
                PlatformLog::write(QStringLiteral("Notification ") + request.identifier + QStringLiteral(" due at ") +
                                   request.fireDate.toString(Qt::ISODate) +
                                   QStringLiteral(" dropped; a later one is shown instead."));
            // Saved before the server is asked: the request is used up even if showing it fails,
            // and it is not tried again.
            save();
            show(latest);
        }
        // Needed even when nothing was due, because a wait cut to the longest allowed ends early.
        arm();
    }

    // Runs then with the typed reply once the call has finished, whether it succeeded or failed,
    // so then has to check for an error. The watcher is a child of the scheduler, so after the
    // scheduler is gone no callback runs.
    template <typename Reply>
    void whenAnswered(const QDBusPendingCall& call, std::function<void(const Reply&)> then) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [watcher, then = std::move(then)] {
                             // Deleted later, not at once, because the watcher is still emitting
                             // the signal and the next line reads the reply from it.
                             watcher->deleteLater();
                             then(Reply(*watcher));
                         });
    }

    // Sends without waiting, so a slow server does not block the caller. The result may be
    // ignored, as removeAllDeliveredNotifications() does.
    QDBusPendingCall call(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        message.setArguments(arguments);
        return m_connection.asyncCall(message);
    }

    // Gives nullopt when the call failed and a list, perhaps empty, when a server answered.
    // Callers rely on the difference: an empty list still means that notifications can be shown.
    void capabilities(std::function<void(const std::optional<QStringList>&)> then) {
        whenAnswered<QDBusPendingReply<QStringList>>(call(QStringLiteral("GetCapabilities")),
                                                     [then = std::move(then)](const QDBusPendingReply<QStringList>& reply) {
                                                         if (reply.isError())
                                                             then(std::nullopt);
                                                         else
                                                             then(reply.value());
                                                     });
    }

    // Takes two round trips, first the capabilities and then Notify. The request is captured by
    // value because the caller's copy is gone before either answer arrives.
    void show(const NotificationRequest& request) {
        capabilities([this, request](const std::optional<QStringList>& serverCapabilities) {
            if (!serverCapabilities) {
                PlatformLog::write(QStringLiteral("No notification server answers; notification ") +
                                   request.identifier + QStringLiteral(" not shown."));
                return;
            }
            // A flat list of pairs, key then label: two buttons give "open", "Open", "later",
            // "Later". It stays empty when the server does not offer actions or the category is
            // not registered at this moment.
            QStringList actions;
            if (serverCapabilities->contains(QStringLiteral("actions")))
                if (const auto category = m_center.category(request.categoryIdentifier))
                    for (const NotificationAction& action : category->actions) actions << action.identifier << action.title;
            const QString desktopEntry =
                QGuiApplication::desktopFileName().isEmpty() ? QStringLiteral("penmoor") : QGuiApplication::desktopFileName();
            const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
            // The arguments are sent with the D-Bus type of their C++ value, so the uint and int
            // casts are part of the call's signature. Id 0 asks for a new notification instead of
            // replacing one, and -1 leaves the display time to the server.
            whenAnswered<QDBusPendingReply<uint>>(
                call(QStringLiteral("Notify"), {QStringLiteral("Penmoor"), uint(0), QStringLiteral("penmoor"), request.title,
                                                request.body, actions, hints, int(-1)}),
                [this, request](const QDBusPendingReply<uint>& reply) {
                    if (reply.isError()) {
                        PlatformLog::write(QStringLiteral("Notification ") + request.identifier +
                                           QStringLiteral(" not shown: ") + reply.error().message());
                        return;
                    }
                    // Recorded only now because the id comes from the server; without it neither
                    // signal could be matched to the request.
                    m_delivered.append({reply.value(), request.identifier, request.categoryIdentifier});
                    save();
                });
        });
    }

    // Removes the entry and returns it, so the caller can still use its identifiers. An unknown id
    // changes nothing and causes no write.
    std::optional<Delivered> forget(quint32 serverId) {
        for (qsizetype i = 0; i < m_delivered.size(); ++i)
            if (m_delivered[i].serverId == serverId) {
                const Delivered gone = m_delivered.takeAt(i);
                save();
                return gone;
            }
        return std::nullopt;
    }

    // The entry stays in the list here; it is notificationClosed() that removes it.
    void actionInvoked(quint32 serverId, const QString& actionKey) {
        const auto it = std::find_if(m_delivered.cbegin(), m_delivered.cend(),
                                     [&](const Delivered& d) { return d.serverId == serverId; });
        // An id that is not in the list is no notification of this schedule and is ignored.
        if (it == m_delivered.cend()) return;
        // Looked up at the time of the click. If the category is no longer registered no window is
        // raised, but the delegate still gets the response.
        const std::optional<NotificationCategory> category = m_center.category(it->categoryIdentifier);
        if (category)
            for (const NotificationAction& action : category->actions)
                if (action.identifier == actionKey && action.options.testFlag(NotificationAction::Option::foreground))
                    raiseWindow();
        m_center.deliverResponse({actionKey == QLatin1String("default") ? NotificationResponse::defaultActionIdentifier
                                                                         : actionKey,
                                  it->identifier, it->categoryIdentifier, {}});
    }

    // Drops the entry whatever the reason, since the server's id is of no more use. The delegate
    // hears of it only for a dismissal, and only if the category asked for that.
    void notificationClosed(quint32 serverId, quint32 reason) {
        const std::optional<Delivered> gone = forget(serverId);
        if (!gone) return;
        // Reason 2: the user dismissed it.
        const auto category = m_center.category(gone->categoryIdentifier);
        if (reason == 2 && category && category->options.testFlag(NotificationCategory::Option::customDismissAction))
            m_center.deliverResponse(
                {NotificationResponse::dismissActionIdentifier, gone->identifier, gone->categoryIdentifier, {}});
    }

    // Brings forward the first visible ordinary window and stops there; dialogs and tool windows
    // have another type and are passed over.
    static void raiseWindow() {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->type() == Qt::Window) {
                // Clears only the minimized bit, so a window that was also maximized comes back
                // maximized.
                if (window->windowStates().testFlag(Qt::WindowMinimized))
                    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
                window->raise();
                window->requestActivate();
                return;
            }
    }
};

const QString NotificationResponse::defaultActionIdentifier = QStringLiteral("default");
// Not a key the server sends: notificationClosed() uses it to report a dismissal as a response.
const QString NotificationResponse::dismissActionIdentifier = QStringLiteral("dismiss");

NotificationCenter& NotificationCenter::current() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::setNotificationCategories(const QList<NotificationCategory>& categories) {
    QMutexLocker lock(&m_mutex);
    // A set: a later category with the same identifier replaces an earlier one.
    QList<NotificationCategory> unique;
    for (const NotificationCategory& category : categories) {
        // The replacement takes the earlier one's position: A1, B, A2 becomes A2, B.
        const auto same = std::find_if(unique.begin(), unique.end(), [&](const NotificationCategory& c) {
            return c.identifier == category.identifier;
        });
        if (same != unique.end()) {
            *same = category;
        } else {
            unique.append(category);
        }
    }
    m_categories = unique;
}

QList<NotificationCategory> NotificationCenter::notificationCategories() const {
    QMutexLocker lock(&m_mutex);
    return m_categories;
}

// Returns a copy, so the caller can use it without the lock while another thread replaces the set.
std::optional<NotificationCategory> NotificationCenter::category(const QString& identifier) const {
    QMutexLocker lock(&m_mutex);
    for (const NotificationCategory& category : m_categories)
        if (category.identifier == identifier) return category;
    return std::nullopt;
}

void NotificationCenter::setDelegate(NotificationCenterDelegate* delegate) {
    QMutexLocker lock(&m_mutex);
    m_delegate = delegate;
}

NotificationCenterDelegate* NotificationCenter::delegate() const {
    QMutexLocker lock(&m_mutex);
    return m_delegate;
}

void NotificationCenter::deliverResponse(const NotificationResponse& response,
                                         std::function<void()> completionHandler) {
    // delegate() has released the mutex again by the time the call is made, so the delegate may
    // call back into the category methods without a deadlock. It is handed a callable completion
    // even if the caller gave none.
    if (NotificationCenterDelegate* target = delegate()) {
        target->didReceiveNotificationResponse(response, completionHandler ? std::move(completionHandler)
                                                                           : std::function<void()>([] {}));
    } else if (completionHandler) {
        completionHandler();
    }
}

// ---- Scheduling

NotificationCenter::Scheduler& NotificationCenter::scheduler() {
    // Created on first use, by the methods that change or start something. The const getters do
    // not create it and return their defaults instead.
    if (!m_scheduler) {
        m_scheduler = new Scheduler(*this);
        // Lives as long as the application's event loop can serve it.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [this] {
                delete m_scheduler;
                // Cleared so that the getters that test the pointer fall back to their defaults
                // after the application object is gone.
                m_scheduler = nullptr;
            });
    }
    return *m_scheduler;
}

void NotificationCenter::setConnection(const QDBusConnection& connection) {
    Scheduler& s = scheduler();
    // Must come before the assignment, because the old subscriptions can only be removed through
    // the old connection. Nothing listens on the new one until start() is called.
    s.stopListening();
    s.m_connection = connection;
}

// Only changes the path; the lists keep their content until start() reads the new file.
void NotificationCenter::setScheduleFile(const QString& path) { scheduler().m_file = path; }

void NotificationCenter::setClock(std::function<QDateTime()> clock) { scheduler().m_clock = std::move(clock); }

QDateTime NotificationCenter::now() const { return m_scheduler ? m_scheduler->now() : QDateTime::currentDateTimeUtc(); }

void NotificationCenter::start() {
    Scheduler& s = scheduler();
    // A write may still be queued from before; without the wait load() could read an older
    // schedule.
    s.m_writer.waitForDone();
    s.listen();
    s.load();
    // Between load() and arm(): it needs the loaded list, and it must empty out the past dates
    // before the timer can see them.
    s.dropMissed();
    s.arm();
}

void NotificationCenter::getNotificationSettings(std::function<void(bool allowed)> completion) {
    scheduler().capabilities([completion = std::move(completion)](const std::optional<QStringList>& capabilities) {
        // Any answer counts as allowed, even an empty list of capabilities.
        if (completion) completion(capabilities.has_value());
    });
}

QList<NotificationRequest> NotificationCenter::pendingNotificationRequests() const {
    return m_scheduler ? m_scheduler->m_pending : QList<NotificationRequest>();
}

// Refuses a request without identifier or date, or with an identifier already pending, and then
// changes nothing. A date in the past is accepted: arm() waits 0 for it and it is shown soon
// after.
void NotificationCenter::add(const NotificationRequest& request,
                             std::function<void(const std::optional<QString>& error)> completion) {
    Scheduler& s = scheduler();
    std::optional<QString> error;
    if (request.identifier.isEmpty() || !request.fireDate.isValid())
        error = QStringLiteral("The notification request has no identifier or no date.");
    else if (std::any_of(s.m_pending.cbegin(), s.m_pending.cend(),
                         [&](const NotificationRequest& r) { return r.identifier == request.identifier; }))
        error = QStringLiteral("A notification request with this identifier is already pending.");
    if (!error) {
        s.m_pending.append(request);
        s.save();
        s.arm();
    }
    // Queued, so the completion runs after add() has returned, for an error as well as for
    // success.
    if (completion)
        QMetaObject::invokeMethod(&s, [completion = std::move(completion), error] { completion(error); },
                                  Qt::QueuedConnection);
}

void NotificationCenter::removeAllPendingNotificationRequests() {
    Scheduler& s = scheduler();
    s.m_pending.clear();
    // With the list empty there is nothing to wait for, so stopping does the same as arm().
    s.m_timer.stop();
    s.save();
}

void NotificationCenter::removeAllDeliveredNotifications() {
    Scheduler& s = scheduler();
    for (const Delivered& d : std::as_const(s.m_delivered))
        s.call(QStringLiteral("CloseNotification"), {uint(d.serverId)});
    // Cleared without waiting for the server, so the closed signals that follow find no entry and
    // the delegate is not told of a dismissal.
    s.m_delivered.clear();
    s.save();
}

QList<quint32> NotificationCenter::deliveredNotificationIds() const {
    QList<quint32> ids;
    if (m_scheduler)
        for (const Delivered& d : std::as_const(m_scheduler->m_delivered)) ids << d.serverId;
    return ids;
}

void NotificationCenter::waitForScheduleWrites() {
    if (m_scheduler) m_scheduler->m_writer.waitForDone();
}

void NotificationCenter::addObserver(const QString& name, QObject* context, std::function<void()> handler) {
    m_observers.append(Observer{name, context, std::move(handler)});
}

// With an empty name all observations of the context go, otherwise just those of that name.
// Entries whose context has been deleted are cleared out on the way.
void NotificationCenter::removeObserver(QObject* context, const QString& name) {
    m_observers.removeIf([&](const Observer& o) {
        return !o.context || (o.context == context && (name.isEmpty() || o.name == name));
    });
}

void NotificationCenter::post(const QString& name) {
    m_observers.removeIf([](const Observer& o) { return !o.context; });
    // A handler may add or remove observers while it runs.
    const QList<Observer> observers = m_observers;
    // Goes through the copy, so an observer added by a handler waits for the next post. The
    // context is tested again because an earlier handler may have deleted it.
    for (const Observer& o : observers)
        if (o.name == name && o.context) o.handler();
}

#include "NotificationCenter.moc"
