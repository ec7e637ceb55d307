// The calendar above the list: its range and cells from the open journal,
// the month title, the header buttons, and the list and calendar following
// each other.

#include "timeline/ui/TimelineViewControllerV3.h"

#include "platform/ui/Accessibility.h"
#include "timeline/TimelineCalendarHeader.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/VCEntryDataSource.h"
#include "timeline/ui/JumpToDateDialog.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"
#include "timeline/ui/TimelineListView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMetaObject>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Keeps a month calendar and the entry list below it in step, in both directions. An opened entry
// or the rows in view pick a day for the calendar, while a tapped day or a turned page picks a
// date that jumpToClosestEntry turns into a list row. m_calendarLeadsList settles who follows
// whom: while it is set, updateCalendarForVisibleRows does nothing, and a scroll by the user
// clears it. setupCalendar creates the view, and until then the methods that scroll or reload it
// return early.
const QString kPlainCellIdentifier = QStringLiteral("plainCell");

}  // namespace

void TimelineViewControllerV3::setupCalendar() {
    auto* column = new QVBoxLayout(m_calendarSlot);
    column->setContentsMargins(0, 0, 0, 0);
    m_monthCalendarView = new MyMonthCalendarView(m_calendarSlot);
    m_monthCalendarView->setObjectName(QStringLiteral("monthCalendarView"));
    // The cell factory is registered ahead of the data source, so cellForDate can dequeue a day
    // cell as soon as the view asks for one.
    m_monthCalendarView->registerCellClass(TimelineCalendarDayCell::reuseIdentifier,
                                           [] { return new TimelineCalendarDayCell; });
    m_monthCalendarView->setDataSource(this);
    m_monthCalendarView->setDelegate(this);
    column->addWidget(m_monthCalendarView);
    m_calendarOpacity = new QGraphicsOpacityEffect(m_monthCalendarView);
    // The calendar starts fully transparent. It is still laid out and can be scrolled, so it
    // already stands at the right month when the opacity is raised.
    m_calendarOpacity->setOpacity(0);
    m_monthCalendarView->setGraphicsEffect(m_calendarOpacity);
    setTabOrder(m_calendarHeaderJumpButton, m_monthCalendarView);
    setTabOrder(m_monthCalendarView, m_tableView);
    m_monthCalendarView->scrollToDate(now(), false, false);
    updateMonthTitle(now());
    // This replaces the title just set; the dashes stay until the next updateMonthTitle call.
    m_calendarHeaderHeaderLabel->setText(QStringLiteral("---"));

    connect(m_calendarHeaderPreviousButton, &QToolButton::clicked, this,
            &TimelineViewControllerV3::goToPreviousCalendarPage);
    connect(m_calendarHeaderNextButton, &QToolButton::clicked, this, &TimelineViewControllerV3::goToNextCalendarPage);
    connect(m_calendarHeaderTodayButton, &QToolButton::clicked, this, &TimelineViewControllerV3::goToTodayCalendarPage);
    connect(m_calendarHeaderJumpButton, &QToolButton::clicked, this, &TimelineViewControllerV3::toggleJumpPrompt);

    // The opened entry's day comes into view.
    connect(m_model, &TimelineEntryListModel::selectionChanged, this, [this](int, const EntryV3::Ptr& entry) {
        // A cleared selection arrives as a null entry and leaves the calendar where it is. So does
        // an entry without a date.
        if (!entry) return;
        if (const auto date = entry->_date()) {
            m_tappedCalendarDay.reset();
            scrollCalendarToDate(date->timeIntervalSince1970(), true);
            updateMonthTitle(date->timeIntervalSince1970());
        }
    });
    // The user's own scroll hands the lead back to the rows.
    connect(m_tableView, &TimelineListView::userScrolled, this, [this] {
        m_calendarLeadsList = false;
        m_tappedCalendarDay.reset();
    });
}

// ---- Reloads

void TimelineViewControllerV3::reloadCalendar() {
    if (!m_monthCalendarView) return;
    tintCalendarHeaderButtons();
    // Title only: nothing of the calendar may take focus.
    m_monthCalendarView->setVisible(calendarHeight(m_headerMode) > 0);
    // No date is handed over here; reloadCalendarKeepingMonth is the variant that names the month
    // to stay on.
    m_monthCalendarView->reloadData();
}

