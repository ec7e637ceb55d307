/*
 * Runs the daily reminder's settings from two pieces of state: the last permission answer in
 * m_permitted and the stored time, whose absence means the reminder is off. Showing the page asks
 * for permission, and the answer reloads the three rows, which work out their enabled state from
 * both. Time changes collect in m_pendingTime and reach the settings through commitTime(), called
 * by the settle timer, by the end of editing or by the page hiding. Each change that is stored is
 * followed by AppDelegate::scheduleNotifications().
 */
#include "settings/ui/ReminderNotificationsPage.h"

#include "core/SettingsV3.h"
#include "core/TimeOfDay.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/AlertAction.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "settings/SettingsPageTexts.h"
#include "settings/ui/SettingTableViewCellV3.h"
#include "settings/ui/SettingsPageRegistry.h"
#include "settings/ui/SettingsSubmenuTemplateTableViewControllerV3.h"
#include "settings/ui/SettingsTableViewControllerV3.h"
#include "shell/ui/AppDelegate.h"

#include <QEvent>
#include <QLabel>
#include <QTimeEdit>

using Key = SettingsV3::Key;
using Page = SettingsSubmenuTemplateTableViewControllerV3;

void ReminderNotificationsPage::registerPage() {
    SettingsPageRegistry::registerPage(kPageId, [](Page& page) {
        return (new ReminderNotificationsPage(page))->sections();
    });
}

ReminderNotificationsPage::ReminderNotificationsPage(Page& page) : QObject(&page), m_page(&page) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kTimeSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ReminderNotificationsPage::commitTime);
    // The page screen is both parent and watched object, so its show and hide events arrive here
    // without a subclass of the screen.
    page.installEventFilter(this);
}

bool ReminderNotificationsPage::eventFilter(QObject* watched, QEvent* event) {
    // The events are only observed: the base class's answer is returned, so the page still handles
    // its own show and hide.
    if (watched == m_page.data()) {
        if (event->type() == QEvent::Show) askPermission();
        else if (event->type() == QEvent::Hide) commitTime();
    }
    return QObject::eventFilter(watched, event);
}

// The order of these rows is fixed by reloadRows(), which names them by index.
QList<SettingsSection> ReminderNotificationsPage::sections() {
    return {{SettingsPageTexts::header(kPageId, 0),
             {{QStringLiteral("Switch"), [this](SettingTableViewCellV3& cell) { configureReminderSwitch(cell); }},
              {QStringLiteral("DatePicker"), [this](SettingTableViewCellV3& cell) { configureTimePicker(cell); }},
              {QStringLiteral("Switch"), [this](SettingTableViewCellV3& cell) { configureFluctuation(cell); }}},
             SettingsPageTexts::footer(kPageId, 0)}};
}

std::optional<QTime> ReminderNotificationsPage::storedTime() {
    const QString text = SettingsV3::stringValue(Key::notificationTime);
    if (text.isEmpty()) return std::nullopt;
    const std::optional<TimeOfDay> time = TimeOfDay::fromString(text);
    // A text can parse and still be no time of day: an hour of 24 is over 23 and gives none.
    // Seconds must be in range too, but are then dropped, so 21:00:30 reads as 21:00.
    if (!time || time->hour < 0 || time->hour > 23 || time->minute < 0 || time->minute > 59 || time->second < 0 ||
        time->second > 59)
        return std::nullopt;
    return QTime(int(time->hour), int(time->minute));
}

void ReminderNotificationsPage::askPermission() {
    QPointer<ReminderNotificationsPage> self(this);
    // m_permitted keeps its earlier answer while a new one is awaited, so showing the page again
    // does not send the rows back to the checking state.
    NotificationCenter::current().getNotificationSettings([self](bool allowed) {
        if (!self) return;
        self->m_permitted = allowed;
        self->reloadRows();
    });
}

void ReminderNotificationsPage::reloadRows() {
    if (m_page) m_page->tableView()->reloadRows({{0, 0}, {0, 1}, {0, 2}});
}

void ReminderNotificationsPage::configureReminderSwitch(SettingTableViewCellV3& cell) {
    cell.mainLabel()->setText(QStringLiteral("Daily Reminder Notifications"));
    // A stored text that is no time plans nothing, so the reminder reads off.
    const bool planned = storedTime().has_value();
    // Before the first answer the switch shows the stored state but is disabled. After a refusal
    // it reads off yet stays enabled, so that a click can reach refuse() and be explained.
    cell.mainSwitch()->setChecked(m_permitted.value_or(true) && planned);
    cell.mainSwitch()->setEnabled(m_permitted.has_value());
    if (!m_permitted)
        cell.mainSwitch()->setToolTip(QStringLiteral("Checking whether the desktop shows notifications..."));
    cell.customUpdateHandler = [this](QObject* sender) { reminderSwitchChanged(sender); };
}

