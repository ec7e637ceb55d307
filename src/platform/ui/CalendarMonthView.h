#pragma once

#include "platform/ui/CalendarDayCell.h"
#include "platform/ui/IndexPath.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/calendar.h>

class QVariantAnimation;

class CalendarMonthView;

// How a calendar is laid out; asked again at every reload.
struct CalendarConfiguration {
    double startDate = 0;  // seconds since 1970; the first page holds this day
    double endDate = 0;    // the last page holds this day
    int numberOfRows = 6;  // 6: a page is a month of six weeks; 1: a page is one week
    // The calendar system, zone and first weekday; none: ICU's default locale and zone.
    std::shared_ptr<const icu::Calendar> calendar;
    // With one row: off lets a week page count all its days as its month's
    // (the month of its last day); on marks the days of another month as
    // leading or trailing. Month pages always mark them.
    bool hasStrictBoundaries = true;
};

// A day in view and where it sits: IndexPath.section is the page, .row the cell on it.
struct CalendarDateAndIndex {
    double date = 0;
    IndexPath indexPath;
    bool operator==(const CalendarDateAndIndex&) const = default;
};

// The days of the page in view: those of the month before, of the page's own
// month (all seven of a week page), and of the month after.
struct CalendarVisibleDates {
    QList<CalendarDateAndIndex> leadingDates;
    QList<CalendarDateAndIndex> inMonthDates;
    QList<CalendarDateAndIndex> trailingDates;
};

class CalendarMonthViewDataSource {
public:
    virtual ~CalendarMonthViewDataSource() = default;
    virtual CalendarConfiguration configureCalendar(CalendarMonthView* calendar) = 0;
};

class CalendarMonthViewDelegate {
public:
    virtual ~CalendarMonthViewDelegate() = default;
    // A cell for the day, normally from calendar->dequeueCell(...).
    virtual CalendarDayCell* cellForDate(CalendarMonthView* calendar, double date, const CalendarCellState& state,
                                         const IndexPath& indexPath) = 0;
    virtual void willDisplayCell(CalendarMonthView*, CalendarDayCell*, double /*date*/, const CalendarCellState&,
                                 const IndexPath&) {}
    virtual void didSelectDate(CalendarMonthView*, double /*date*/, CalendarDayCell*, const CalendarCellState&,
                               const IndexPath&) {}
    // The cell is none when the day is out of view.
    virtual void didDeselectDate(CalendarMonthView*, double /*date*/, CalendarDayCell*, const CalendarCellState&) {}
    // Another page came into view through the user or a scroll that asked to tell.
    virtual void didScrollToPage(CalendarMonthView*, const CalendarVisibleDates&) {}
};

// A horizontally paged month or week calendar. Pages are worked out from their
// number whenever they come into view, so a range of two centuries costs no
// more than one of a year; at most two pages' worth of cell widgets exist.
//
// Keyboard: Left/Right a day, Up/Down a week, PageUp/PageDown a page, Enter or
// Space selects the focused day. A horizontal wheel or trackpad swipe turns one
// page. Moves the user makes tell the delegate; programmatic ones only when asked.
class CalendarMonthView : public QWidget {
    Q_OBJECT
public:
    enum class SegmentDestination { Next, Previous };
    static constexpr int slideDurationMs = 250;

    explicit CalendarMonthView(QWidget* parent = nullptr);
    ~CalendarMonthView() override;

    void setDataSource(CalendarMonthViewDataSource* dataSource);
    void setDelegate(CalendarMonthViewDelegate* delegate);

    // Cells made for a reuse identifier; without a registration a plain CalendarDayCell.
    void registerCellClass(const QString& reuseIdentifier, std::function<CalendarDayCell*()> factory);
    CalendarDayCell* dequeueCell(const QString& reuseIdentifier, const IndexPath& indexPath);

    // Reads the configuration again and re-dresses every cell; the page holding
    // the anchor comes into view, else the page of the day shown before.
    void reloadData(std::optional<double> anchorDate = std::nullopt);
    // The calendar is about to take this size; it keeps the anchor's page in view.
    void viewWillTransition(const QSize& size, std::optional<double> anchorDate);

