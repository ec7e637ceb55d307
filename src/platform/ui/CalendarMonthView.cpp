/*
 * Shows a range of dates as a horizontal strip of month or week pages, with cells only for the
 * page or two in view. The data source's configuration fixes the rows, the first page's start and
 * the page count, from which a date's page and a page's days are worked out. Moves reach the
 * screen through applyOffset, which recycles and places cells and then renews the focus mark. A
 * move begun in scrollToPage closes in motionEnded, where the delegate and the completions are
 * called. Selection and focus are remembered as starts of days, so they outlive the cells.
 */
#include "platform/ui/CalendarMonthView.h"

#include "platform/LocalizedDateFormatter.h"
#include "platform/ui/Accessibility.h"

#include <QAccessible>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/numfmt.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWheelStep = 120;  // one notch of a wheel
// A pause longer than this ends a swipe, and wheelEvent starts counting from zero.
constexpr int kWheelQuietMs = 300;
// Stands in while the widget has no width yet, so that offsets can still tell one page from
// another.
constexpr int kNominalPageWidth = 7 * 44;

// The length is passed along because an ICU buffer need not end with a zero.
QString fromUnicode(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// Made once per default locale: number formatters are costly to make.
QString dayNumberText(int day) {
    static std::string localeName;
    static std::unique_ptr<icu::NumberFormat> format;
    const icu::Locale locale = icu::Locale::getDefault();
    if (!format || localeName != locale.getName()) {
        localeName = locale.getName();
        UErrorCode status = U_ZERO_ERROR;
        format.reset(icu::NumberFormat::createInstance(locale, status));
        // An empty formatter makes this call fall back to plain digits and the next call try
        // again.
        if (U_FAILURE(status)) format.reset();
        if (format) format->setGroupingUsed(false);
    }
    if (!format) return QString::number(day);
    icu::UnicodeString out;
    format->format(int32_t(day), out);
    return fromUnicode(out);
}

// Noon never falls into a daylight-saving gap, so days are stepped there.
void setNoon(icu::Calendar& cal, double seconds) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts in milliseconds, this class in seconds.
    cal.setTime(seconds * 1000.0, status);
    cal.set(UCAL_HOUR_OF_DAY, 12);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
}

int32_t field(const icu::Calendar& cal, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    return cal.get(f, status);
}

// The start of the day the calendar stands on (at midnight, or the first
// moment of a day that begins later because of a clock change).
double dayStart(const icu::Calendar& at, icu::Calendar& scratch) {
    const int32_t year = field(at, UCAL_EXTENDED_YEAR);
    const int32_t month = field(at, UCAL_MONTH);
    const int32_t day = field(at, UCAL_DATE);
    // Clearing drops the time of day with everything else, so year, month and day alone decide the
    // moment. The scratch calendar must be of the same kind and time zone as the one read, and
    // loses whatever it held.
    scratch.clear();
    scratch.set(UCAL_EXTENDED_YEAR, year);
    scratch.set(UCAL_MONTH, month);
    scratch.set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    return scratch.getTime(status) / 1000.0;
}

// A number that grows with the months, for comparing only: December 2023 gives 2023 * 16 + 11 =
// 32379 and January 2024 gives 32384. The factor 16 leaves room for calendars with a thirteenth
// month; the gaps mean that keys must not be subtracted to count months.
int monthKey(const icu::Calendar& cal) { return field(cal, UCAL_EXTENDED_YEAR) * 16 + field(cal, UCAL_MONTH); }

// Rounds down where plain division rounds towards zero: -1 / 7 is 0, but floorDiv(-1, 7) is -((1 +
// 6) / 7) = -1, so a day before the first week does not pass for one in it. The divisor must be
// positive.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

CalendarMonthView::CalendarMonthView(QWidget* parent) : QWidget(parent), m_slide(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Calendar"));
    m_slide->setDuration(slideDurationMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Only a running slide may move the pages; a value that changes otherwise, as when new end
        // points are set, is passed over.
        if (m_slide->state() == QAbstractAnimation::Running) applyOffset(value.toPoint());
    });
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        // Puts the page exactly on its target before motionEnded asks which page is current.
        applyOffset(m_slide->endValue().toPoint());
        motionEnded();
    });
}

CalendarMonthView::~CalendarMonthView() = default;

// Before the first configuration there is nothing to reload: ensureConfigured asks the source when
// the calendar is first needed.
void CalendarMonthView::setDataSource(CalendarMonthViewDataSource* dataSource) {
    m_dataSource = dataSource;
    if (m_configured) reloadData();
}

void CalendarMonthView::setDelegate(CalendarMonthViewDelegate* delegate) {
    m_delegate = delegate;
    if (m_configured) reloadData();
}

