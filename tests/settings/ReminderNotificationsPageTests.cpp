// The daily reminder page against a notification server of the test's own,
// with the reminder schedule read from its file.

#include "settings/SettingsTestSupport.h"
#include "shell/ReminderTestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/Switch.h"
#include "settings/ui/ReminderNotificationsPage.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <limits>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimeEdit>

namespace {

using Key = SettingsV3::Key;

// Gives each test a private bus and a schedule file of its own, so no desktop service takes part.
// The notification server is left out at first: a test calls startServer() when it wants one, and
// its absence is itself a case.
class ReminderPageTest : public SettingsSheetTest {
protected:
    void SetUp() override {
        SettingsSheetTest::SetUp();
        ASSERT_TRUE(bus.start());
        // The connection and the file are set before start(), so the center starts on the private
        // bus and with the test's schedule, not with whatever it used before.
        scheduleFile = testsupport::makeTempDir(QStringLiteral("reminders")) + QStringLiteral("/notifications.json");
        center().setConnection(bus.connect(QStringLiteral("app")));
        center().setScheduleFile(scheduleFile);
        center().start();
        // Reminders at the exact time, so the first one can be compared.
        SettingsV3::set(Key::shouldRandomizeNotifications, false);
    }
    // Clears the plan and waits for the writes to end, since the center is shared and a late write
    // would otherwise fall into the next test.
    void TearDown() override {
        center().removeAllPendingNotificationRequests();
        center().waitForScheduleWrites();
        SettingsSheetTest::TearDown();
    }
    static NotificationCenter& center() { return NotificationCenter::current(); }

    // Registers the server on a second connection, apart from the one the app uses, so calls
    // between the two cross the bus as they would on a desktop.
    void startServer() {
        server = std::make_unique<FakeNotificationServer>(QStringList{QStringLiteral("actions"), QStringLiteral("body")});
        ASSERT_TRUE(server->registerOn(bus.connect(QStringLiteral("server"))));
    }

    // Opens the page and waits for the server's answer to reach its rows.
    SettingsSubmenuTemplateTableViewControllerV3* openPage() {
        openSettings();
        auto* page = pushPage(QStringLiteral("Settings_SubmenuCell_ReminderNotifications"),
                              QStringLiteral("Reminder Notifications"));
        // The switch is disabled until the answer is in, so its becoming enabled marks the moment
        // when the rows can be checked. Without a server it must become enabled as well.
        EXPECT_TRUE(waitUntil([&] { return reminderSwitch() && reminderSwitch()->isEnabled(); }, 15000))
            << "the server's answer never came";
        return page;
    }
    SettingTableViewCellV3* row(int index) const {
        return shownPage() ? qobject_cast<SettingTableViewCellV3*>(shownPage()->tableView()->cellForRow({0, index}))
                           : nullptr;
    }
    Switch* reminderSwitch() const { return row(0) ? row(0)->mainSwitch() : nullptr; }
    QTimeEdit* picker() const { return row(1) ? row(1)->mainDatePicker() : nullptr; }
    Switch* fluctuation() const { return row(2) ? row(2)->mainSwitch() : nullptr; }

    // Reads the plan back from the file, after waiting for writes under way, so the tests see what
    // was stored and not the center's memory. A missing or unreadable file gives an empty array,
    // the same as no plan.
    QJsonArray pendingOnDisk() {
        center().waitForScheduleWrites();
        return QJsonDocument::fromJson(testsupport::readFile(scheduleFile)).object().value(QStringLiteral("pending")).toArray();
    }
    // Counts scheduling runs by their log line. The log may hold earlier runs, so callers take the
    // count before an action and compare the difference.
    static int scheduleRuns() {
        return int(testsupport::logMessages().count(QStringLiteral("Attempting to schedule notifications...")));
    }
    // Checks the three rows together, because they depend on one another: in these tests the time
    // and fluctuation rows are enabled exactly when the reminder is on.
    void expectRows(bool on, QTime time, bool timeEnabled, bool fluctuationEnabled) {
        ASSERT_TRUE(reminderSwitch() && picker() && fluctuation());
        EXPECT_EQ(reminderSwitch()->isChecked(), on);
        EXPECT_EQ(picker()->time(), time);
        EXPECT_EQ(picker()->isEnabled(), timeEnabled);
        EXPECT_EQ(fluctuation()->isEnabled(), fluctuationEnabled);
    }

    PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    QString scheduleFile;
};

TEST_F(ReminderPageTest, WithNothingStoredTheReminderIsOffAndNothingIsPlanned) {
    startServer();
    openPage();
    expectRows(false, QTime(21, 0), false, false);
    EXPECT_EQ(picker()->accessibleName(), QStringLiteral("Reminder Time"));
    // The 21:00 in the picker is a mere proposal. Showing it must not store it, or opening the
    // page would turn the reminder on.
    EXPECT_FALSE(SettingsV3::getRaw(Key::notificationTime).isValid());
    EXPECT_TRUE(pendingOnDisk().isEmpty());
}

TEST_F(ReminderPageTest, SwitchingOnPlansAt2100AndSwitchingOffClearsThePlan) {
    startServer();
    openPage();
    QTest::mouseClick(reminderSwitch(), Qt::LeftButton);
    // Scheduling finishes some time after the click, so the file is polled until all 14 requests
    // are there.
    ASSERT_TRUE(waitUntil([&] { return pendingOnDisk().size() == 14; }, 15000));
    pumpEvents(4);
    expectRows(true, QTime(21, 0), true, true);
    EXPECT_EQ(SettingsV3::getRaw(Key::notificationTime), QVariant(QStringLiteral("21:00")));
    // Finds the earliest fire date without relying on the order in the file. Starting from the
    // largest double, the first date read replaces it. With the random shift turned off in SetUp,
    // the time must be 21:00 exactly.
    double first = std::numeric_limits<double>::max();
    for (const QJsonValue& request : pendingOnDisk()) first = std::min(first, request[QStringLiteral("fireDate")].toDouble());
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(first)).time(), QTime(21, 0));

    QTest::mouseClick(reminderSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pendingOnDisk().isEmpty(); }, 15000));
    pumpEvents(4);
    expectRows(false, QTime(21, 0), false, false);
    // Off is stored as no value at all, not as a time with a separate flag.
    EXPECT_FALSE(SettingsV3::getRaw(Key::notificationTime).isValid());
}

TEST_F(ReminderPageTest, ATimeChosenAndConfirmedWithReturnIsStoredAndPlannedOnce) {
    startServer();
    SettingsV3::set(Key::notificationTime, QStringLiteral("21:00"));
    openPage();
    expectRows(true, QTime(21, 0), true, true);
    // Opening the page with a stored time may itself schedule, so the count is taken after that
    // and just the runs caused by the edit are compared.
    const int runsBefore = scheduleRuns();

    picker()->setFocus();
    picker()->setTime(QTime(7, 5));
    QTest::keyClick(picker(), Qt::Key_Return);
    // Return stores the time at once, without the settling delay; the check follows the key
    // directly, with no wait between.
    EXPECT_EQ(SettingsV3::getRaw(Key::notificationTime), QVariant(QStringLiteral("07:05")));
    // Past the settling time, focus loss and leaving the page: still once.
    QTest::qWait(ReminderNotificationsPage::kTimeSettleMs + 300);
    stack()->popViewController(false);
    pumpEvents(4);
    ASSERT_TRUE(waitUntil([&] { return !pendingOnDisk().isEmpty(); }, 15000));
    // Return, the settling timer, the lost focus and leaving the page could each store the time
    // again. One run shows that the later ones found nothing new to do.
    EXPECT_EQ(scheduleRuns() - runsBefore, 1);
    EXPECT_EQ(SettingsV3::getRaw(Key::notificationTime), QVariant(QStringLiteral("07:05")));
}

