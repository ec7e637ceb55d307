// Settings written into defaults.json by hand, as the README shows, before
// Penmoor starts: a plain number turns the month calendar on, a line Penmoor
// cannot read is told at the start, and after quitting both lines are still
// in the file; a comment and a trailing comma cost no setting. On a real X display (a private Xvfb, Qt's xcb platform).

#include "AppFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "core/SettingsV3.h"
#include "timeline/ui/MyMonthCalendarView.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace appflow;

const QByteArray kHandWritten = R"({
    "defaultTimelineHeaderViewMode": 1,
    "prefersLatestFirstTimeline": "no"
}
)";

class HandWrittenSettingsChildPhase : public XChildPhase {
protected:
    // Clicks the notice's OK; the start goes on to the journal, under the
    // month calendar.
    void answerAndSeeTheMonthCalendar(AlertController* notice) {
        QPushButton* ok = nullptr;
        for (QPushButton* button : notice->buttons())
            if (button->accessibleName() == QStringLiteral("OK")) ok = button;
        ASSERT_NE(ok, nullptr);
        clickAt(ok);
        ASSERT_NE(waitForTimeline(), nullptr) << "the timeline never came after the notice";
        MyMonthCalendarView* calendar = timeline()->monthCalendarView();
        ASSERT_NE(calendar, nullptr);
        EXPECT_TRUE(waitUntil([&] { return calendar->isVisible(); })) << "no calendar over the timeline";
        EXPECT_EQ(calendar->numberOfRows(), 6) << "not the month calendar";
    }
};

TEST_F(HandWrittenSettingsChildPhase, StartWithTheCalendar) {
    start();
    activateFront();
    AlertController* notice = waitForAlert(QStringLiteral("Settings Not Read"));
    ASSERT_NE(notice, nullptr) << "the line that cannot be read was not told";
    EXPECT_TRUE(notice->message().startsWith(QStringLiteral("\"prefersLatestFirstTimeline\": \"no\" in ")))
        << notice->message().toStdString();
    EXPECT_FALSE(notice->message().contains(QStringLiteral("defaultTimelineHeaderViewMode")))
        << notice->message().toStdString();
    screenshots(QStringLiteral("settings-not-read"));
    answerAndSeeTheMonthCalendar(notice);
    if (HasFatalFailure()) return;
    screenshots(QStringLiteral("calendar-from-a-hand-written-setting"));
    quit();
}

class HandWrittenSettingsFlowTest : public AppFlow {};

TEST_F(HandWrittenSettingsFlowTest, ThePlainNumberTurnsTheCalendarOnAndBothLinesStay) {
    UserDefaults& store = UserDefaults::standard();
    ASSERT_TRUE(store.synchronize());
    const QString file = store.filePath();
    testsupport::writeFile(file, kHandWritten);

    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    runChildTest(childPhaseEnvironment(QStringLiteral("hand-written-settings"), display.name()),
                 QStringLiteral("HandWrittenSettingsChildPhase.StartWithTheCalendar"), 240000);

    // The file on disk after the quit: the number kept, the unread line as written.
    const QJsonObject written = QJsonDocument::fromJson(testsupport::readFile(file)).object();
    const QVariant mode = written.value(QStringLiteral("defaultTimelineHeaderViewMode")).toVariant();
    const QVariantMap typed{{QStringLiteral("int"), qint64(1)}};
    EXPECT_TRUE(mode == QVariant(qint64(1)) || mode == typed)
        << testsupport::readFile(file).toStdString();
    EXPECT_EQ(written.value(QStringLiteral("prefersLatestFirstTimeline")), QJsonValue(QStringLiteral("no")))
        << testsupport::readFile(file).toStdString();
    // This process's store takes the file as a start would, so it writes nothing stale.
    store.reload();
    UserDefaults::takeUnreadValueNotices();
    store.removeAll();
}

// A file edited by hand with the slips people make: a comment, and a comma
// after the last value. Every setting in it holds, and the start names the
// lines; after the run the file is plain JSON and the person's version lies
// beside it.
const QByteArray kWithSlips = R"({
    // dark, with the month calendar
    "darkMode": true,
    "defaultTimelineHeaderViewMode": 1,
    "TextSizePreview": 21,
    "hideEntryPreview": true,
}
)";

TEST_F(HandWrittenSettingsChildPhase, EverySettingOfAFileWithSlipsHolds) {
    start();
    activateFront();
    AlertController* notice = waitForAlert(QStringLiteral("Settings Not Read"));
    ASSERT_NE(notice, nullptr) << "the slips were not told";
    EXPECT_TRUE(notice->message().contains(
        QStringLiteral("line 2 holds a comment and line 6 has a comma after the last value")))
        << notice->message().toStdString();
    screenshots(QStringLiteral("settings-with-slips"));
    answerAndSeeTheMonthCalendar(notice);
    if (HasFatalFailure()) return;
    EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 128) << "not dark";
    EXPECT_EQ(SettingsV3::floatValue(SettingsV3::Key::textSizePreview), 21.0f);
    EXPECT_TRUE(SettingsV3::boolValue(SettingsV3::Key::shouldHideEntryPreview));
    screenshots(QStringLiteral("settings-with-slips-held"));
    quit();
}

TEST_F(HandWrittenSettingsFlowTest, EverySettingOfAFileWithACommentAndATrailingCommaHolds) {
    UserDefaults& store = UserDefaults::standard();
    ASSERT_TRUE(store.synchronize());
    const QString file = store.filePath();
    testsupport::writeFile(file, kWithSlips);
    QFile::remove(file + QStringLiteral(".hand-written"));

    PrivateDisplay display;
    std::string whyNot;
    ASSERT_TRUE(display.start(&whyNot)) << whyNot;
    runChildTest(childPhaseEnvironment(QStringLiteral("hand-written-slips"), display.name()),
                 QStringLiteral("HandWrittenSettingsChildPhase.EverySettingOfAFileWithSlipsHolds"), 240000);

    // Penmoor wrote the file as plain JSON, every setting in it, and kept the
    // person's version as it was.
    QJsonParseError error{};
    const QJsonObject written = QJsonDocument::fromJson(testsupport::readFile(file), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << testsupport::readFile(file).toStdString();
    for (const char* key : {"darkMode", "defaultTimelineHeaderViewMode", "TextSizePreview", "hideEntryPreview"})
        EXPECT_TRUE(written.contains(QLatin1String(key))) << key;
    EXPECT_EQ(testsupport::readFile(file + QStringLiteral(".hand-written")), kWithSlips);
    store.reload();
    UserDefaults::takeUnreadValueNotices();
    store.removeAll();
    QFile::remove(file + QStringLiteral(".hand-written"));
}

}  // namespace