void CalendarMonthView::registerCellClass(const QString& reuseIdentifier, std::function<CalendarDayCell*()> factory) {
    m_factories.insert(reuseIdentifier, std::move(factory));
}

// Takes a cell from the pool of this identifier, or else makes one with the registered factory, or
// a plain one if none is registered. The state is filled in here already, so that a delegate can
// dress the cell from cellState() before layoutCells gets it back; a path outside the pages leaves
// the state as it was.
CalendarDayCell* CalendarMonthView::dequeueCell(const QString& reuseIdentifier, const IndexPath& indexPath) {
    CalendarDayCell* cell = nullptr;
    QList<CalendarDayCell*>& pool = m_reusePool[reuseIdentifier];
    if (!pool.isEmpty()) {
        cell = pool.takeLast();
    } else {
        const auto factory = m_factories.value(reuseIdentifier);
        cell = factory ? factory() : new CalendarDayCell;
        cell->m_reuseIdentifier = reuseIdentifier;
        cell->setParent(this);
    }
    cell->m_indexPath = indexPath;
    if (m_configured && indexPath.section >= 0 && indexPath.section < m_pageCount && indexPath.row >= 0 &&
        indexPath.row < cellsPerPage())
        cell->m_state = stateFor(cachedPage(indexPath.section), indexPath.row);
    return cell;
}

// --- configuration and pages ---------------------------------------------------

void CalendarMonthView::ensureConfigured() {
    if (m_configured) return;
    configure();
    // The width comes first because the offset is counted in pages of that width. pageForDate
    // calls ensureConfigured again, which returns at once since configure has set the flag.
    m_offsetPageWidth = pageWidth();
    applyOffset(QPoint(pageForDate(nowSeconds()) * m_offsetPageWidth, 0));
}

void CalendarMonthView::configure() {
    CalendarConfiguration config;
    if (m_dataSource) {
        config = m_dataSource->configureCalendar(this);
    } else {
        // Without a data source the calendar covers today alone, which makes one page.
        config.startDate = config.endDate = nowSeconds();
    }
    UErrorCode status = U_ZERO_ERROR;
    // The source's calendar is cloned because this one is moved about constantly as a cursor.
    m_calendar.reset(config.calendar ? config.calendar->clone() : icu::Calendar::createInstance(status));
    if (!m_calendar || U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        m_calendar.reset(icu::Calendar::createInstance(icu::Locale::getRoot(), status));
    }
    // There are only week pages and month pages: any number of rows other than 1 becomes 6.
    m_rows = config.numberOfRows == 1 ? 1 : 6;
    m_strict = config.hasStrictBoundaries;
    status = U_ZERO_ERROR;
    m_firstWeekday = m_calendar->getFirstDayOfWeek(status);
    if (U_FAILURE(status)) m_firstWeekday = UCAL_SUNDAY;

    // A start that is not finite becomes now, an end that is not finite becomes the start, and an
    // end before the start is raised to it, so there is at least one day to show.
    double start = std::isfinite(config.startDate) ? config.startDate : nowSeconds();
    double end = std::isfinite(config.endDate) ? config.endDate : start;
    end = std::max(end, start);
    m_pageCache.clear();
    m_configured = true;

    std::unique_ptr<icu::Calendar> scratch(m_calendar->clone());
    setNoon(*m_calendar, start);
    m_startDate = dayStart(*m_calendar, *scratch);
    if (m_rows == 6) {
        m_calendar->set(UCAL_DATE, 1);
    } else {
        // Days back to the beginning of the week: with Monday (2) first and a Sunday (1) at hand,
        // (1 - 2 + 7) % 7 = 6.
        const int lead = (field(*m_calendar, UCAL_DAY_OF_WEEK) - m_firstWeekday + 7) % 7;
        status = U_ZERO_ERROR;
        m_calendar->add(UCAL_DATE, -lead, status);
    }
    m_firstPageStart = dayStart(*m_calendar, *scratch);
    setNoon(*m_calendar, end);
    m_endDate = dayStart(*m_calendar, *scratch);
    m_pageCount = 1;  // pageForDate clamps to the count, so it is measured unclamped
    int lastPage = 0;
    {
        // The calendar is set anew because the steps above moved it, and both ends stand at noon
        // so that the difference comes out in whole days or months despite clock changes.
        setNoon(*m_calendar, m_firstPageStart);
        status = U_ZERO_ERROR;
        if (m_rows == 6) {
            setNoon(*scratch, m_endDate);
            scratch->set(UCAL_DATE, 1);
            lastPage = m_calendar->fieldDifference(scratch->getTime(status), UCAL_MONTH, status);
        } else {
            setNoon(*scratch, m_endDate);
            // An end 13 days after the first page's start gives page 1, so there are two week
            // pages.
            lastPage = floorDiv(m_calendar->fieldDifference(scratch->getTime(status), UCAL_DATE, status), 7);
        }
        if (U_FAILURE(status)) lastPage = 0;
    }
    m_pageCount = std::max(1, lastPage + 1);

    m_weekdaySymbols.clear();
    status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale::getDefault(), status);
    int32_t count = 0;
    const icu::UnicodeString* names =
        U_SUCCESS(status) ? symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE,
                                                icu::DateFormatSymbols::ABBREVIATED)
                          : nullptr;
    for (int i = 0; i < 7; ++i) {
        // Makes ICU's weekday zero-based, steps on and goes back to one-based: with Monday (2)
        // first, i = 0 gives 2 and i = 6 gives (1 + 6) % 7 + 1 = 1, Sunday.
        const int weekday = (m_firstWeekday - 1 + i) % 7 + 1;  // ICU: 1 = Sunday … 7 = Saturday
        m_weekdaySymbols << (names && weekday < count ? fromUnicode(names[weekday]) : QString());
    }
}

