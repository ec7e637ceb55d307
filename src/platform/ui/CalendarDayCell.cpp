/*
 * Presents each day cell to assistive technology as one button and draws the frame around the
 * focused day. The first cell made installs a factory that answers for cells and their subclasses
 * and returns null for other objects. Name, focus and selection are read from the cell whenever
 * they are asked for, and a press goes to the calendar, which then selects the day as it does for
 * a click.
 */
#include "platform/ui/CalendarDayCell.h"

#include "platform/ui/CalendarMonthView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPainter>

namespace {

// One button per day: the labels inside a cell are not read on their own.
class CalendarDayCellAccessible : public QAccessibleWidget {
public:
    explicit CalendarDayCellAccessible(CalendarDayCell* cell) : QAccessibleWidget(cell, QAccessible::Button) {}

    CalendarDayCell* cell() const { return static_cast<CalendarDayCell*>(widget()); }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = cell()->accessibleName();
            return name.isEmpty() ? cell()->cellState().text : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The cell takes no keyboard focus itself, so the base state knows nothing of it; the
        // calendar's mark is reported instead.
        s.focusable = true;
        s.focused = cell()->isFocusedDay();
        s.selected = cell()->isSelected();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        if (CalendarMonthView* view = cell()->calendarView()) view->activateCell(cell());
    }
};

QAccessibleInterface* cellAccessibleFactory(const QString& className, QObject* object) {
    Q_UNUSED(className);
    if (auto* cell = qobject_cast<CalendarDayCell*>(object)) return new CalendarDayCellAccessible(cell);
    return nullptr;
}

}  // namespace

CalendarDayCell::CalendarDayCell(QWidget* parent) : QWidget(parent) {
    // A function's static is initialised once, so the factory is installed once however many cells
    // are made.
    static const bool installed = [] {
        QAccessible::installFactory(cellAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::NoFocus);
}

CalendarMonthView* CalendarDayCell::calendarView() const { return qobject_cast<CalendarMonthView*>(parentWidget()); }

void CalendarDayCell::setFocusedDay(bool focused) {
    if (m_focusedDay == focused) return;
    m_focusedDay = focused;
    update();
}

void CalendarDayCell::paintEvent(QPaintEvent*) {
    if (!m_focusedDay) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen of 2 reaches 1 pixel to each side of its path, so the inset of 1.5 keeps the frame
    // within the cell.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
}
