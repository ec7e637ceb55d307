#pragma once

#include "core/Date.h"
#include "core/TimeOfDay.h"
#include "entrystore/EntryV3.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The daily writing reminders: each run clears every pending and delivered
// reminder and, when a notification server answers and "NotificationTime" is
// set, plans fourteen on consecutive days, the last announcing the pause.
// Main thread.
namespace ReminderScheduler {

// A whole number from 0 up to (not including) the bound.
using RandomSource = std::function<quint32(quint32 bound)>;

struct PlannedReminder {
    Date fireDate;
    QString title;
    QString body;
};

inline constexpr int kReminderCount = 14;
inline constexpr double kDay = 86400;
const QStringList& titles();
extern const QString kBody;
extern const QString kLastTitle;
extern const QString kLastBody;
extern const QString kCategory;  // "ADD_ENTRY"

// The first reminder's date: the next time the clock shows the time, a day
// later when the journal's earliest dated entry lies less than 12 hours
// before it (a journal begun today). None when the time has no next date.
std::optional<Date> startDate(const TimeOfDay& time, Date now, const QList<EntryV3::Ptr>& entries);

// The fourteen reminders from the start, offsets within [-1799, 1800] s when randomised.
QList<PlannedReminder> plan(Date start, bool randomize, const RandomSource& random);

// Tests replace the clock and the random source; none restores the real ones.
void setClock(std::function<Date()> clock);
void setRandomSource(RandomSource random);

// One run; the completion gets false only when the reminder time cannot be read.
void run(std::function<void(bool)> completion);

}  // namespace ReminderScheduler
