/*
 * Replaces the whole set of daily reminders on each run. run clears the old ones, asks whether
 * notifications are allowed and reads the reminder time from the settings; startDate and plan then
 * work out dates and texts, and schedule hands them to the notification center one by one. As
 * clearing comes first, a run that stops early plans nothing in place of what it removed. The
 * clock and random overrides are shared by the namespace without a lock, so they have to be set
 * before a run starts.
 */
#include "shell/ReminderScheduler.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/Analytics.h"
#include "platform/NotificationCenter.h"
#include "shell/OpenJournalModel.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>

#include <cmath>
#include <memory>

namespace ReminderScheduler {

namespace {

std::function<Date()> clockOverride;
RandomSource randomOverride;

Date currentDate() { return clockOverride ? clockOverride() : Date::now(); }

// The bound must be above 0. The remainder keeps a replaced source within range: if it returns 7
// for a bound of 5, the result is 2.
quint32 draw(quint32 bound) { return randomOverride ? randomOverride(bound) % bound : QRandomGenerator::global()->bounded(bound); }

QDateTime toDateTime(Date date) {
    // The seconds carry a fraction while QDateTime takes whole milliseconds, so the value is
    // rounded and not cut: 1.9996 s becomes 2000 ms.
    return QDateTime::fromMSecsSinceEpoch(std::llround(date.timeIntervalSince1970() * 1000.0), Qt::UTC);
}

void setEnabledProperty(bool enabled) {
    Analytics::setUserProperty(enabled ? QStringLiteral("true") : QStringLiteral("false"),
                               QStringLiteral("notifications_enabled"));
}

// Identifiers drawn in this run, also those not yet among the pending requests.
void schedule(const PlannedReminder& reminder, const std::shared_ptr<QSet<QString>>& drawn) {
    NotificationCenter& center = NotificationCenter::current();
    // One reading of the clock: a second one, later on a busy machine, would move the time on.
    const Date now = currentDate();
    double interval = reminder.fireDate.timeIntervalSince1970() - now.timeIntervalSince1970();
    // A random offset can move the first reminder behind the present: with the start 600 s away
    // and an offset of -1799 s the interval is -1199 s, which is raised to 1 s.
    if (interval <= 1.0) {
        interval = 1.0;
        NSLog(QStringLiteral("Warning: Attempted to schedule a notification into the past. The time has been "
                             "modified to the present."));
    }
    QSet<QString> taken = *drawn;
    for (const NotificationRequest& pending : center.pendingNotificationRequests()) taken.insert(pending.identifier);
    QString identifier;
    // Draws again until the number is free. A replaced random source has to vary, since one that
    // kept returning the same number would never leave this loop at the second reminder.
    do {
        identifier = QStringLiteral("Notification") + QString::number(draw(100000));
    } while (taken.contains(identifier));
    drawn->insert(identifier);
    const Date fire = now.addingTimeInterval(interval);
    center.add({identifier, toDateTime(fire), reminder.title, reminder.body, kCategory},
               [requested = reminder.fireDate](const std::optional<QString>& error) {
                   if (error)
                       NSLog(QStringLiteral("Error scheduling notification: ") + *error);
                   else
                       print(QStringLiteral("Scheduled a notification at ") + requested.stringValue(), true);
               });
}

}  // namespace

const QStringList& titles() {
    static const QStringList list{QStringLiteral("Hi there! What's new today?"), QStringLiteral("Hey there! How's today?"),
                                  QStringLiteral("Hello there! How're you today?"), QStringLiteral("Hey there! What's new?"),
                                  QStringLiteral("Hi there! Anything new today?")};
    return list;
}
const QString kBody = QStringLiteral("Let's write in your diary :)");
const QString kLastTitle = QStringLiteral("Hello!");
const QString kLastBody = QStringLiteral(
    "To avoid spamming you with reminders to write in your diary, we'll temporarily stop delivering them until the "
    "next time you open the app. Hope to see you back some time!");
const QString kCategory = QStringLiteral("ADD_ENTRY");

std::optional<Date> startDate(const TimeOfDay& time, Date now, const QList<EntryV3::Ptr>& entries) {
    std::optional<Date> start = time.upcomingDate(now);
    if (!start) return std::nullopt;
    // With a start at 20:00 today, an earliest entry dated 10:00 today gives 22:00 after adding 12
    // hours (43200 s), which is not before the start, so the first reminder moves to tomorrow. An
    // entry dated 07:00 gives 19:00 and leaves it today. Without an entry, or with one that has no
    // date, the start stays as it is.
    if (const EntryV3::Ptr earliest = EntryV3::oldestEntry(entries))
        if (const std::optional<Date> date = earliest->date(); date && date->addingTimeInterval(43200) >= *start)
            start = start->addingTimeInterval(kDay);
    return start;
}

QList<PlannedReminder> plan(Date start, bool randomize, const RandomSource& random) {
    const auto pick = [&](quint32 bound) { return random ? random(bound) % bound : QRandomGenerator::global()->bounded(bound); };
    QList<PlannedReminder> reminders;
    // When randomised, each day draws its offset first and then its title, so a scripted source
    // has to supply its numbers in that order. The last day draws no title.
    for (int day = 0; day < kReminderCount; ++day) {
        // pick gives 0 to 3599, so the offset runs from 0 + 1 - 1800 = -1799 to 3599 + 1 - 1800 =
        // 1800 s.
        const double offset = randomize ? double(pick(3600)) + 1 - 1800 : 0;
        const Date fire = start.addingTimeInterval(day * kDay + offset);
        if (day < kReminderCount - 1)
            reminders.append({fire, titles().at(int(pick(quint32(titles().size())))), kBody});
        else
            reminders.append({fire, kLastTitle, kLastBody});
    }
    return reminders;
}

void setClock(std::function<Date()> clock) { clockOverride = std::move(clock); }
void setRandomSource(RandomSource random) { randomOverride = std::move(random); }

void run(std::function<void(bool)> completion) {
    // Holds its own copy of the completion, so the answer about the settings may come after run
    // has returned; an empty completion is allowed.
    const auto finish = [completion](bool result) {
        if (completion) completion(result);
    };
    NotificationCenter& center = NotificationCenter::current();
    center.removeAllPendingNotificationRequests();
    center.removeAllDeliveredNotifications();
    // The desktop shows no badge: nothing to reset.
    center.getNotificationSettings([finish](bool allowed) {
        if (!allowed) {
            print(QStringLiteral("Scheduling notifications is disallowed through system settings."), true);
            finish(true);
            setEnabledProperty(false);
            return;
        }
        const std::optional<QString> text = SettingsV3::optionalString(SettingsV3::Key::notificationTime);
        if (!text) {
            print(QStringLiteral("Notifications disabled in-app."), true);
            setEnabledProperty(false);
            finish(true);
            return;
        }
        const std::optional<TimeOfDay> time = TimeOfDay::fromString(*text);
        // A text that cannot be read and a time without a next date both end as a missing start,
        // so the one check below covers them.
        const std::optional<Date> start =
            time ? startDate(*time, currentDate(), OpenJournalModel::entries()) : std::nullopt;
        if (!start) {
            print(QStringLiteral("An error has occured rescheduling notifications."), true);
            finish(false);
            return;
        }
        const bool randomize = SettingsV3::boolValue(SettingsV3::Key::shouldRandomizeNotifications);
        setEnabledProperty(true);
        print(randomize ? QStringLiteral("Scheduling actual random notifications...")
                        : QStringLiteral("Scheduling static notifications..."),
              true);
        const auto drawn = std::make_shared<QSet<QString>>();
        for (const PlannedReminder& reminder : plan(*start, randomize, randomOverride ? randomOverride : RandomSource(draw)))
            schedule(reminder, drawn);
        print(QStringLiteral("Notifications rescheduled."), true);
        finish(true);
    });
}

}  // namespace ReminderScheduler
