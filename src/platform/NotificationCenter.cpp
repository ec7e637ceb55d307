#include "platform/NotificationCenter.h"

const QString NotificationResponse::defaultActionIdentifier = QStringLiteral("default");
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
    if (NotificationCenterDelegate* target = delegate()) {
        target->didReceiveNotificationResponse(response, completionHandler ? std::move(completionHandler)
                                                                           : std::function<void()>([] {}));
    } else if (completionHandler) {
        completionHandler();
    }
}
