#pragma once

#include "platform/ui/IndexPath.h"

#include <QString>
#include <QWidget>

class CalendarMonthView;

// Where a day of a calendar page belongs: the page's own month, or the month
// before or after it (the leading and trailing days of a month page).
enum class CalendarDateOwner { PreviousMonth, ThisMonth, FollowingMonth };

// What a calendar tells about one day it shows.
struct CalendarCellState {
    double date = 0;        // start of the day, seconds since 1970
    QString text;           // the day's number as the locale writes it
    CalendarDateOwner dateBelongsTo = CalendarDateOwner::ThisMonth;
    bool isSelected = false;
    int row = 0;
    int column = 0;

    bool operator==(const CalendarCellState&) const = default;
};

// The base of a calendar's day cells. The calendar keeps a few of them and
// dresses them anew for whatever day comes into view; subclasses add their
// labels and return to a neutral look in prepareForReuse(). The cell itself
// never takes keyboard focus: the calendar keeps it and marks the focused day.
// For assistive technology every cell is one button named by its accessible name.
class CalendarDayCell : public QWidget {
    Q_OBJECT
public:
    explicit CalendarDayCell(QWidget* parent = nullptr);

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    // The day the cell shows right now.
    const CalendarCellState& cellState() const { return m_state; }
    IndexPath indexPath() const { return m_indexPath; }

    bool isFocusedDay() const { return m_focusedDay; }
    bool isSelected() const { return m_state.isSelected; }

    // Called before the cell shows another day.
    virtual void prepareForReuse() {}

    // The calendar the cell is shown in, if any.
    CalendarMonthView* calendarView() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CalendarMonthView;
    void setFocusedDay(bool focused);

    QString m_reuseIdentifier;
    CalendarCellState m_state;
    IndexPath m_indexPath;
    bool m_focusedDay = false;
};