// Steps from the first page each time, not from a neighbour, so pages can be made in any order. A
// first month page starts on the first of its month, so adding months is not cut short as it would
// be from a 31st. The grid then goes back to the start of the week that holds the first.
CalendarMonthView::Page CalendarMonthView::pageAt(int index) {
    Page page;
    page.index = index;
    std::unique_ptr<icu::Calendar> cal(m_calendar->clone());
    std::unique_ptr<icu::Calendar> scratch(m_calendar->clone());
    UErrorCode status = U_ZERO_ERROR;
    setNoon(*cal, m_firstPageStart);
    int pageMonth = 0;
    if (m_rows == 6) {
        cal->add(UCAL_MONTH, index, status);
        cal->set(UCAL_DATE, 1);
        pageMonth = monthKey(*cal);
        const int lead = (field(*cal, UCAL_DAY_OF_WEEK) - m_firstWeekday + 7) % 7;
        cal->add(UCAL_DATE, -lead, status);
    } else {
        cal->add(UCAL_DATE, index * 7, status);
        std::unique_ptr<icu::Calendar> last(cal->clone());
        last->add(UCAL_DATE, 6, status);
        // A week goes by its last day: 29 January to 4 February is a February page. With strict
        // boundaries its first three days then belong to the previous month; without them all
        // seven count as the page's own.
        pageMonth = monthKey(*last);
    }
    const int cells = cellsPerPage();
    page.days.reserve(cells);
    for (int i = 0; i < cells; ++i) {
        Day day;
        day.date = dayStart(*cal, *scratch);
        day.dayOfMonth = field(*cal, UCAL_DATE);
        const int key = monthKey(*cal);
        if (m_rows == 1 && !m_strict)
            day.owner = CalendarDateOwner::ThisMonth;
        else if (key < pageMonth)
            day.owner = CalendarDateOwner::PreviousMonth;
        else if (key > pageMonth)
            day.owner = CalendarDateOwner::FollowingMonth;
        page.days.push_back(day);
        cal->add(UCAL_DATE, 1, status);
    }
    return page;
}

// The reference points into a list of at most four pages and is good only until the next call,
// which may drop the page that was added first or move the others.
const CalendarMonthView::Page& CalendarMonthView::cachedPage(int index) {
    for (const Page& page : m_pageCache)
        if (page.index == index) return page;
    if (m_pageCache.size() >= 4) m_pageCache.removeFirst();
    m_pageCache.append(pageAt(index));
    return m_pageCache.last();
}

CalendarCellState CalendarMonthView::stateFor(const Page& page, int cell) const {
    const Day& day = page.days[cell];
    CalendarCellState state;
    state.date = day.date;
    state.text = dayNumberText(day.dayOfMonth);
    state.dateBelongsTo = day.owner;
    // Comparing doubles for equality works because both sides were made by dayStart. For the
    // position, cell 17 is row 17 / 7 = 2 and column 17 % 7 = 3.
    state.isSelected = m_selectedDates.contains(day.date);
    state.row = cell / 7;
    state.column = cell % 7;
    return state;
}

int CalendarMonthView::cellsPerPage() const { return m_rows * 7; }

int CalendarMonthView::numberOfPages() {
    ensureConfigured();
    return m_pageCount;
}

int CalendarMonthView::numberOfRows() {
    ensureConfigured();
    return m_rows;
}