TEST_F(ReminderPageTest, ATimeLeftAloneIsStoredHalfASecondAfterTheLastChange) {
    startServer();
    SettingsV3::set(Key::notificationTime, QStringLiteral("21:00"));
    openPage();
    const int runsBefore = scheduleRuns();
    // Two quick changes: the second restarts the delay, so 06:30 is skipped, 21:00 is still stored
    // right afterwards, and 06:45 is what arrives in the end.
    picker()->setTime(QTime(6, 30));
    picker()->setTime(QTime(6, 45));
    EXPECT_EQ(SettingsV3::getRaw(Key::notificationTime), QVariant(QStringLiteral("21:00"))) << "stored too early";
    ASSERT_TRUE(waitUntil([] { return SettingsV3::getRaw(Key::notificationTime) == QVariant(QStringLiteral("06:45")); },
                          5000));
    // Leaves time for a second run to show itself before the count is compared.
    QTest::qWait(200);
    EXPECT_EQ(scheduleRuns() - runsBefore, 1);
}

TEST_F(ReminderPageTest, WithoutAServerTheSwitchFallsBackAndTheAlertAsksAgain) {
    // Kept to show at the end of the refusal that neither the failed click nor the second question
    // touched the schedule file.
    const QByteArray before = testsupport::readFile(scheduleFile);
    openPage();
    expectRows(false, QTime(21, 0), false, false);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(reminderSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }, 5000));
    // The switch falls back after a set delay and not at once. The 20 ms of slack allow for a
    // timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), ReminderNotificationsPage::kRefusalDelayMs - 20);
    EXPECT_FALSE(reminderSwitch()->isChecked());
    AlertController* alert = alerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("Notifications Unavailable"));
    EXPECT_EQ(alert->message(),
              QStringLiteral("Penmoor cannot reach the desktop's notification service, so it cannot show reminders."));
    saveScreenshots(QStringLiteral("reminders-refused"), sheet(), alert->window());

    // OK asks again: a server started meanwhile answers, and nothing was stored.
    startServer();
    alert->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return alerts().isEmpty(); }, 5000));
    // Polls the page's own state, because the switch looks the same, off and enabled, before and
    // after permission arrives.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* state = shownPage()->findChild<ReminderNotificationsPage*>();
            return state && state->permitted() == true;
        },
        10000))
        << "OK did not ask again";
    pumpEvents(6);
    EXPECT_FALSE(SettingsV3::getRaw(Key::notificationTime).isValid());
    EXPECT_EQ(testsupport::readFile(scheduleFile), before);
    // The earlier click was refused and is not made up for once permission comes; the reminder
    // needs a new click, which now stores a time.
    QTest::mouseClick(reminderSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return SettingsV3::getRaw(Key::notificationTime).isValid(); }, 5000));
    pumpEvents(4);
    expectRows(true, QTime(21, 0), true, true);
    saveScreenshots(QStringLiteral("reminders-on"), sheet());
}

TEST_F(ReminderPageTest, AStoredTimeThatIsNoTimeReadsOffAndStays) {
    startServer();
    // A well-formed text but no valid time: hour 25 and minute 99 are both out of range. The page
    // shows the reminder as off with the proposed 21:00.
    SettingsV3::set(Key::notificationTime, QStringLiteral("25:99"));
    const QByteArray before = testsupport::readFile(scheduleFile);
    openPage();
    expectRows(false, QTime(21, 0), false, false);
    // Outlasts the settling delay, so a store set off by filling the picker would have happened by
    // now and replaced the odd value.
    QTest::qWait(ReminderNotificationsPage::kTimeSettleMs + 100);
    EXPECT_EQ(SettingsV3::getRaw(Key::notificationTime), QVariant(QStringLiteral("25:99")));
    EXPECT_EQ(testsupport::readFile(scheduleFile), before);
}

}  // namespace