void TimelineViewControllerV3::scheduleCalendarRefresh() {
    // The exchange returns the old flag: the first call gets false and queues the refresh, later
    // calls get true and leave. Three calls before the event loop runs thus cause one reload.
    if (std::exchange(m_calendarRefreshPending, true)) return;
    // Queued behind the notifications already waiting, so that a second
    // redraw among them finds this one pending.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so that a request made during the reload queues a refresh
            // of its own instead of being lost.
            m_calendarRefreshPending = false;
            // Without a header nothing of the calendar shows; a header shown
            // again reloads it (applyHeaderMode).
            if (m_headerMode == TimelineHeaderMode::none) return;
            reloadCalendar();
            // Runs after the reload because it compares the rows with the dates the calendar
            // shows.
            updateCalendarForVisibleRows(true);
        },
        Qt::QueuedConnection);
}

// Gives the last day on show that belongs to the month itself, or nothing without a view or
// without such days. Both the reload and the size change use it as the date to hold on to.
std::optional<double> TimelineViewControllerV3::lastVisibleMonthDate() {
    if (!m_monthCalendarView) return std::nullopt;
    const CalendarVisibleDates visible = m_monthCalendarView->visibleDates();
    if (visible.inMonthDates.isEmpty()) return std::nullopt;
    return visible.inMonthDates.last().date;
}

void TimelineViewControllerV3::reloadCalendarKeepingMonth() {
    // The date is read before reloadData starts, while the view still describes the page to be
    // kept.
    if (m_monthCalendarView) m_monthCalendarView->reloadData(lastVisibleMonthDate());
}

void TimelineViewControllerV3::viewWillTransitionToSize(const QSize& size) {
    ViewController::viewWillTransitionToSize(size);
    if (!m_monthCalendarView) return;
    // The calendar takes the screen's change of width.
    const QSize calendarSize(m_monthCalendarView->width() + size.width() - width(), m_monthCalendarView->height());
    m_monthCalendarView->viewWillTransition(calendarSize, lastVisibleMonthDate());
}

void TimelineViewControllerV3::traitCollectionDidChange(const std::optional<TraitCollection>& previous) {
    ViewController::traitCollectionDidChange(previous);
    const TraitCollection traits = traitCollection();
    // A window too low for a calendar has none, whether it opened low or was
    // made low; the header comes back only when asked for.
    if (traits.verticalSizeClass == UserInterfaceSizeClass::Compact && m_headerMode != TimelineHeaderMode::none) {
        setHeaderMode(TimelineHeaderMode::none);
        return;
    }
    // With no previous traits the style counts as changed, so the first call also repaints.
    if (previous && previous->userInterfaceStyle == traits.userInterfaceStyle) return;
    // One signal spanning the first to the last row makes the list redraw its rows in the new
    // colours. An empty model is left out because it has no such rows to name.
    if (m_model && m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0), m_model->index(m_model->rowCount() - 1));
    // The cells take their colours from the palette, which reaches them after this screen.
    QMetaObject::invokeMethod(this, [this] { reloadCalendar(); }, Qt::QueuedConnection);
}

// ---- Data source and delegate

CalendarConfiguration TimelineViewControllerV3::configureCalendar(CalendarMonthView* calendar) {
    CalendarConfiguration config;
    // Any other calendar gets a range of just today, so that it never shows the journal's dates.
    if (calendar != m_monthCalendarView) {
        config.startDate = config.endDate = now();
        return config;
    }
    const auto range = TimelineCalendarHeader::calendarDateRange(VCEntryDataSource::shared().entriesDateRange(), Date(now()));
    const auto layout = TimelineCalendarHeader::calendarLayout(m_headerMode == TimelineHeaderMode::weekCalendar);
    config.startDate = range.start.timeIntervalSince1970();
    config.endDate = range.end.timeIntervalSince1970();
    config.numberOfRows = layout.numberOfRows;
    // An unset value leaves the configuration's own default in force.
    if (layout.hasStrictBoundaries) config.hasStrictBoundaries = *layout.hasStrictBoundaries;
    return config;
}

CalendarDayCell* TimelineViewControllerV3::cellForDate(CalendarMonthView* calendar, double, const CalendarCellState& state,
                                                       const IndexPath& indexPath) {
    if (calendar != m_monthCalendarView) return calendar->dequeueCell(kPlainCellIdentifier, indexPath);
    CalendarDayCell* cell = calendar->dequeueCell(TimelineCalendarDayCell::reuseIdentifier, indexPath);
    // A cell of another type fails the cast and is returned as it came.
    if (auto* day = qobject_cast<TimelineCalendarDayCell*>(cell)) configureDayCell(day, state);
    return cell;
}