// Counts months or weeks from the first page and clamps the result, so a date outside the range
// gets the nearest page and one that is not finite counts as now. With January as the first page,
// 31 March is set back to 1 March and gives page 2.
int CalendarMonthView::pageForDate(double date) {
    ensureConfigured();
    std::unique_ptr<icu::Calendar> from(m_calendar->clone());
    std::unique_ptr<icu::Calendar> to(m_calendar->clone());
    setNoon(*from, m_firstPageStart);
    setNoon(*to, std::isfinite(date) ? date : nowSeconds());
    UErrorCode status = U_ZERO_ERROR;
    int page = 0;
    if (m_rows == 6) {
        to->set(UCAL_DATE, 1);
        page = from->fieldDifference(to->getTime(status), UCAL_MONTH, status);
    } else {
        page = floorDiv(from->fieldDifference(to->getTime(status), UCAL_DATE, status), 7);
    }
    if (U_FAILURE(status)) return 0;
    return std::clamp(page, 0, m_pageCount - 1);
}

int CalendarMonthView::currentPage() {
    ensureConfigured();
    // The offset was made with m_offsetPageWidth, so it is divided by that even if the widget's
    // width has changed since. At 300 an offset of 449 is still page 1 and 450 is page 2.
    const int width = m_offsetPageWidth > 0 ? m_offsetPageWidth : pageWidth();
    return std::clamp(int(std::lround(double(m_contentOffset.x()) / width)), 0, m_pageCount - 1);
}

// Goes by calendar days, not by 86400 seconds, so a day of 23 or 25 hours counts as one. It needs
// m_calendar, so the calendar must be configured first.
double CalendarMonthView::addDays(double date, int days) const {
    std::unique_ptr<icu::Calendar> cal(m_calendar->clone());
    std::unique_ptr<icu::Calendar> scratch(m_calendar->clone());
    setNoon(*cal, date);
    UErrorCode status = U_ZERO_ERROR;
    cal->add(UCAL_DATE, days, status);
    return dayStart(*cal, *scratch);
}

double CalendarMonthView::startOfDay(double date) const { return addDays(date, 0); }

QString CalendarMonthView::monthTitle(double date) {
    static LocalizedDateFormatter formatter(QStringLiteral("yyyyMMMM"));
    return formatter.string(date);
}

QStringList CalendarMonthView::weekdaySymbols() {
    ensureConfigured();
    return m_weekdaySymbols;
}

// --- reloading -----------------------------------------------------------------

void CalendarMonthView::reloadData(std::optional<double> anchorDate) {
    // A slide under way counts as arrived: mid-way the page in view is not
    // the one asked for (a far move starts a page short of it).
    const bool wasSliding = isSliding();
    m_slide->stop();
    if (wasSliding) m_contentOffset = m_slide->endValue().toPoint();
    std::optional<double> keep = anchorDate;
    if (!keep && m_configured) {
        const CalendarVisibleDates visible = visibleDates();
        // A week page belongs to the month of its last day; a month page's
        // first day lies in a week of that month too.
        if (!visible.inMonthDates.isEmpty())
            keep = m_rows == 1 ? visible.inMonthDates.last().date : visible.inMonthDates.first().date;
    }
    // Read before configure changes the page count and the rows, on which the current page
    // depends.
    const int oldPage = m_configured ? currentPage() : 0;
    // The cells go back first, because their keys of page and index mean other days after
    // configure.
    recycleAll();
    configure();
    m_offsetPageWidth = pageWidth();
    // The old page in the new layout, then a move to the kept day like any other.
    m_contentOffset = QPoint(std::clamp(oldPage, 0, m_pageCount - 1) * m_offsetPageWidth, 0);
    setContentOffset(QPoint(pageForDate(keep.value_or(nowSeconds())) * m_offsetPageWidth, 0), false);
    applyOffset(m_contentOffset);
    // Comes after the layout, which takes the cells it needs from the pool first.
    trimPool();
    update();
    // A stopped slide sends no finished signal, so the move it belonged to is closed here;
    // otherwise its completions would go on waiting.
    if (wasSliding || m_moving) motionEnded();
}

// Announces a size to come. The anchor is put aside until resizeEvent sees exactly that size; if
// the widget has it already, no resize will follow and the calendar goes to the date at once. A
// call without an anchor drops an earlier one.
void CalendarMonthView::viewWillTransition(const QSize& size, std::optional<double> anchorDate) {
    m_transitionAnchor.reset();
    if (!anchorDate) return;
    if (size != this->size()) {
        m_transitionAnchor = anchorDate;
        m_transitionSize = size;
        return;
    }
    m_slide->stop();
    setContentOffset(QPoint(pageForDate(*anchorDate) * pageWidth(), 0), false);
    if (m_moving) motionEnded();
}

