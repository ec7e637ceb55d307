// The month calendar on, a day tapped with the mouse, then the calendar
// button pressed: the week strip shows the tapped day's week, with its focus
// ring on that day, wherever the tapped day's row sits in the list (at the
// top of the view of a list that goes on above it, say), and does again
// after a round of every header. The person's own scroll of the list (the
// mouse wheel) then hands the lead back to the rows. On a real X display (a private Xvfb, Qt's
// xcb platform), clicks and keys from the X server.

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "core/Date.h"
#include "core/SettingsV3.h"
#include "timeline/TimelineEntryListModel.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>

#include <iostream>

namespace {

using namespace appflow;
using Step = XTestKeyboard::Step;

const QString kDefault = QStringLiteral("Default");
const char* const kCaseVariable = "PENMOOR_CALENDAR_TAP";

Date dayAt(QDate date) { return Date(QDateTime(date, QTime(12, 0)).toSecsSinceEpoch()).startOfDay(); }

// A journal and the day a person taps in its month calendar, whatever today is.
struct TapCase {
    const char* name;
    QList<QDate> (*entryDays)();
    QDate (*tapped)();
};

void PrintTo(const TapCase& c, std::ostream* out) { *out << c.name; }

// Days of this month in its third week: the week of the 15th never holds
// the 1st, where a month page's first week lies.
QDate thisMonth(int day) {
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), day);
}
QDate lastDayOfLastYear() { return QDate(QDate::currentDate().year() - 1, 12, 31); }

const TapCase kTaps[] = {
    {"TwoEntriesOfThisMonth", [] { return QList<QDate>{thisMonth(13), thisMonth(15)}; }, [] { return thisMonth(15); }},
    // One entry a week on either side of 31 December: tapped, its row goes
    // to the top of the view, with weeks of other rows below it and a list
    // that goes on above.
    {"LastDayOfTheYearAtTheTopOfTheView",
     [] {
         QList<QDate> days;
         for (int week = -12; week <= 6; ++week) days.append(lastDayOfLastYear().addDays(7 * week));
         return days;
     },
     lastDayOfLastYear},
};