void TimelineViewControllerV3::willDisplayCell(CalendarMonthView* calendar, CalendarDayCell* cell, double,
                                               const CalendarCellState& state, const IndexPath&) {
    if (calendar != m_monthCalendarView) return;
    // Configured a second time just before it shows, so a cell prepared earlier picks up the
    // current entry count, today's date and accent.
    if (auto* day = qobject_cast<TimelineCalendarDayCell*>(cell)) configureDayCell(day, state);
}

void TimelineViewControllerV3::configureDayCell(TimelineCalendarDayCell* cell, const CalendarCellState& state) {
    // The lookup table is keyed by day, so the time is cut off first; otherwise a date with a time
    // in it would miss its entries.
    const Date day = Date(state.date).startOfDay();
    int count = 0;
    const auto& table = VCEntryDataSource::shared().entriesReverseLookupTableByDay();
    if (const auto found = table.find(day); found != table.end()) {
        for (const EntryV3::Ptr& entry : found->second) {
            const auto date = entry->_date();
            // The entry's present date is checked again because the table may be older than the
            // entry. If three entries are filed under 5 May and one has since moved to 6 May, the
            // count is 2.
            if (date && date->startOfDay() == day) ++count;
        }
    }
    cell->configure(state, count, Date(now()), calendarAccent());
}

void TimelineViewControllerV3::didSelectDate(CalendarMonthView* calendar, double date, CalendarDayCell* cell,
                                             const CalendarCellState&, const IndexPath&) {
    if (calendar != m_monthCalendarView) return;
    // The flash is what the user sees of the tap, since jumpToCalendarDay clears the selection
    // right after.
    if (auto* day = qobject_cast<TimelineCalendarDayCell*>(cell)) day->flashSelection();
    jumpToCalendarDay(Date(date));
}

void TimelineViewControllerV3::didScrollToPage(CalendarMonthView* calendar, const CalendarVisibleDates& visible) {
    if (calendar != m_monthCalendarView) return;
    followVisibleMonth(visible, true);
}

// ---- Moves

void TimelineViewControllerV3::scrollCalendarToDate(double secondsSince1970, bool animated) {
    if (!m_monthCalendarView) return;
    // Without a header the animation would run unseen, and with a screen reader the calendar goes
    // straight to its target.
    const bool animate =
        animated && m_headerMode != TimelineHeaderMode::none && !Accessibility::isScreenReaderRunning();
    m_monthCalendarView->scrollToDate(secondsSince1970, false, animate);
}

void TimelineViewControllerV3::scrollCalendar(Date date, bool animated) {
    // Reduce Motion is weighed here, on top of the conditions scrollCalendarToDate applies itself.
    scrollCalendarToDate(date.timeIntervalSince1970(), animated && !Accessibility::isReduceMotionEnabled());
    updateMonthTitle(date.timeIntervalSince1970());
}

// A given date wins. Without one the title follows the first in-month day on show, and failing
// that the current time.
void TimelineViewControllerV3::updateMonthTitle(std::optional<double> secondsSince1970) {
    double date = secondsSince1970.value_or(now());
    if (!secondsSince1970 && m_monthCalendarView) {
        const CalendarVisibleDates visible = m_monthCalendarView->visibleDates();
        if (!visible.inMonthDates.isEmpty()) date = visible.inMonthDates.first().date;
    }
    const QString text = CalendarMonthView::monthTitle(date);
    m_calendarHeaderHeaderLabel->setText(text);
    m_calendarHeaderHeaderLabel->setAccessibleName(text);
}