void CalendarMonthView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_configured) return;
    // The page must be read with the old width before the new one is stored: an offset of 900 at
    // 300 a page is page 3, which becomes 1200 at a width of 400. A running slide counts as
    // arrived at the page it was heading for.
    int page = currentPage();
    if (isSliding()) {
        page = std::clamp(int(std::lround(double(m_slide->endValue().toPoint().x()) / m_offsetPageWidth)), 0,
                          m_pageCount - 1);
        m_slide->stop();
    }
    m_offsetPageWidth = pageWidth();
    applyOffset(QPoint(page * m_offsetPageWidth, 0));
    if (m_transitionAnchor && m_transitionSize == size()) {
        const double anchor = *m_transitionAnchor;
        m_transitionAnchor.reset();
        setContentOffset(QPoint(pageForDate(anchor) * m_offsetPageWidth, 0), false);
    }
    if (m_moving) motionEnded();
}

void CalendarMonthView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureConfigured();
    // layoutCells makes no cells while the calendar is hidden, so they are made now.
    layoutCells();
}

// --- cells ---------------------------------------------------------------------

int CalendarMonthView::pageWidth() const { return width() > 0 ? width() : kNominalPageWidth; }

int CalendarMonthView::captionHeight() const {
    if (m_rows != 6) return 0;
    QFont caption = font();
    // paintEvent draws the captions with the same factor; the two must stay in step or the text
    // will not fit its strip.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    return QFontMetrics(caption).height() + 8;
}

QRect CalendarMonthView::cellRect(int page, int cell) const {
    const int w = m_offsetPageWidth > 0 ? m_offsetPageWidth : pageWidth();
    const int left = page * w - m_contentOffset.x();
    const int column = cell % 7;
    const int row = cell / 7;
    const int top = captionHeight();
    const int gridHeight = std::max(0, height() - top);
    // Each edge is worked out from the whole width, so neighbours share it and the rounding leaves
    // no gap: at a width of 100 the columns begin at 0, 14, 28, 42, 57, 71 and 85, and the last
    // ends at 100.
    const int x0 = left + column * w / 7;
    const int x1 = left + (column + 1) * w / 7;
    const int y0 = top + row * gridHeight / m_rows;
    const int y1 = top + (row + 1) * gridHeight / m_rows;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void CalendarMonthView::applyOffset(const QPoint& offset) {
    m_contentOffset = offset;
    // The cells come before the focus mark, which is looked up among them.
    layoutCells();
    updateFocusedCell();
}

void CalendarMonthView::layoutCells() {
    if (!m_configured) return;
    const int w = m_offsetPageWidth > 0 ? m_offsetPageWidth : pageWidth();
    const int x = m_contentOffset.x();
    // One page is in view at rest, two in between: at a width of 300 an offset of 600 shows page 2
    // alone, 450 shows pages 1 and 2.
    const int first = std::clamp(floorDiv(x, w), 0, m_pageCount - 1);
    const int last = std::clamp(x % w != 0 ? first + 1 : first, 0, m_pageCount - 1);

    // Cells that left the view are pooled first, so the loop below can use them again for the page
    // coming in.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        if (it.key().first < first || it.key().first > last) {
            recycle(it.value());
            it = m_visibleCells.erase(it);
        } else {
            ++it;
        }
    }
    if (!isVisible()) return;  // cells are made when they can be seen

    const int cells = cellsPerPage();
    for (int page = first; page <= last; ++page) {
        for (int i = 0; i < cells; ++i) {
            const auto key = std::make_pair(page, i);
            CalendarDayCell* cell = m_visibleCells.value(key);
            if (!cell) {
                const CalendarCellState state = stateFor(cachedPage(page), i);
                const IndexPath path{page, i};
                cell = m_delegate ? m_delegate->cellForDate(this, state.date, state, path) : nullptr;
                if (!cell) cell = dequeueCell(QStringLiteral("dateCell"), path);
                // The delegate may return a cell that did not come from dequeueCell, so parent,
                // state and path are set here in any case.
                if (cell->parentWidget() != this) cell->setParent(this);
                cell->m_state = state;
                cell->m_indexPath = path;
                m_visibleCells.insert(key, cell);
                cell->setGeometry(cellRect(page, i));
                if (m_delegate) m_delegate->willDisplayCell(this, cell, state.date, state, path);
            } else {
                cell->setGeometry(cellRect(page, i));
            }
            cell->show();
        }
    }
}

// Leaves m_visibleCells to the caller. The focus pointer is cleared too, or updateFocusedCell
// could take the cell for the marked one after it has been given another day.
void CalendarMonthView::recycle(CalendarDayCell* cell) {
    if (cell == m_focusedCell) m_focusedCell = nullptr;
    cell->hide();
    cell->setFocusedDay(false);
    cell->prepareForReuse();
    m_reusePool[cell->reuseIdentifier()].append(cell);
}

void CalendarMonthView::recycleAll() {
    for (CalendarDayCell* cell : std::as_const(m_visibleCells)) recycle(cell);
    m_visibleCells.clear();
}

