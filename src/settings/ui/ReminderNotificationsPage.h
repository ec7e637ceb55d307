#pragma once

#include <QObject>
#include <QPointer>
#include <QTime>
#include <QTimer>

#include <optional>

class SettingTableViewCellV3;
class SettingsSubmenuTemplateTableViewControllerV3;
struct SettingsSection;

// The page "ReminderNotifications": the daily reminder's switch, its time and
// whether it fluctuates. Whether a notification server answers is asked each
// time the page appears; until it answers the rows show what is stored,
// disabled. A time is stored, and the reminders rebuilt, once per choice:
// half a second after the last change, or at once on Return, on leaving the
// field and when the page goes.
class ReminderNotificationsPage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPageId = QStringLiteral("ReminderNotifications");
    static inline const QString kDefaultTime = QStringLiteral("21:00");
    static constexpr int kTimeSettleMs = 500;
    static constexpr int kRefusalDelayMs = 200;

    static void registerPage();

    explicit ReminderNotificationsPage(SettingsSubmenuTemplateTableViewControllerV3& page);

    QList<SettingsSection> sections();

    // The server's last answer; none while it is being asked for the first time.
    std::optional<bool> permitted() const { return m_permitted; }
    void askPermission();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The stored time when it reads as one.
    static std::optional<QTime> storedTime();
    void configureReminderSwitch(SettingTableViewCellV3& cell);
    void configureTimePicker(SettingTableViewCellV3& cell);
    void configureFluctuation(SettingTableViewCellV3& cell);
    void reminderSwitchChanged(QObject* sender);
    void refuse(QObject* knob);
    void timeChanged(const QTime& time);
    void commitTime();
    void reloadRows();

    QPointer<SettingsSubmenuTemplateTableViewControllerV3> m_page;
    std::optional<bool> m_permitted;
    std::optional<QTime> m_pendingTime;
    QTimer m_settle;
};
