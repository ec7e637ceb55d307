#pragma once

#include "platform/ui/CalendarMonthView.h"

// The timeline's calendar. While a screen reader runs, a programmatic move to
// the very start or end of the calendar is dropped unless the calendar sits at
// its start: the reader's own scrolling there would otherwise throw the
// calendar to its ends.
class MyMonthCalendarView : public CalendarMonthView {
    Q_OBJECT
public:
    using CalendarMonthView::CalendarMonthView;

    void setContentOffset(const QPoint& offset, bool animated) override;
};
