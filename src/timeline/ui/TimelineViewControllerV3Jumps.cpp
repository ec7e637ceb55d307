// Jumps: scrolling the list to an entry chosen by date, and the parked new entry.

#include "timeline/ui/TimelineViewControllerV3.h"

#include "shell/ui/VCManager.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/TypeAhead.h"
#include "shell/ui/VCManager.h"
#include "shell/ui/AppDelegate.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/TimelineJump.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/TimelineListView.h"

#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

namespace {

bool searching() {
    const auto& source = VCEntryDataSource::shared();
    return source.filterQuery() || source.filterRange();
}

bool latestFirst() {
    return SettingsV3::boolValue(SettingsV3::Key::prefersLatestFirstTimeline);
}

}  // namespace

void TimelineViewControllerV3::scrollToRowAnimated(int row, int hint, bool animated) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const QModelIndex index = m_model->index(row);
    const auto scrollHint = QAbstractItemView::ScrollHint(hint);
    QScrollBar* bar = m_tableView->verticalScrollBar();
    const int to = m_tableView->scrollValueFor(index, scrollHint);
    const bool slides = animated && !Accessibility::isScreenReaderRunning() && !Accessibility::isReduceMotionEnabled();
    if (m_slide && m_slide->state() == QAbstractAnimation::Running) {
        // Already on its way there: starting again would slow the list down
        // and speed it up once more.
        if (slides && m_slide->endValue().toInt() == to) return;
        // A slide still under way would carry the list back to the earlier row.
        m_slide->stop();
    }
    const int from = bar->value();
    if (!slides || from == to) {
        m_tableView->scrollTo(index, scrollHint);
        return;
    }
    auto* slide = new QPropertyAnimation(bar, "value", bar);
    slide->setDuration(kSlideMs);
    slide->setStartValue(from);
    slide->setEndValue(to);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide, &QAbstractAnimation::finished, this, [this] { scrollingEnded(); });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

std::optional<int> TimelineViewControllerV3::jumpToEnd(bool oldest) {
    if (searching()) return std::nullopt;
    const int rows = m_model->rowCount();
    if (rows < 1) return std::nullopt;
    const int row = oldest == latestFirst() ? rows - 1 : 0;
    scrollToRowAnimated(row, QAbstractItemView::EnsureVisible, true);
    const auto& entries = VCEntryDataSource::shared().entries();
    if (!entries.isEmpty()) {
        if (const auto date = (oldest ? entries.first() : entries.last())->_date()) {
            scrollCalendarToDate(date->timeIntervalSince1970(), true);
            updateMonthTitle(date->timeIntervalSince1970());
            // The list's rows may name another month (a short list at its
            // top): a later follow of the rows, as the calendar's fade-in
            // ends, would undo the jump.
            m_calendarLeadsList = true;
            m_tappedCalendarDay.reset();
        }
    }
    return row;
}

std::optional<int> TimelineViewControllerV3::jumpToOldestEntry() {
    return jumpToEnd(true);
}

std::optional<int> TimelineViewControllerV3::jumpToLatestEntry() {
    return jumpToEnd(false);
}

std::optional<std::pair<EntryV3::Ptr, int>> TimelineViewControllerV3::jumpToClosestEntry(Date date, ScrollPosition position,
                                                                                         bool byDay, bool byMonth,
                                                                                         bool animated) {
    if (searching()) return std::nullopt;
    // The calendar goes to another day: a day tapped before no longer leads.
    m_tappedCalendarDay.reset();
    const auto& entries = VCEntryDataSource::shared().entries();
    QList<std::optional<Date>> dates;
    dates.reserve(entries.size());
    for (const EntryV3::Ptr& entry : entries) dates << entry->_date();
    const bool reversed = latestFirst();
    const auto index =
        TimelineJump::closestIndex(dates, date, byDay, byMonth, position == ScrollPosition::bottom, reversed);
    scrollCalendarToDate(date.timeIntervalSince1970(), true);
    updateMonthTitle(date.timeIntervalSince1970());
    if (!index) return std::nullopt;
    const int row = int(TimelineEntryListModel::rowForEntryIndex(entries.size(), reversed, *index));
    // The list may lag behind the journal: then it stays where it is.
    if (row < m_model->rowCount()) {
        const auto hint = position == ScrollPosition::top      ? QAbstractItemView::PositionAtTop
                          : position == ScrollPosition::middle ? QAbstractItemView::PositionAtCenter
                                                               : QAbstractItemView::PositionAtBottom;
        scrollToRowAnimated(row, hint, animated);
    }
    return std::pair{entries.at(*index), row};
}

std::optional<int> TimelineViewControllerV3::jumpToToday() {
    const auto jump = jumpToClosestEntry(Date(now()), latestFirst() ? ScrollPosition::top : ScrollPosition::bottom,
                                         false, false, true);
    if (!jump) return std::nullopt;
    return jump->second;
}

void TimelineViewControllerV3::consumeParkedNewEntry() {
    AppDelegate* app = AppDelegate::shared();
    // Locked, the request waits for the timeline to show after the unlock.
    if (!app || !app->pendingNewEntryMetadata() || VCManager::appLocked()) return;
    auto& source = VCEntryDataSource::shared();
    const EntryV3::Ptr entry = source.createEntry();
    if (!entry) return;  // stays parked for the next appearance
    // Behind the passcode screen the keys are the passcode's.
    if (!VCManager::appLocked()) TypeAhead::hold();
    const QVariantMap metadata = app->takePendingNewEntryMetadata().value_or(QVariantMap());
    // Only the date is taken from a request; nothing else reaches the entry's metadata.
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        if (it.key() == QStringLiteral("dateSecFrom1970")) {
            bool numeric = false;
            const double seconds = it.value().toDouble(&numeric);
            if (numeric && it.value().typeId() != QMetaType::QString && std::isfinite(seconds)) {
                entry->setDate(Date(seconds));
                continue;
            }
        }
        print(QStringLiteral("New entry request: \"%1\" dropped.").arg(it.key()));
    }
    entry->save(true, true);
    source.rebuildDayTable();
    source.sortEntriesIfNeeded();
    const qint64 index = source.entries().indexOf(entry);
    if (index >= 0) source.selectEntry(index);
}