void CalendarMonthView::trimPool() {
    qsizetype alive = m_visibleCells.size();
    for (const auto& pool : std::as_const(m_reusePool)) alive += pool.size();
    // Visible and pooled cells together are held to two pages' worth, 84 for months and 14 for
    // weeks. Only pooled ones are deleted, so the visible ones stay even if they alone reach the
    // limit.
    const qsizetype limit = 2 * cellsPerPage();
    for (auto it = m_reusePool.begin(); it != m_reusePool.end() && alive > limit; ++it) {
        while (!it.value().isEmpty() && alive > limit) {
            CalendarDayCell* cell = it.value().takeLast();
            cell->setParent(nullptr);
            delete cell;
            --alive;
        }
    }
}

QList<CalendarDayCell*> CalendarMonthView::visibleCells() const { return m_visibleCells.values(); }

// The date must be the exact start of a day. Only the current page is searched, because during a
// slide the same day can show on two month pages, as a trailing day of one and an own day of the
// next.
CalendarDayCell* CalendarMonthView::cellForDate(double date) {
    ensureConfigured();
    const int page = currentPage();
    for (auto it = m_visibleCells.cbegin(); it != m_visibleCells.cend(); ++it)
        if (it.key().first == page && it.value()->m_state.date == date) return it.value();
    return nullptr;
}

CalendarDayCell* CalendarMonthView::cellAt(const QPoint& pos) const {
    for (CalendarDayCell* cell : m_visibleCells)
        if (cell->isVisible() && cell->geometry().contains(pos)) return cell;
    return nullptr;
}

QSize CalendarMonthView::contentSize() const { return QSize(m_pageCount * pageWidth(), height()); }

CalendarVisibleDates CalendarMonthView::visibleDates() {
    ensureConfigured();
    CalendarVisibleDates visible;
    const int index = currentPage();
    const Page& page = cachedPage(index);
    for (int i = 0; i < int(page.days.size()); ++i) {
        const CalendarDateAndIndex item{page.days[i].date, IndexPath{index, i}};
        switch (page.days[i].owner) {
        case CalendarDateOwner::PreviousMonth: visible.leadingDates << item; break;
        case CalendarDateOwner::ThisMonth: visible.inMonthDates << item; break;
        case CalendarDateOwner::FollowingMonth: visible.trailingDates << item; break;
        }
    }
    return visible;
}

// --- moving --------------------------------------------------------------------

bool CalendarMonthView::isSliding() const { return m_slide->state() == QAbstractAnimation::Running; }

void CalendarMonthView::setContentOffset(const QPoint& offset, bool animated) {
    ensureConfigured();
    const int w = pageWidth();
    // An offset from before a change of width is first brought to the same page at the new width,
    // so that it can be compared with the target.
    if (m_offsetPageWidth != w) {
        const int page = currentPage();
        m_offsetPageWidth = w;
        m_contentOffset.setX(page * w);
    }
    const QPoint target(std::clamp(offset.x(), 0, (m_pageCount - 1) * w), 0);
    m_slide->stop();
    if (!animated || target == m_contentOffset || !isVisible()) {
        applyOffset(target);
        return;
    }
    // A far move slides only across its last page.
    if (std::abs(target.x() - m_contentOffset.x()) > w)
        applyOffset(QPoint(target.x() + (target.x() > m_contentOffset.x() ? -w : w), 0));
    // From page 2 to page 9 at a width of 300 the offset has just jumped to 2400, and the slide
    // covers the rest up to 2700.
    m_slide->setStartValue(m_contentOffset);
    m_slide->setEndValue(target);
    m_slide->start();
}

void CalendarMonthView::scrollToPage(int page, bool notifyDelegate, bool animate, std::function<void()> completion) {
    ensureConfigured();
    page = std::clamp(page, 0, m_pageCount - 1);
    // A call during a move joins it: the page before the first call is kept, the wish to notify
    // adds up and the completions queue, so several quick presses end in one notice.
    if (!m_moving) {
        m_moving = true;
        m_pageBeforeMove = currentPage();
    }
    m_notifyAtEnd = m_notifyAtEnd || notifyDelegate;
    if (completion) m_completions.push_back(std::move(completion));
    setContentOffset(QPoint(page * pageWidth(), 0), animate);
    // Without a slide no signal will report the end, so the move is closed at once.
    if (!isSliding()) motionEnded();
}

