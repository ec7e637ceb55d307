// A first day with Penmoor: the first start on an empty disk, the first entry
// written and autosaved, rich text, and the next start finding it all again.

#include "AppFlowSupport.h"

#include "core/Date.h"
#include "core/SettingsV3.h"
#include "timeline/ui/MyMonthCalendarView.h"
#include "timeline/ui/TimelineCalendarDayCell.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCursor>

namespace {

using namespace appflow;

const QString kDefault = QStringLiteral("Default");
const QString kDinner = QStringLiteral("Dinner with Sam");

QString onlyEntryFolder(const QString& journal) {
    const QStringList folders = entryFolders(journal);
    return folders.size() == 1 ? folders.first() : QString();
}

QString entryFile(const QString& journal, const QString& name) {
    const QString folder = onlyEntryFolder(journal);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

double entryDate(const QString& journal) {
    const QJsonObject info =
        QJsonDocument::fromJson(testsupport::readFile(entryFile(journal, QStringLiteral("Diary_INFO.json")))).object();
    return info.value(QStringLiteral("dateSecFrom1970")).toDouble();
}

class FirstDayChildPhase : public ChildPhase {
protected:
    // From an empty disk to a new entry with its text typed in.
    void writeFirstEntry(const QString& screenshotPrefix = QString()) {
        ASSERT_FALSE(QDir(journalFolder(kDefault)).exists());
        start();
        ASSERT_NE(waitForTimeline(), nullptr) << "the timeline never became ready";
        EXPECT_TRUE(QDir(journalFolder(kDefault)).exists()) << "the launch road made no Default journal";
        EXPECT_TRUE(timelineRows().isEmpty());
        if (!screenshotPrefix.isEmpty()) screenshots(screenshotPrefix + QStringLiteral("1-empty-timeline"));

        const double before = double(QDateTime::currentSecsSinceEpoch()) - 1;
        QTextEdit* editor = startNewEntry();
        ASSERT_TRUE(editor && editor->hasFocus());
        type(kDinner);
        ASSERT_TRUE(waitUntil(
            [&] { return testsupport::readFile(entryFile(kDefault, QStringLiteral("Diary_TEXT.txt"))) == kDinner.toUtf8(); },
            10000))
            << "the autosave never wrote the text";
        const double date = entryDate(kDefault);
        EXPECT_GE(date, before);
        EXPECT_LE(date, double(QDateTime::currentSecsSinceEpoch()) + 1);
    }
};

TEST_F(FirstDayChildPhase, WriteTheFirstEntry) {
    writeFirstEntry(QStringLiteral("first-day-"));
    screenshots(QStringLiteral("first-day-2-entry-written"));
    quit();
}

// The first entry for flows that start where the first day ended.
TEST_F(FirstDayChildPhase, WriteAnEntry) {
    writeFirstEntry();
    quit();
}

TEST_F(FirstDayChildPhase, WriteABoldWord) {
    writeFirstEntry();
    // "Sam", the last word, selected from the keyboard and made bold.
    press(QKeySequence(Qt::Key_End));
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left));
    press(QKeySequence::Bold);
    // The rich text replaces the plain text file.
    EXPECT_TRUE(waitUntil(
        [] {
            return !onlyEntryFolder(kDefault).isEmpty() &&
                   QFile::exists(entryFile(kDefault, QStringLiteral("Diary_TEXT.rtf"))) &&
                   !QFile::exists(entryFile(kDefault, QStringLiteral("Diary_TEXT.txt")));
        },
        10000))
        << "the bold word was not saved as rich text in place of the plain text: "
        << QDir(onlyEntryFolder(kDefault)).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    quit();
}

class FirstDayFlowTest : public AppFlow {
protected:
    void TearDown() override {
        AppFlow::TearDown();
        SettingsV3::reset(SettingsV3::Key::defaultTimelineHeaderViewMode);
    }

    // The calendar's outlined days: the one it marks as today.
    static QList<TimelineCalendarDayCell*> outlinedDays() {
        QList<TimelineCalendarDayCell*> outlined;
        for (TimelineCalendarDayCell* cell : visibleWidgets<TimelineCalendarDayCell>())
            if (cell->_outlineColor) outlined.append(cell);
        return outlined;
    }
    void expectTodayMarkedWithOneEntry() {
        const double today = Date::now().startOfDay().timeIntervalSince1970();
        QList<TimelineCalendarDayCell*> outlined;
        EXPECT_TRUE(waitUntil([&] { return !(outlined = outlinedDays()).isEmpty(); })) << "the calendar outlines no day";
        ASSERT_EQ(outlined.size(), 1);
        TimelineCalendarDayCell* day = outlined.first();
        EXPECT_EQ(day->cellState().date, today) << accessibleName(day).toStdString();
        EXPECT_EQ(day->cellState().dateBelongsTo, CalendarDateOwner::ThisMonth);
        // Today's entry is marked under its number.
        EXPECT_EQ(day->bottomDotsLabel->text(), QStringLiteral("•"));
        EXPECT_TRUE(accessibleName(day).endsWith(QStringLiteral("; 1 entry"))) << accessibleName(day).toStdString();
    }

