/*
 * Filters programmatic scrolling of the month calendar while a screen reader runs, and otherwise
 * passes it on to the base view.
 */
#include "timeline/ui/MyMonthCalendarView.h"

#include "platform/ui/Accessibility.h"

void MyMonthCalendarView::setContentOffset(const QPoint& offset, bool animated) {
    if (Accessibility::isScreenReaderRunning()) {
        // The calendar pages horizontally.
        const int requested = offset.x();
        // The last page counts as an edge: with a width of 400 and content 2800 wide, that is
        // offset 2400.
        const bool aimsAtEdge = requested == 0 || requested + width() == contentSize().width();
        if (aimsAtEdge && contentOffset().x() > 0) return;
    }
    CalendarMonthView::setContentOffset(offset, animated);
}