void CalendarMonthView::motionEnded() {
    if (!m_moving) return;
    m_moving = false;
    const bool notify = m_notifyAtEnd && currentPage() != m_pageBeforeMove;
    m_notifyAtEnd = false;
    // The move's state is cleared before anyone is called, so the delegate or a completion can
    // start a new move without mixing it up with this one.
    const auto completions = std::move(m_completions);
    m_completions.clear();
    const CalendarVisibleDates visible = visibleDates();
    if (!visible.inMonthDates.isEmpty()) setAccessibleDescription(monthTitle(visible.inMonthDates.last().date));
    if (notify && m_delegate) m_delegate->didScrollToPage(this, visible);
    for (const auto& completion : completions) completion();
}

void CalendarMonthView::scrollToDate(double date, bool notifyDelegate, bool animate,
                                     std::function<void()> completion) {
    scrollToPage(pageForDate(date), notifyDelegate, animate, std::move(completion));
}

void CalendarMonthView::scrollToSegment(SegmentDestination destination, bool notifyDelegate, bool animate,
                                        std::function<void()> completion) {
    ensureConfigured();
    // From where a running slide is going, so quick presses each turn a page.
    int page = currentPage();
    if (isSliding())
        page = std::clamp(int(std::lround(double(m_slide->endValue().toPoint().x()) / pageWidth())), 0,
                          m_pageCount - 1);
    // Stepping past either end is harmless, as scrollToPage clamps the page.
    page += destination == SegmentDestination::Next ? 1 : -1;
    scrollToPage(page, notifyDelegate, animate, std::move(completion));
}

// Without a slide the target page's cells stand in place at once, so a screen reader is not led
// across a page still moving.
bool CalendarMonthView::animatesUserMoves() const {
    return !Accessibility::isScreenReaderRunning() && !Accessibility::isReduceMotionEnabled();
}

// --- selection and focus -------------------------------------------------------

void CalendarMonthView::selectDate(double date, bool notifyDelegate) {
    ensureConfigured();
    const double day = startOfDay(date);
    m_selectedDates = {day};
    for (CalendarDayCell* cell : std::as_const(m_visibleCells)) {
        cell->m_state.isSelected = cell->m_state.date == day;
        cell->update();
    }
    if (!notifyDelegate || !m_delegate) return;
    CalendarDayCell* cell = cellForDate(day);
    // A day without a cell on the current page is reported too, with a null cell and a state that
    // carries the date and the selection.
    CalendarCellState state;
    IndexPath path{pageForDate(day), 0};
    if (cell) {
        state = cell->cellState();
        path = cell->indexPath();
    } else {
        state.date = day;
        state.isSelected = true;
    }
    m_delegate->didSelectDate(this, day, cell, state, path);
}

void CalendarMonthView::deselectAllDates(bool notifyDelegate) {
    // Copied first: the selection is already empty by the time the delegate hears of each date.
    const QList<double> dates = m_selectedDates;
    m_selectedDates.clear();
    for (CalendarDayCell* cell : std::as_const(m_visibleCells)) {
        if (!cell->m_state.isSelected) continue;
        cell->m_state.isSelected = false;
        cell->update();
    }
    if (!notifyDelegate || !m_delegate) return;
    for (double date : dates) {
        CalendarDayCell* cell = cellForDate(date);
        CalendarCellState state = cell ? cell->cellState() : CalendarCellState{};
        state.date = date;
        m_delegate->didDeselectDate(this, date, cell, state);
    }
}

QList<double> CalendarMonthView::selectedDates() const { return m_selectedDates; }

// The remembered day holds only while the current page owns it. With 15 March remembered, turning
// to April puts the focus on 1 April; m_focusDate itself is left alone, so turning back finds 15
// March again.
double CalendarMonthView::focusedDate() {
    ensureConfigured();
    const Page& page = cachedPage(currentPage());
    if (m_focusDate) {
        for (const Day& day : page.days)
            if (day.date == *m_focusDate && isPagesOwnDay(day)) return day.date;
    }
    for (const Day& day : page.days)
        if (day.owner == CalendarDateOwner::ThisMonth) return day.date;
    return page.days.front().date;
}

// A month page's own days are its month's; a week page owns all seven.
bool CalendarMonthView::isPagesOwnDay(const Day& day) const {
    return m_rows == 1 || day.owner == CalendarDateOwner::ThisMonth;
}