    // The next start: the journal opens with the one entry, which opens on a click.
    QTextEdit* restartAndOpenTheEntry(const QString& screenshotPrefix = QString(),
                                      const std::function<void()>& atNextStart = {}) {
        start();
        if (!waitForTimeline()) {
            ADD_FAILURE() << "the timeline never became ready";
            return nullptr;
        }
        EXPECT_TRUE(waitUntil([&] { return timelineStatus() == QStringLiteral("Ready"); })) << timelineStatus().toStdString();
        const QStringList rows = timelineRows();
        EXPECT_EQ(rows.size(), 1);
        EXPECT_TRUE(!rows.isEmpty() && rows.first().contains(kDinner)) << rows.join(QLatin1Char('|')).toStdString();
        if (atNextStart) atNextStart();
        if (!screenshotPrefix.isEmpty()) screenshots(screenshotPrefix + QStringLiteral("3-next-start"));
        clickRow(0);
        QTextEdit* editor = waitForVisible<QTextEdit>(QStringLiteral("Entry Text"));
        EXPECT_NE(editor, nullptr) << "the entry did not open";
        if (editor) {
            EXPECT_TRUE(waitUntil([&] { return editor->toPlainText() == kDinner; }));
        }
        if (!screenshotPrefix.isEmpty()) screenshots(screenshotPrefix + QStringLiteral("4-entry-open"));
        return editor;
    }
};

TEST_F(FirstDayFlowTest, TheFirstEntryIsThereAfterARestart) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteTheFirstEntry")));
    EXPECT_EQ(testsupport::readFile(entryFile(kDefault, QStringLiteral("Diary_TEXT.txt"))), kDinner.toUtf8());
    // The month calendar over the timeline, as a person who chose it before
    // has it in the settings file (the settings page that sets it comes later).
    SettingsV3::set(SettingsV3::Key::defaultTimelineHeaderViewMode, 1);
    restartAndOpenTheEntry(QStringLiteral("first-day-"), [this] {
        ASSERT_NE(timeline()->monthCalendarView(), nullptr);
        EXPECT_TRUE(timeline()->monthCalendarView()->isVisible()) << "no calendar over the timeline";
        expectTodayMarkedWithOneEntry();
    });

    // The search field finds the entry by a word of it, and not by a longer
    // one. The search runs a moment after the last key: a person waits until
    // it shows, the pages beside the list saying a filter is applied (the
    // one entry was listed before it ran too).
    click(QStringLiteral("Search Entries"));
    type(QStringLiteral("Sam"));
    EXPECT_TRUE(waitUntil([&] { return anyVisibleTextContains(QStringLiteral("(Entry Filter Applied)")); }))
        << "the search never ran";
    EXPECT_TRUE(waitUntil([&] {
        const QStringList rows = timelineRows();
        return rows.size() == 1 && rows.first().contains(kDinner);
    })) << timelineRows().join(QLatin1Char('|')).toStdString();
    screenshots(QStringLiteral("first-day-5-search-found"));
    click(QStringLiteral("Search Entries"));
    press(QKeySequence::SelectAll);
    type(QStringLiteral("Samuel"));
    EXPECT_TRUE(waitUntil([&] { return timelineRows().isEmpty(); }))
        << timelineRows().join(QLatin1Char('|')).toStdString();
    screenshots(QStringLiteral("first-day-6-search-nothing"));
}

TEST_F(FirstDayFlowTest, ABoldWordStaysBoldAfterARestart) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("FirstDayChildPhase.WriteABoldWord")));
    QTextEdit* editor = restartAndOpenTheEntry();
    ASSERT_NE(editor, nullptr);
    QTextCursor cursor(editor->document());
    const auto boldAt = [&](int position) {
        cursor.setPosition(position + 1);
        return cursor.charFormat().fontWeight() >= QFont::Bold;
    };
    for (int i = 0; i < int(kDinner.size()); ++i)
        EXPECT_EQ(boldAt(i), i >= int(kDinner.indexOf(QStringLiteral("Sam")))) << "character " << i;
}

}  // namespace
