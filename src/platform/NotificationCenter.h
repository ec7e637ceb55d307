#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// A button of a notification.
struct NotificationAction {
    enum class Option {
        none = 0,
        foreground = 0x1,  // choosing it brings the application to the front
    };
    Q_DECLARE_FLAGS(Options, Option)

    QString identifier;
    QString title;
    Options options;

    bool operator==(const NotificationAction&) const = default;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationAction::Options)

// A kind of notification with its buttons; a notification names its category.
struct NotificationCategory {
    enum class Option {
        none = 0,
        customDismissAction = 0x1,  // the delegate is also told when one is dismissed
    };
    Q_DECLARE_FLAGS(Options, Option)

    QString identifier;
    QList<NotificationAction> actions;
    QStringList intentIdentifiers;
    Options options;

    bool operator==(const NotificationCategory&) const = default;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationCategory::Options)

// The user's answer to a delivered notification.
struct NotificationResponse {
    // The notification itself was clicked, or it was dismissed.
    static const QString defaultActionIdentifier;
    static const QString dismissActionIdentifier;

    QString actionIdentifier;
    QString requestIdentifier;
    QString categoryIdentifier;
    QVariantMap userInfo;
};

// A reminder waiting in the application's own schedule.
struct NotificationRequest {
    QString identifier;
    QDateTime fireDate;
    QString title;
    QString body;
    QString categoryIdentifier;

    bool operator==(const NotificationRequest&) const = default;
};

// Told of the user's answers. Called on the main thread.
class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    // Call the completion once the response is handled.
    virtual void didReceiveNotificationResponse(const NotificationResponse& response,
                                                std::function<void()> completionHandler) = 0;
};

// The application's notifications. Freedesktop notification servers keep no
// categories and no schedule, so this layer keeps both: the pending requests
// live in "notifications.json" in the data folder and are shown through
// org.freedesktop.Notifications while the program runs; one that falls due
// while it does not is dropped at the next start. A delivered notification's
// buttons are made from its category.
// Categories and the delegate: any thread. Scheduling: main thread.
class NotificationCenter {
public:
    static NotificationCenter& current();

    // Replaces the whole set of categories.
    void setNotificationCategories(const QList<NotificationCategory>& categories);
    QList<NotificationCategory> notificationCategories() const;
    std::optional<NotificationCategory> category(const QString& identifier) const;

    // Not owned; set none before the delegate goes away.
    void setDelegate(NotificationCenterDelegate* delegate);
    NotificationCenterDelegate* delegate() const;

    // Hands a response to the delegate; without one the completion runs at once.
    void deliverResponse(const NotificationResponse& response, std::function<void()> completionHandler = {});

    // ---- Scheduling
    // Where the requests go; the session bus unless set.
    void setConnection(const QDBusConnection& connection);
    // The schedule file; "notifications.json" in the data folder unless set.
    void setScheduleFile(const QString& path);
    // The wall clock the fire dates are compared with.
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;

    // Reads the schedule, drops what fell due while the program was not
    // running, and arms the timer. Again: starts over from the file.
    void start();

    // Whether a notification server answers; told on the main thread.
    void getNotificationSettings(std::function<void(bool allowed)> completion);

    QList<NotificationRequest> pendingNotificationRequests() const;
    // The completion (main thread) gets an error text or none.
    void add(const NotificationRequest& request,
             std::function<void(const std::optional<QString>& error)> completion = {});
    void removeAllPendingNotificationRequests();
    // Closes every delivered notification that is still open.
    void removeAllDeliveredNotifications();
    // The server's ids of the delivered notifications still open.
    QList<quint32> deliveredNotificationIds() const;

    // Blocks until the schedule file is written (for tests and the end of the program).
    void waitForScheduleWrites();

    // Named notifications inside the program (main thread only): one part
    // posts, others that it does not know observe. A handler is called for
    // every post of its name while its context object lives (or until removed),
    // in the order the observers were added.
    void addObserver(const QString& name, QObject* context, std::function<void()> handler);
    // Forgets the context's observations (of all names, or of one).
    void removeObserver(QObject* context, const QString& name = {});
    void post(const QString& name);

private:
    NotificationCenter() = default;
    class Scheduler;
    Scheduler& scheduler();

    mutable QMutex m_mutex;
    QList<NotificationCategory> m_categories;
    NotificationCenterDelegate* m_delegate = nullptr;
    Scheduler* m_scheduler = nullptr;

    struct Observer {
        QString name;
        QPointer<QObject> context;
        std::function<void()> handler;
    };
    QList<Observer> m_observers;  // main thread only
};