void ReminderNotificationsPage::configureTimePicker(SettingTableViewCellV3& cell) {
    QTimeEdit* picker = cell.mainDatePicker();
    picker->setAccessibleName(QStringLiteral("Reminder Time"));
    picker->setToolTip(QStringLiteral("The time of the daily reminder"));
    const std::optional<QTime> stored = storedTime();
    // Comparing the optional with true is false both for no answer and for a refusal. The picker
    // then shows 21:00 unless a choice is pending.
    const bool usable = m_permitted == true && stored;
    // A choice not stored yet stays on screen when the row is made again.
    picker->setTime(m_pendingTime.value_or(usable ? *stored : QTime(21, 0)));
    picker->setEnabled(usable);
    // Set after setTime(): the cell forwards the picker's timeChanged signal to this handler, so
    // an earlier assignment would turn the filled-in time into a pending choice.
    cell.customUpdateHandler = [this](QObject* sender) {
        if (auto* edit = qobject_cast<QTimeEdit*>(sender)) timeChanged(edit->time());
    };
    connect(picker, &QTimeEdit::editingFinished, this, &ReminderNotificationsPage::commitTime);
}

void ReminderNotificationsPage::configureFluctuation(SettingTableViewCellV3& cell) {
    Page::configureSwitchRow(
        cell, QStringLiteral("Fluctuate Notification Time"), false, Key::shouldRandomizeNotifications, false, m_page,
        [](QObject*) { AppDelegate::scheduleNotifications(); },
        [this](SettingTableViewCellV3& row) {
            // Can only disable the switch; permission and a stored time are both needed to leave
            // it as it was.
            if (m_permitted != true || !storedTime()) row.mainSwitch()->setEnabled(false);
        });
}

void ReminderNotificationsPage::reminderSwitchChanged(QObject* sender) {
    auto* knob = qobject_cast<Switch*>(sender);
    if (!knob || !m_permitted) return;
    if (!*m_permitted) {
        refuse(knob);
        return;
    }
    // Drops a time still waiting to be stored. Otherwise commitTime() could later replace the
    // default written below with the old choice.
    m_settle.stop();
    m_pendingTime.reset();
    // Switching on stores 21:00, whatever time was set before switching off, because off clears
    // the one key that holds the time.
    if (knob->isChecked()) SettingsV3::set(Key::notificationTime, kDefaultTime);
    else SettingsV3::set(Key::notificationTime, QVariant());
    // The time and fluctuation rows depend on the stored time, so they are remade along with the
    // switch.
    reloadRows();
    AppDelegate::scheduleNotifications();
}

void ReminderNotificationsPage::refuse(QObject* knob) {
    // The row may be remade during the 200 ms wait, so the switch is held by a guarded pointer.
    // The timer itself is bound to this object and does not fire once it is gone.
    QPointer<Switch> handle(qobject_cast<Switch*>(knob));
    QTimer::singleShot(kRefusalDelayMs, this, [this, handle] {
        if (handle) handle->setOn(false, true);
        if (!m_page) return;
        auto* alert = new AlertController(
            QStringLiteral("Notifications Unavailable"),
            QStringLiteral("Penmoor cannot reach the desktop's notification service, so it cannot show reminders."));
        alert->addAction(AlertAction(QStringLiteral("OK"), AlertAction::Style::Default,
                                     [self = QPointer<ReminderNotificationsPage>(this)](const AlertAction&) {
                                         // Closing the alert asks again, so a notification service
                                         // started meanwhile is noticed without leaving the page.
                                         if (self) self->askPermission();
                                     }));
        m_page->present(alert, true);
    });
}

void ReminderNotificationsPage::timeChanged(const QTime& time) {
    m_pendingTime = QTime(time.hour(), time.minute());
    // Starting a running timer begins its wait anew: changes at 0, 300 and 600 ms lead to one
    // commit at about 1100 ms.
    m_settle.start();
}

void ReminderNotificationsPage::commitTime() {
    m_settle.stop();
    if (!m_pendingTime) return;
    // The pending time is cleared as it is taken, so when editing ends and the page then hides,
    // the second call finds nothing to store.
    const QTime chosen = *std::exchange(m_pendingTime, std::nullopt);
    const QString text = TimeOfDay(chosen.hour(), chosen.minute()).string();
    // Reminders switched off meanwhile stay off.
    if (!storedTime() || SettingsV3::stringValue(Key::notificationTime) == text) return;
    SettingsV3::set(Key::notificationTime, text);
    AppDelegate::scheduleNotifications();
}
