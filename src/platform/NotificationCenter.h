#pragma once

#include <QFlags>
#include <QList>
#include <QMutex>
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

// Told of the user's answers. Called on the main thread.
class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    // Call the completion once the response is handled.
    virtual void didReceiveNotificationResponse(const NotificationResponse& response,
                                                std::function<void()> completionHandler) = 0;
};

// The application's notifications. Freedesktop notification servers keep no
// categories, so this layer keeps the set; a delivered notification's buttons
// are made from its category. Safe from any thread.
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

private:
    NotificationCenter() = default;

    mutable QMutex m_mutex;
    QList<NotificationCategory> m_categories;
    NotificationCenterDelegate* m_delegate = nullptr;
};