void TimelineViewControllerV3::updateCalendarForVisibleRows(bool animated) {
    if (!m_monthCalendarView || !m_tableView || m_calendarLeadsList) return;
    const int rows = m_model->rowCount();
    const QRect viewport = m_tableView->viewport()->rect();
    const int first = m_tableView->indexAt(viewport.topLeft()).row();
    // indexAt yields row -1 where there is no item, so there is nothing to follow.
    if (rows == 0 || first < 0) return;
    int last = m_tableView->indexAt(viewport.bottomLeft()).row();
    // A list that ends above the bottom edge has no item there; its last row then stands in.
    if (last < 0) last = rows - 1;
    // Rows 4 to 9 give 4 + 6 / 2 = 7, and a single visible row gives itself.
    const int middle = first + (last - first + 1) / 2;
    std::optional<Date> days[3];
    const int picked[3] = {first, middle, last};
    for (int i = 0; i < 3; ++i) {
        const EntryV3::Ptr entry = m_model->entryAt(picked[i]);
        const auto date = entry ? entry->_date() : std::nullopt;
        // All three days are needed, so one missing entry or date leaves the calendar where it is.
        if (!date) return;
        days[i] = date->startOfDay();
    }
    QList<Date> inMonth;
    for (const CalendarDateAndIndex& shown : m_monthCalendarView->visibleDates().inMonthDates) inMonth << Date(shown.date);
    const QScrollBar* bar = m_tableView->verticalScrollBar();
    // The two flags tell whether the list stands at its top and at its bottom; both are true when
    // all rows fit without scrolling.
    const auto target = TimelineCalendarHeader::dateForVisibleRows({*days[0], *days[1], *days[2]}, inMonth,
                                                                   bar->value() <= bar->minimum(),
                                                                   bar->value() >= bar->maximum());
    if (target) scrollCalendar(*target, animated);
}

void TimelineViewControllerV3::followVisibleMonth(const std::optional<CalendarVisibleDates>& visible, bool animated) {
    if (!m_monthCalendarView) return;
    const CalendarVisibleDates dates = visible ? *visible : m_monthCalendarView->visibleDates();
    if (dates.inMonthDates.isEmpty()) return;
    // The jump matches by month and starts from the month's last day on show.
    const double date = dates.inMonthDates.last().date;
    // The calendar takes the lead only if an entry was found. During a search jumpToClosestEntry
    // returns nothing, and the rows keep the lead while the title still changes.
    if (jumpToClosestEntry(Date(date), ScrollPosition::top, false, true, animated)) m_calendarLeadsList = true;
    updateMonthTitle(date);
}

void TimelineViewControllerV3::jumpToCalendarDay(Date day) {
    if (!m_monthCalendarView) return;
    m_monthCalendarView->deselectAllDates(true);
    scrollCalendar(day, true);
    const auto jump = jumpToClosestEntry(day, ScrollPosition::top, true, false, true);
    if (jump) {
        m_calendarLeadsList = true;
        // Set after the jump, because jumpToClosestEntry resets the tapped day.
        m_tappedCalendarDay = day;
        Accessibility::announce(QStringLiteral("Jumped to closest entry."));
        // The row is worked out from the journal, and the list may still hold fewer rows.
        if (jump->second < m_model->rowCount()) {
            // The reader's focus goes to the row; the list is already on its way there.
            m_tableView->setAutoScroll(false);
            m_tableView->setCurrentIndex(m_model->index(jump->second));
            m_tableView->setAutoScroll(true);
        }
        Accessibility::postScreenChanged(m_tableView);
    } else {
        Accessibility::announce(QStringLiteral("No entry to jump to."));
    }
    updateMonthTitle(day.timeIntervalSince1970());
}

// ---- Header buttons

void TimelineViewControllerV3::goToPreviousCalendarPage() {
    if (!m_monthCalendarView) return;
    // The page turns without animation, and the completion passes no dates, so followVisibleMonth
    // reads them from the view once the new page is in place.
    m_monthCalendarView->scrollToSegment(CalendarMonthView::SegmentDestination::Previous, false, false,
                                         [this] { followVisibleMonth(std::nullopt, false); });
}

void TimelineViewControllerV3::goToNextCalendarPage() {
    if (!m_monthCalendarView) return;
    m_monthCalendarView->scrollToSegment(CalendarMonthView::SegmentDestination::Next, false, false,
                                         [this] { followVisibleMonth(std::nullopt, false); });
}

void TimelineViewControllerV3::goToTodayCalendarPage() {
    if (!m_monthCalendarView) return;
    // Only the calendar and title are moved here; unlike the page buttons, no completion is passed
    // to bring the list along.
    m_monthCalendarView->scrollToDate(now(), true, m_headerMode != TimelineHeaderMode::none);
    updateMonthTitle(now());
}

void TimelineViewControllerV3::toggleJumpPrompt() {
    if (!m_monthCalendarView) return;
    const CalendarVisibleDates visible = m_monthCalendarView->visibleDates();
    // The dialog opens on the first in-month day on show, or today if there is none. The chosen
    // day then takes the same path as a tapped cell.
    const Date shown = visible.inMonthDates.isEmpty() ? Date(now()) : Date(visible.inMonthDates.first().date);
    JumpToDateDialog::ask(this, shown, [this](Date day) { jumpToCalendarDay(day); });
}