    void scrollToDate(double date, bool notifyDelegate = true, bool animate = true,
                      std::function<void()> completion = {});
    void scrollToSegment(SegmentDestination destination, bool notifyDelegate = true, bool animate = true,
                         std::function<void()> completion = {});
    CalendarVisibleDates visibleDates();

    void selectDate(double date, bool notifyDelegate = true);
    void deselectAllDates(bool notifyDelegate = true);
    QList<double> selectedDates() const;

    // The one door of every programmatic move; x is page × width.
    virtual void setContentOffset(const QPoint& offset, bool animated);
    QPoint contentOffset() const { return m_contentOffset; }
    QSize contentSize() const;
    bool isSliding() const;

    int numberOfPages();
    int currentPage();
    int pageForDate(double date);
    int numberOfRows();
    // The day that keyboard moves start from, on the page in view.
    double focusedDate();
    // The cell showing that day and page, if it is in view.
    CalendarDayCell* cellForDate(double date);
    QList<CalendarDayCell*> visibleCells() const;

    // "March 2026" as the locale writes a month and year.
    static QString monthTitle(double date);
    // The short weekday names in the order of the page's columns.
    QStringList weekdaySymbols();

    // A press of a cell by assistive technology or the keyboard.
    void activateCell(CalendarDayCell* cell);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Day {
        double date = 0;
        int dayOfMonth = 0;
        CalendarDateOwner owner = CalendarDateOwner::ThisMonth;
    };
    struct Page {
        int index = -1;
        std::vector<Day> days;  // 42 or 7
    };

    void ensureConfigured();
    void configure();
    Page pageAt(int page);
    const Page& cachedPage(int page);
    CalendarCellState stateFor(const Page& page, int cell) const;
    int cellsPerPage() const;
    int pageWidth() const;
    int captionHeight() const;
    QRect cellRect(int page, int cell) const;
    void applyOffset(const QPoint& offset);
    void layoutCells();
    void recycle(CalendarDayCell* cell);
    void recycleAll();
    void trimPool();
    void scrollToPage(int page, bool notifyDelegate, bool animate, std::function<void()> completion);
    void motionEnded();
    void moveFocus(int days);
    bool isPagesOwnDay(const Day& day) const;
    void updateFocusedCell();
    void selectCell(CalendarDayCell* cell);
    double addDays(double date, int days) const;
    double startOfDay(double date) const;
    bool animatesUserMoves() const;
    CalendarDayCell* cellAt(const QPoint& pos) const;

    CalendarMonthViewDataSource* m_dataSource = nullptr;
    CalendarMonthViewDelegate* m_delegate = nullptr;

    // The configuration in force.
    bool m_configured = false;
    std::unique_ptr<icu::Calendar> m_calendar;
    int m_rows = 6;
    bool m_strict = true;
    double m_startDate = 0;
    double m_endDate = 0;
    double m_firstPageStart = 0;  // first day of the first month, or of the first week
    int m_pageCount = 1;
    int m_firstWeekday = 1;  // ICU's numbering, 1 = Sunday
    QStringList m_weekdaySymbols;
    QList<Page> m_pageCache;

    QPoint m_contentOffset;
    int m_offsetPageWidth = 0;  // the page width m_contentOffset was measured in
    QVariantAnimation* m_slide = nullptr;
    std::optional<double> m_transitionAnchor;
    QSize m_transitionSize;

    // Cells in view by (page, cell) and idle ones by reuse identifier.
    QMap<std::pair<int, int>, CalendarDayCell*> m_visibleCells;
    QHash<QString, QList<CalendarDayCell*>> m_reusePool;
    QHash<QString, std::function<CalendarDayCell*()>> m_factories;

    QList<double> m_selectedDates;
    std::optional<double> m_focusDate;
    CalendarDayCell* m_focusedCell = nullptr;

    // A move under way: whether to tell the delegate at its end, and what to run then.
    bool m_notifyAtEnd = false;
    int m_pageBeforeMove = -1;
    bool m_moving = false;
    std::vector<std::function<void()>> m_completions;

    int m_wheelAccumulator = 0;
    QElapsedTimer m_sinceLastWheel;
    QPoint m_pressPosition;
};
