// The month calendar on, a day tapped with the mouse, then the calendar
// button pressed: the week strip shows the tapped day's week, with its focus
// ring on that day, and does again after a round of every header. On a real
// X display (a private Xvfb, Qt's xcb platform), clicks from the X server.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "core/Date.h"
#include "core/SettingsV3.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>

namespace {

using namespace appflow;

const QString kDefault = QStringLiteral("Default");

// Days of this month in its third week, whatever today is: the week of the
// 15th never holds the 1st, where a month page's first week lies.
Date dayOfThisMonth(int day) {
    const QDate today = QDate::currentDate();
    return Date(QDateTime(QDate(today.year(), today.month(), day), QTime(12, 0)).toSecsSinceEpoch()).startOfDay();
}
Date tapped() { return dayOfThisMonth(15); }

QString dayText(double seconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).date().toString(Qt::ISODate);
}

class CalendarTapChildPhase : public XChildPhase {
protected:
    MyMonthCalendarView* calendar() const { return timeline() ? timeline()->monthCalendarView() : nullptr; }

    // The days of the page in view, as "first … last".
    QString pageShown() const {
        const QList<CalendarDateAndIndex> days = calendar()->visibleDates().inMonthDates;
        if (days.isEmpty()) return QStringLiteral("nothing");
        return dayText(days.first().date) + QStringLiteral(" to ") + dayText(days.last().date);
    }
    bool weekShowsTheTappedDay() const {
        MyMonthCalendarView* shown = calendar();
        if (!shown || shown->numberOfRows() != 1 || shown->isSliding()) return false;
        for (const CalendarDateAndIndex& day : shown->visibleDates().inMonthDates)
            if (day.date == tapped().timeIntervalSince1970()) return true;
        return false;
    }
    QString ringedDay() const {
        for (TimelineCalendarDayCell* cell : visibleWidgets<TimelineCalendarDayCell>())
            if (cell->isFocusedDay()) return dayText(cell->cellState().date);
        return QStringLiteral("none");
    }

    void pressCalendarButton() {
        QToolButton* button = nullptr;
        for (QToolButton* each : visibleWidgets<QToolButton>())
            if (accessibleName(each) == QStringLiteral("Calendar View Toggle") &&
                qobject_cast<QToolBar*>(each->parentWidget()))
                button = each;
        ASSERT_NE(button, nullptr) << "no calendar button";
        ASSERT_TRUE(button->isEnabled());
        clickAt(button);
    }
    void expectTheTappedWeek(const char* when) {
        EXPECT_TRUE(waitUntil([&] { return weekShowsTheTappedDay(); }, 10000))
            << when << ": the week strip shows " << pageShown().toStdString() << ", the tapped day is "
            << dayText(tapped().timeIntervalSince1970()).toStdString();
    }
};

TEST_F(CalendarTapChildPhase, TapADayThenTheWeek) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the timeline never became ready";
    activateFront();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
    ASSERT_EQ(timelineRows().size(), 2);
    ASSERT_TRUE(calendar() && calendar()->isVisible() && calendar()->numberOfRows() == 6) << "no month calendar";

    // Cells are used again for other days as the calendar moves: the day is
    // looked for once the window holds still.
    waitForStillPicture();
    TimelineCalendarDayCell* day = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        day = nullptr;
        for (TimelineCalendarDayCell* cell : visibleWidgets<TimelineCalendarDayCell>())
            if (cell->cellState().date == tapped().timeIntervalSince1970() &&
                cell->cellState().dateBelongsTo == CalendarDateOwner::ThisMonth)
                day = cell;
        return day != nullptr && !calendar()->isSliding();
    })) << "the month shows no " << dayText(tapped().timeIntervalSince1970()).toStdString() << ": "
        << pageShown().toStdString();
    clickAt(day);
    waitForStillPicture();
    ASSERT_EQ(dayText(calendar()->focusedDate()), dayText(tapped().timeIntervalSince1970()))
        << "the click did not reach the day";
    ASSERT_TRUE(calendar()->hasFocus()) << "the click did not reach the calendar";

    pressCalendarButton();
    expectTheTappedWeek("month to week");
    // The calendar kept the keyboard: its ring stays on the tapped day.
    waitForStillPicture();
    EXPECT_EQ(ringedDay(), dayText(tapped().timeIntervalSince1970()));
    screenshots(QStringLiteral("calendar-week-after-tap"));

    // Week, title only, none, month, week again.
    for (int press = 0; press < 4; ++press) {
        pressCalendarButton();
        waitForStillPicture();
    }
    expectTheTappedWeek("round the headers");
    quit();
}

class CalendarTapFlowTest : public AppFlow {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        SettingsV3::reset(SettingsV3::Key::defaultTimelineHeaderViewMode);
    }

    static void writeEntry(const QString& text, Date day) {
        const QString folder = journalFolder(kDefault) + QStringLiteral("/ENTRY_") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ASSERT_TRUE(QDir().mkpath(folder));
        testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), text.toUtf8());
        const double noon = day.timeIntervalSince1970() + 12 * 3600.0;
        testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                               QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"), noon}}).toJson());
    }
};

TEST_F(CalendarTapFlowTest, TheWeekAfterATapIsTheTappedDaysWeek) {
    removeAllJournals();
    writeEntry(QStringLiteral("Harbour walk"), dayOfThisMonth(13));
    writeEntry(QStringLiteral("Lighthouse"), tapped());
    EntryV3::resetCaches();
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    runChildTest(childPhaseEnvironment(QStringLiteral("calendar-tap"), display.name()),
                 QStringLiteral("CalendarTapChildPhase.TapADayThenTheWeek"), 240000);
}

}  // namespace