void CalendarMonthView::updateFocusedCell() {
    CalendarDayCell* wanted = hasFocus() ? cellForDate(focusedDate()) : nullptr;
    // An unchanged cell ends it here, so a slide that calls this at every step does not announce
    // the same day again and again.
    if (wanted == m_focusedCell) return;
    if (m_focusedCell) m_focusedCell->setFocusedDay(false);
    m_focusedCell = wanted;
    if (!wanted) return;
    wanted->setFocusedDay(true);
    // The keyboard focus stays with the calendar, so Qt reports none for the cell; this event
    // tells assistive technology which day is meant.
    QAccessibleEvent event(wanted, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void CalendarMonthView::moveFocus(int days) {
    const double from = focusedDate();
    const double to = addDays(from, days);
    if (to < m_firstPageStart) return;
    const int page = pageForDate(to);
    const Page& target = cachedPage(page);
    // pageForDate clamps, so a day past the end would get the last page; the step counts only if
    // that page really owns the day. From 31 March, one day on is 1 April, an own day of the next
    // page.
    const bool onTarget = std::any_of(target.days.begin(), target.days.end(),
                                      [&](const Day& day) { return day.date == to && isPagesOwnDay(day); });
    if (!onTarget) return;  // beyond the last page
    // Stored before the move, because applyOffset looks for the focused day along the way.
    m_focusDate = to;
    if (page != currentPage())
        scrollToPage(page, true, animatesUserMoves(), {});
    else
        updateFocusedCell();
}

void CalendarMonthView::activateCell(CalendarDayCell* cell) {
    // Assistive technology may press a cell that has gone back to the pool and stands for no day
    // in view.
    if (!cell || !m_visibleCells.values().contains(cell)) return;
    m_focusDate = cell->m_state.date;
    selectCell(cell);
    // The cell is not touched after selectCell, whose delegate call may have reloaded the calendar
    // and recycled it.
    updateFocusedCell();
}

void CalendarMonthView::selectCell(CalendarDayCell* cell) {
    const double day = cell->m_state.date;
    m_selectedDates = {day};
    for (CalendarDayCell* each : std::as_const(m_visibleCells)) {
        each->m_state.isSelected = each->m_state.date == day;
        each->update();
    }
    if (m_delegate) m_delegate->didSelectDate(this, day, cell, cell->cellState(), cell->indexPath());
}

// --- input ---------------------------------------------------------------------

void CalendarMonthView::keyPressEvent(QKeyEvent* event) {
    ensureConfigured();
    switch (event->key()) {
    case Qt::Key_Left: moveFocus(-1); break;
    case Qt::Key_Right: moveFocus(1); break;
    case Qt::Key_Up: moveFocus(-7); break;
    case Qt::Key_Down: moveFocus(7); break;
    case Qt::Key_PageUp: scrollToSegment(SegmentDestination::Previous, true, animatesUserMoves()); break;
    case Qt::Key_PageDown: scrollToSegment(SegmentDestination::Next, true, animatesUserMoves()); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (CalendarDayCell* cell = cellForDate(focusedDate())) activateCell(cell);
        break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CalendarMonthView::mousePressEvent(QMouseEvent* event) {
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void CalendarMonthView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    CalendarDayCell* cell = cellAt(event->position().toPoint());
    // Press and release must meet on the same cell, so dragging off a day before letting go
    // selects nothing.
    if (cell && cell == cellAt(m_pressPosition)) activateCell(cell);
    event->accept();
}

void CalendarMonthView::wheelEvent(QWheelEvent* event) {
    int dx = event->angleDelta().x();
    if (dx == 0) dx = event->pixelDelta().x();
    if (dx == 0) {
        event->ignore();  // vertical scrolling belongs to what is around the calendar
        return;
    }
    event->accept();
    if (!m_sinceLastWheel.isValid() || m_sinceLastWheel.elapsed() > kWheelQuietMs) m_wheelAccumulator = 0;
    m_sinceLastWheel.restart();
    // The timer was restarted above, so the tail of a swipe keeps putting off the quiet pause
    // without adding to the count.
    if (isSliding()) return;  // the rest of the same swipe
    m_wheelAccumulator += dx;
    // Small steps add up: three events of 50 make 150, which passes 120 and turns one page, and
    // the remainder is dropped. A positive sum goes back.
    if (std::abs(m_wheelAccumulator) < kWheelStep) return;
    const auto destination = m_wheelAccumulator > 0 ? SegmentDestination::Previous : SegmentDestination::Next;
    m_wheelAccumulator = 0;
    scrollToSegment(destination, true, animatesUserMoves());
}

void CalendarMonthView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    ensureConfigured();
    updateFocusedCell();
}

void CalendarMonthView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateFocusedCell();
}

void CalendarMonthView::paintEvent(QPaintEvent*) {
    if (!m_configured || m_rows != 6) return;
    QPainter painter(this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    painter.setFont(caption);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The captions ignore the offset and stand still while pages slide beneath them; the columns
    // are divided as in cellRect, so they line up with a page at rest.
    const int w = width();
    const int h = captionHeight();
    for (int column = 0; column < 7 && column < m_weekdaySymbols.size(); ++column) {
        const int x0 = column * w / 7;
        const int x1 = (column + 1) * w / 7;
        painter.drawText(QRect(x0, 0, x1 - x0, h), Qt::AlignCenter, m_weekdaySymbols[column]);
    }
}