const TapCase* tapNamed(const QString& name) {
    for (const TapCase& c : kTaps)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

QString dayText(double seconds) {
    return QDateTime::fromSecsSinceEpoch(qint64(seconds)).date().toString(Qt::ISODate);
}

class CalendarTapChildPhase : public XChildPhase {
protected:
    void SetUp() override {
        XChildPhase::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        tap = tapNamed(qEnvironmentVariable(kCaseVariable));
        ASSERT_NE(tap, nullptr) << "no case named " << qPrintable(qEnvironmentVariable(kCaseVariable));
    }

    MyMonthCalendarView* calendar() const { return timeline() ? timeline()->monthCalendarView() : nullptr; }
    double tapped() const { return dayAt(tap->tapped()).timeIntervalSince1970(); }

    // The days of the page in view, as "first … last".
    QString pageShown() const {
        const QList<CalendarDateAndIndex> days = calendar()->visibleDates().inMonthDates;
        if (days.isEmpty()) return QStringLiteral("nothing");
        return dayText(days.first().date) + QStringLiteral(" to ") + dayText(days.last().date);
    }
    // The first day of the month of the page in view.
    QDate pageMonth() const {
        const QList<CalendarDateAndIndex> days = calendar()->visibleDates().inMonthDates;
        if (days.isEmpty()) return QDate();
        const QDate middle = QDateTime::fromSecsSinceEpoch(qint64(days[days.size() / 2].date)).date();
        return QDate(middle.year(), middle.month(), 1);
    }
    // The week strip holds still on a week that holds one of the days.
    bool weekShowsOneOf(const QList<double>& wanted) const {
        MyMonthCalendarView* shown = calendar();
        if (!shown || shown->numberOfRows() != 1 || shown->isSliding()) return false;
        for (const CalendarDateAndIndex& day : shown->visibleDates().inMonthDates)
            if (wanted.contains(day.date)) return true;
        return false;
    }
    bool weekShowsTheTappedDay() const { return weekShowsOneOf({tapped()}); }
    // The days of the rows the list shows now, top to bottom.
    QList<double> daysOfRowsInView() const {
        QList<double> days;
        TimelineListView* list = timeline() ? timeline()->tableView() : nullptr;
        if (!list) return days;
        auto* model = qobject_cast<TimelineEntryListModel*>(list->model());
        for (int row = 0; model && row < model->rowCount(); ++row) {
            if (!list->visualRect(model->index(row)).intersects(list->viewport()->rect())) continue;
            if (const EntryV3::Ptr entry = model->entryAt(row); entry && entry->_date())
                days.append(entry->_date()->startOfDay().timeIntervalSince1970());
        }
        return days;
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
    // The header's page buttons pressed until the tapped day's month shows.
    void turnToTheTappedMonth() {
        const QDate wanted(tap->tapped().year(), tap->tapped().month(), 1);
        for (int press = 0; press < 40; ++press) {
            ASSERT_TRUE(waitUntil([&] { return !calendar()->isSliding() && pageMonth().isValid(); }));
            const QDate shown = pageMonth();
            if (shown == wanted) return;
            clickAt(shown > wanted ? timeline()->calendarHeaderPreviousButton() : timeline()->calendarHeaderNextButton());
            ASSERT_TRUE(waitUntil([&] { return pageMonth() != shown; })) << "the page button did not turn the page";
        }
        FAIL() << "the calendar never showed " << wanted.toString(Qt::ISODate).toStdString();
    }
    void expectTheTappedWeek(const char* when) {
        EXPECT_TRUE(waitUntil([&] { return weekShowsTheTappedDay(); }, 10000))
            << when << ": the week strip shows " << pageShown().toStdString() << ", the tapped day is "
            << dayText(tapped()).toStdString();
    }

    const TapCase* tap = nullptr;
};

TEST_F(CalendarTapChildPhase, TapADayThenTheWeek) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr) << "the timeline never became ready";
    activateFront();
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
    ASSERT_EQ(timelineRows().size(), tap->entryDays().size());
    ASSERT_TRUE(calendar() && calendar()->isVisible() && calendar()->numberOfRows() == 6) << "no month calendar";

    // Cells are used again for other days as the calendar moves: the day is
    // looked for once the window holds still.
    waitForStillPicture();
    ASSERT_NO_FATAL_FAILURE(turnToTheTappedMonth());
    waitForStillPicture();
    TimelineCalendarDayCell* day = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        day = nullptr;
        for (TimelineCalendarDayCell* cell : visibleWidgets<TimelineCalendarDayCell>())
            if (cell->cellState().date == tapped() && cell->cellState().dateBelongsTo == CalendarDateOwner::ThisMonth)
                day = cell;
        return day != nullptr && !calendar()->isSliding();
    })) << "the month shows no " << dayText(tapped()).toStdString() << ": " << pageShown().toStdString();
    clickAt(day);
    waitForStillPicture();
    ASSERT_EQ(dayText(calendar()->focusedDate()), dayText(tapped())) << "the click did not reach the day";
    ASSERT_TRUE(calendar()->hasFocus()) << "the click did not reach the calendar";
    const QList<double> inView = daysOfRowsInView();
    ASSERT_FALSE(inView.isEmpty());
    EXPECT_EQ(dayText(inView.first()), dayText(tapped())) << "the list did not jump to the tapped day";
    const QList<double> allDays = [&] {
        QList<double> days;
        for (const QDate& d : tap->entryDays()) days.prepend(dayAt(d).timeIntervalSince1970());
        return days;
    }();
    std::cout << "[calendar tap] " << tap->name << ": tapped " << dayText(tapped()).toStdString() << ", its row "
              << allDays.indexOf(tapped()) + 1 << " of " << allDays.size() << ", at the top of the view" << std::endl;

    pressCalendarButton();
    expectTheTappedWeek("month to week");
    std::cout << "[calendar tap] " << tap->name << ": the week shown after the tap: " << pageShown().toStdString()
              << std::endl;
    // The calendar kept the keyboard: its ring stays on the tapped day.
    waitForStillPicture();
    EXPECT_EQ(ringedDay(), dayText(tapped()));
    screenshots(QStringLiteral("calendar-week-after-tap-") + QLatin1String(tap->name));

    // Week, title only, none, month, week again.
    for (int press = 0; press < 4; ++press) {
        pressCalendarButton();
        waitForStillPicture();
    }
    expectTheTappedWeek("round the headers");

    // The person's own scroll: the wheel turned over the list, three notches.
    TimelineListView* list = timeline()->tableView();
    const QPoint over = list->viewport()->mapToGlobal(list->viewport()->rect().center());
    play({Step{Step::Kind::wheelDown, 0, over.x(), over.y(), 0}, Step{Step::Kind::wheelDown, 0, over.x(), over.y(), 100},
          Step{Step::Kind::wheelDown, 0, over.x(), over.y(), 200}});
    waitForStillPicture();
    EXPECT_TRUE(waitUntil([&] { return weekShowsOneOf(daysOfRowsInView()); }, 10000))
        << "after the scroll the week strip shows " << pageShown().toStdString() << ", no day of the rows in view";
    quit();
}

class CalendarTapFlowTest : public AppFlow, public ::testing::WithParamInterface<TapCase> {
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

TEST_P(CalendarTapFlowTest, TheWeekAfterATapIsTheTappedDaysWeek) {
    const TapCase& c = GetParam();
    removeAllJournals();
    for (const QDate& day : c.entryDays())
        writeEntry(QStringLiteral("Written on ") + day.toString(Qt::ISODate), dayAt(day));
    EntryV3::resetCaches();
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    runCaseOnPrivateDisplay(QStringLiteral("calendar-tap"), kCaseVariable, c.name,
                            QStringLiteral("CalendarTapChildPhase.TapADayThenTheWeek"), "[calendar tap]");
}

INSTANTIATE_TEST_SUITE_P(Taps, CalendarTapFlowTest, ::testing::ValuesIn(kTaps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
