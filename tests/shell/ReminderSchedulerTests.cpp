/*
 * Plans daily reminders and delivers them over a private D-Bus bus, checking both against a fake
 * notification server. The fixture points the notification centre at that bus, at a schedule file
 * in a temporary folder and at a clock the tests can shift; the scheduler reads the same clock.
 * Planning tests call run() and then read the pending requests, the file, the log and the
 * analytics property. Delivery tests add a request, wait until the fake server has recorded it and
 * send a click or a closing back. A server has to be registered before a series is planned, as
 * planning without one schedules nothing.
 */
#include "ReminderTestSupport.h"

#include "core/SettingsV3.h"
#include "platform/Analytics.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformLog.h"
#include "shell/OpenJournalModel.h"
#include "shell/ReminderScheduler.h"
#include "shell/ui/AppDelegate.h"
#include "support/LogMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using Key = SettingsV3::Key;

// The reminder time "20:00" is a local time, so the expected dates are built in local time as
// well. The tests step from day to day by adding 86400 seconds, which is right only while the UTC
// offset stays the same.
Date localDate(int day, int hour, int minute = 0) {
    // Early December: no daylight-saving change within the fourteen days.
    return Date(double(QDateTime(QDate(2026, 12, day), QTime(hour, minute)).toSecsSinceEpoch()));
}

QDateTime toDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(date.timeIntervalSince1970() * 1000.0), Qt::UTC);
}

class Reminders : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus comes first, because the notification centre is connected to it below.
        ASSERT_TRUE(bus.start());
        PlatformLog::setSink([](const QString& message) { writeLog(message); });
        scheduleFile = testsupport::makeTempDir(QStringLiteral("reminders")) + QStringLiteral("/notifications.json");
        center().setConnection(bus.connect(QStringLiteral("app")));
        center().setScheduleFile(scheduleFile);
        // The shift is read at each call, so a test can move the time at any point, even with
        // reminders already pending.
        center().setClock([this] { return QDateTime::currentDateTimeUtc().addMSecs(shiftMs); });
        // The scheduler takes its time from the centre's clock. With two separate clocks a
        // reminder could be planned for the future and already be overdue for the centre.
        ReminderScheduler::setClock([this] { return Date(double(center().now().toMSecsSinceEpoch()) / 1000.0); });
        ReminderScheduler::setRandomSource({});
        // The expected times in the tests below rest on this 20:00 and on the randomising being
        // off.
        SettingsV3::set(Key::notificationTime, QStringLiteral("20:00"));
        SettingsV3::set(Key::shouldRandomizeNotifications, false);
        // Starting reads the schedule file, so the connection, the path and the clock have to be
        // set by now.
        center().start();
    }

    void TearDown() override {
        ReminderScheduler::setClock({});
        ReminderScheduler::setRandomSource({});
        OpenJournalModel::uninstall();
        PlatformLog::setSink({});
        center().removeAllPendingNotificationRequests();
        // Removing the requests changes the file too; waiting here keeps that write from running
        // on after the test.
        center().waitForScheduleWrites();
    }

    static NotificationCenter& center() { return NotificationCenter::current(); }

    // The returned reference is good until the next call or until server is reset, as either
    // destroys the object.
    FakeNotificationServer& startServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")}) {
        server = std::make_unique<FakeNotificationServer>(std::move(capabilities));
        EXPECT_TRUE(server->registerOn(bus.connect(QStringLiteral("server"))));
        return *server;
    }

    // Sets the fake clock to the date, so the reminder plan starts from it.
    void setNow(Date date) {
        // Only the distance to the real time is kept, so the fake clock goes on running from the
        // given date. Checks against now() therefore need some tolerance.
        shiftMs = qint64(date.timeIntervalSince1970() * 1000.0) - QDateTime::currentMSecsSinceEpoch();
    }

    // Plans a series and waits for its outcome. An empty result means the callback never came,
    // which differs from a reported false, so comparing with true or false fails in that case too.
    std::optional<bool> run() {
        std::optional<bool> result;
        ReminderScheduler::run([&](bool ok) { result = ok; });
        EXPECT_TRUE(waitForCondition([&] { return result.has_value(); }));
        // The adds complete on later turns.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return result;
    }

    QJsonObject scheduleOnDisk() {
        // The file is written apart from the call that changes the schedule, so reading it without
        // waiting could give the state before.
        center().waitForScheduleWrites();
        return QJsonDocument::fromJson(testsupport::readFile(scheduleFile)).object();
    }

    PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    QString scheduleFile;
    // Milliseconds from the real time to the fake one; 0 means the real time.
    qint64 shiftMs = 0;
};

// ---- The plan

struct PlanCase {
    const char* name;
    Date now;
    // Empty stands for a journal without entries.
    std::optional<Date> earliestEntry;
    bool randomize;
    Date expectedStart;  // the first day's reminder time
};

TEST_F(Reminders, PlanTable) {
    // At 21:00 the 20:00 of the 1st has passed, so the series begins on the 2nd. At 09:00 the
    // earliest entry decides: one dated 10:00 on the 1st moves the start to the 2nd, while one
    // from 07:00 the day before leaves it on the 1st.
    const PlanCase cases[] = {
        {"at 21:00 the series starts tomorrow", localDate(1, 21), localDate(1, 9) .addingTimeInterval(-400 * 86400.0),
         false, localDate(2, 20)},
        {"at 09:00 with a journal begun at 10:00 today it starts tomorrow", localDate(1, 9), localDate(1, 10), false,
         localDate(2, 20)},
        {"at 09:00 with an old journal it starts today", localDate(1, 9), localDate(1, 7).addingTimeInterval(-86400),
         false, localDate(1, 20)},
        {"randomised stays within half an hour", localDate(1, 9), std::nullopt, true, localDate(1, 20)},
    };
    startServer();
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(c.now);
        SettingsV3::set(Key::shouldRandomizeNotifications, c.randomize);
        QList<EntryV3::Ptr> entries;
        if (c.earliestEntry) {
            const EntryV3::Ptr entry = EntryV3::newEntry(QStringLiteral("Reminders"));
            entry->setDate(*c.earliestEntry);
            ASSERT_EQ(entry->date(), c.earliestEntry);
            entries << std::make_shared<EntryV3>() << entry;  // an undated one never counts
        }
        OpenJournalModel::Hooks model;  // a model that lists entries and does nothing else
        model.entries = [entries] { return entries; };
        OpenJournalModel::install(model);
        ASSERT_EQ(run(), true);

        QList<NotificationRequest> pending = center().pendingNotificationRequests();
        ASSERT_EQ(pending.size(), 14);
        // The order of the pending list is not relied on; after sorting, the index is the day of
        // the series.
        std::sort(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.fireDate < b.fireDate; });
        QSet<QString> ids;
        for (int day = 0; day < 14; ++day) {
            const QDateTime dayTime = toDateTime(c.expectedStart.addingTimeInterval(day * 86400.0));
            // Positive when the reminder comes after the day's nominal time. secsTo() drops
            // fractions of a second; the next test checks the milliseconds.
            const qint64 offset = dayTime.secsTo(pending[day].fireDate);
            if (c.randomize) {
                // The spread is 3600 whole seconds, from 19:30:01 (-1799) to 20:30:00 (+1800). It
                // is measured from each day's own 20:00, so the shifts must not add up over the
                // series.
                EXPECT_GE(offset, -1799) << day;
                EXPECT_LE(offset, 1800) << day;
            } else {
                EXPECT_EQ(offset, 0) << day;
            }
            EXPECT_EQ(pending[day].categoryIdentifier, QStringLiteral("ADD_ENTRY"));
            ids.insert(pending[day].identifier);
            // Days 0 to 12 carry one of the ordinary titles; day 13 is the farewell checked after
            // the loop.
            if (day < 13) {
                EXPECT_TRUE(ReminderScheduler::titles().contains(pending[day].title)) << day;
                EXPECT_EQ(pending[day].body, QStringLiteral("Let's write in your diary :)"));
            }
        }
        EXPECT_EQ(ids.size(), 14);
        EXPECT_EQ(pending.last().title, QStringLiteral("Hello!"));
        EXPECT_EQ(pending.last().body,
                  QStringLiteral("To avoid spamming you with reminders to write in your diary, we'll temporarily stop "
                                 "delivering them until the next time you open the app. Hope to see you back some time!"));
        EXPECT_EQ(Analytics::userProperty(QStringLiteral("notifications_enabled")), QStringLiteral("true"));
        // The series is on disk, owner-only.
        EXPECT_EQ(scheduleOnDisk().value(QStringLiteral("pending")).toArray().size(), 14);
        // Qt keeps the group's permission bits in 0x0070 and those of others in 0x0007, so the
        // mask catches any access beyond the owner's.
        EXPECT_EQ(QFile::permissions(scheduleFile) & 0x0077, 0);
    }
}

// On a busy machine the clock moves on between two readings: each reminder is
// still planned at its time to the millisecond.
TEST_F(Reminders, AClockMovingOnWhilePlanningLeavesEachTimeExact) {
    startServer();
    setNow(localDate(1, 9));
    // Shared, because the scheduler keeps the clock function until TearDown, after this local
    // variable is gone.
    auto reads = std::make_shared<qint64>(0);
    ReminderScheduler::setClock([this, reads] {
        *reads += 1;
        // Every reading is 7 ms further ahead than the one before, the third being 21 ms ahead. A
        // plan that mixed two readings would be off by a multiple of 7 ms.
        return Date(double(center().now().toMSecsSinceEpoch() + 7 * *reads) / 1000.0);
    });
    OpenJournalModel::Hooks model;
    model.entries = [] { return QList<EntryV3::Ptr>(); };
    OpenJournalModel::install(model);
    ASSERT_EQ(run(), true);
    QList<NotificationRequest> pending = center().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 14);
    std::sort(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.fireDate < b.fireDate; });
    // Compared in milliseconds, since secsTo() would round a slip of 7 ms away.
    for (int day = 0; day < 14; ++day)
        EXPECT_EQ(toDateTime(localDate(1, 20).addingTimeInterval(day * 86400.0)).msecsTo(pending[day].fireDate), 0)
            << "day " << day;
}

TEST_F(Reminders, RepeatingRandomNumbersStillGiveUniqueIdentifiers) {
    startServer();
    setNow(localDate(1, 9));
    // Every number comes twice in a row.
    auto counter = std::make_shared<quint32>(0);
    // The counts 0, 1, 2, 3 give 0, 0, 1, 1, so a plan that used each number as drawn would name
    // two reminders alike.
    ReminderScheduler::setRandomSource([counter](quint32 bound) { return ((*counter)++ / 2) % bound; });
    ASSERT_EQ(run(), true);
    QSet<QString> ids;
    for (const NotificationRequest& r : center().pendingNotificationRequests()) ids.insert(r.identifier);
    EXPECT_EQ(ids.size(), 14);
}

TEST_F(Reminders, FirstDateInThePastMovesOneSecondAhead) {
    startServer();
    // 19:50 is within the window: a draw of 0 puts the first reminder at 19:30:01.
    setNow(localDate(1, 19, 50));
    SettingsV3::set(Key::shouldRandomizeNotifications, true);
    auto counter = std::make_shared<quint32>(0);
    // The bound 3600 marks the draw for the spread, and 0 is its earliest end. Other draws get
    // running numbers, so that the search for unused identifiers can come to an end.
    ReminderScheduler::setRandomSource([counter](quint32 bound) { return bound == 3600 ? 0u : (*counter)++ % bound; });
    ASSERT_EQ(run(), true);
    QList<NotificationRequest> pending = center().pendingNotificationRequests();
    std::sort(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.fireDate < b.fireDate; });
    ASSERT_EQ(pending.size(), 14);
    // 19:30:01 has passed at 19:50, so the reminder is moved to one second from now. The tolerance
    // covers the time that runs on between planning and this check.
    EXPECT_NEAR(double(center().now().msecsTo(pending.first().fireDate)), 1000.0, 250.0);
    const QStringList log = testsupport::logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("NSLog: Warning: Attempted to schedule a notification into the past. The "
                                            "time has been modified to the present.")));
    // The log names the time first asked for, 20:00 less 1799 seconds, and not the one it was
    // moved to.
    const Date requested = localDate(1, 20).addingTimeInterval(-1799);
    EXPECT_TRUE(log.contains(QStringLiteral("Scheduled a notification at ") + requested.stringValue()));
}

TEST_F(Reminders, UnreadableTimeReportsFalseAndLeavesTheProperty) {
    startServer();
    // The first text has no minutes, the second has numbers out of range.
    for (const char* text : {"7", "25:99"}) {
        SCOPED_TRACE(text);
        // The value comes first and the name second. A marker that the scheduler would not write
        // itself shows whether the property was touched at all.
        Analytics::setUserProperty(QStringLiteral("untouched"), QStringLiteral("notifications_enabled"));
        SettingsV3::set(Key::notificationTime, QString::fromLatin1(text));
        EXPECT_EQ(run(), false);
        EXPECT_TRUE(center().pendingNotificationRequests().isEmpty());
        EXPECT_EQ(Analytics::userProperty(QStringLiteral("notifications_enabled")), QStringLiteral("untouched"));
    }
}

TEST_F(Reminders, NoServerIsTheDisallowedBranch) {
    // No server was started, so nobody owns the notification service on the bus. That counts as
    // reminders being disallowed, not as a failure, hence true.
    EXPECT_EQ(run(), true);
    EXPECT_TRUE(center().pendingNotificationRequests().isEmpty());
    EXPECT_EQ(Analytics::userProperty(QStringLiteral("notifications_enabled")), QStringLiteral("false"));
    EXPECT_TRUE(testsupport::logMessages().contains(
        QStringLiteral("Scheduling notifications is disallowed through system settings.")));
}

// ---- Delivery over the bus

TEST_F(Reminders, DueReminderArrivesWithItsButtonOnlyWhenTheServerHasActions) {
    // The button comes from the category: a request names only "ADD_ENTRY", and the centre looks
    // up the actions registered for it.
    center().setNotificationCategories({NotificationCategory{
        QStringLiteral("ADD_ENTRY"),
        {NotificationAction{QStringLiteral("ADD_ENTRY_ACTION"), QStringLiteral("Create New Entry"),
                            NotificationAction::Option::foreground}},
        {},
        {}}});
    for (const bool actions : {true, false}) {
        SCOPED_TRACE(actions);
        FakeNotificationServer& fake =
            startServer(actions ? QStringList{QStringLiteral("actions")} : QStringList{QStringLiteral("body")});
        // Due in 300 ms, so the request is first pending and then goes out when its time comes.
        center().add({QStringLiteral("Notification1"), center().now().addMSecs(300), QStringLiteral("Hey there! What's new?"),
                      QStringLiteral("Let's write in your diary :)"), QStringLiteral("ADD_ENTRY")});
        ASSERT_TRUE(waitForCondition([&] { return !fake.shown.isEmpty(); }));
        const FakeNotificationServer::Shown shown = fake.shown.first();
        EXPECT_EQ(shown.appName, QStringLiteral("Penmoor"));
        EXPECT_EQ(shown.icon, QStringLiteral("penmoor"));
        EXPECT_EQ(shown.summary, QStringLiteral("Hey there! What's new?"));
        EXPECT_EQ(shown.body, QStringLiteral("Let's write in your diary :)"));
        EXPECT_TRUE(shown.hints.contains(QStringLiteral("desktop-entry")));
        // The bus carries actions as a flat list in which each key is followed by its label.
        const QStringList expected =
            actions ? QStringList{QStringLiteral("ADD_ENTRY_ACTION"), QStringLiteral("Create New Entry")} : QStringList();
        EXPECT_EQ(shown.actions, expected);
        EXPECT_TRUE(center().pendingNotificationRequests().isEmpty());
        // The fake server numbers from 101, its list size plus 100. The centre learns the number
        // only from the reply, which may come after the server has recorded the reminder.
        ASSERT_TRUE(waitForCondition([&] { return center().deliveredNotificationIds() == QList<quint32>{101}; }));
        center().removeAllDeliveredNotifications();
        ASSERT_TRUE(waitForCondition([&] { return fake.closed == QList<uint>{101}; }));
        // The server object holds a copy of the connection, so the link closes and the service
        // name is free only when both are gone. The second round needs that name for a server with
        // other capabilities.
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        server.reset();
    }
}

TEST_F(Reminders, CreateNewEntryParksARequestAndTheDefaultClickDoesNot) {
    FakeNotificationServer& fake = startServer();
    AppDelegate delegate;
    delegate.didFinishLaunching();
    // Launching plans a series of its own. It has to be complete before it is cleared, or late
    // additions would mix with the test's reminders.
    ASSERT_TRUE(waitForCondition([&] { return center().pendingNotificationRequests().size() == 14; }));
    center().removeAllPendingNotificationRequests();

    struct Case {
        const char* action;
        bool parks;
    };
    for (const Case c : {Case{"default", false}, Case{"ADD_ENTRY_ACTION", true}}) {
        SCOPED_TRACE(c.action);
        // Emptied each round, so that whatever is parked afterwards comes from this round's click.
        delegate.setPendingNewEntryMetadata(std::nullopt);
        const qsizetype before = fake.shown.size();
        center().add({QStringLiteral("Notification7"), center().now(), QStringLiteral("t"), QStringLiteral("b"),
                      QStringLiteral("ADD_ENTRY")});
        // Both are needed: the server records the reminder before its number has travelled back,
        // and the click has to use that number.
        ASSERT_TRUE(waitForCondition([&] { return fake.shown.size() == before + 1 && !center().deliveredNotificationIds().isEmpty(); }));
        const uint id = center().deliveredNotificationIds().last();
        fake.invoke(id, QString::fromLatin1(c.action));
        if (c.parks) {
            ASSERT_TRUE(waitForCondition([&] { return delegate.pendingNewEntryMetadata().has_value(); }));
            EXPECT_NEAR(delegate.pendingNewEntryMetadata()->value(QStringLiteral("dateSecFrom1970")).toDouble(),
                        double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, 10.0);
        } else {
            // The condition is never met, so this just handles events for 300 ms, time enough for
            // a wrongly parked request to appear.
            waitForCondition([] { return false; }, 300);
            EXPECT_FALSE(delegate.pendingNewEntryMetadata().has_value());
        }
        fake.dismiss(id);
        // The next round waits for a non-empty list and takes its last number, so the old one has
        // to be gone first.
        ASSERT_TRUE(waitForCondition([&] { return !center().deliveredNotificationIds().contains(id); }));
    }
}

TEST_F(Reminders, RemovingTheTimeEmptiesTheScheduleAndClosesDelivered) {
    FakeNotificationServer& fake = startServer();
    setNow(localDate(1, 9));
    ASSERT_EQ(run(), true);
    shiftMs = 0;
    center().add({QStringLiteral("Notification5"), center().now(), QStringLiteral("t"), QStringLiteral("b"),
                  QStringLiteral("ADD_ENTRY")});
    ASSERT_TRUE(waitForCondition([&] { return !center().deliveredNotificationIds().isEmpty(); }));
    const uint id = center().deliveredNotificationIds().first();

    SettingsV3::reset(Key::notificationTime);
    // Planning without a time set is a success as well: it clears what was pending and closes what
    // is on screen.
    ASSERT_EQ(run(), true);
    EXPECT_TRUE(center().pendingNotificationRequests().isEmpty());
    EXPECT_TRUE(scheduleOnDisk().value(QStringLiteral("pending")).toArray().isEmpty());
    ASSERT_TRUE(waitForCondition([&] { return fake.closed.contains(id); }));
    EXPECT_EQ(Analytics::userProperty(QStringLiteral("notifications_enabled")), QStringLiteral("false"));
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("Notifications disabled in-app.")));
}

TEST_F(Reminders, MissedWhileClosedAreDroppedAtStart) {
    FakeNotificationServer& fake = startServer();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Times are stored as milliseconds since 1970 in a JSON number; a double holds these whole
    // numbers exactly.
    const auto request = [](const char* id, qint64 at) {
        return QJsonObject{{"identifier", id}, {"fireDate", double(at)}, {"title", "t"}, {"body", "b"},
                           {"category", "ADD_ENTRY"}};
    };
    testsupport::writeFile(scheduleFile,
                           QJsonDocument(QJsonObject{{"pending", QJsonArray{request("Notification1", now - 3600000),
                                                                            request("Notification2", now - 60000),
                                                                            request("Notification3", now + 86400000)}}})
                               .toJson());
    // SetUp has already started the centre once. Starting it again reads the file just written, as
    // a new run of the program would. Of the three, those due an hour and a minute ago go and the
    // one due tomorrow stays.
    center().start();
    const QList<NotificationRequest> pending = center().pendingNotificationRequests();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().identifier, QStringLiteral("Notification3"));
    waitForCondition([] { return false; }, 300);
    EXPECT_TRUE(fake.shown.isEmpty());
    const QStringList log = testsupport::logMessages();
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString& line) {
        return line.contains(QStringLiteral("Notification1")) && line.contains(QStringLiteral("missed"));
    }));
    // The dropping reaches the file too, which goes from three requests to one, so the next start
    // does not find them again.
    EXPECT_EQ(scheduleOnDisk().value(QStringLiteral("pending")).toArray().size(), 1);
}

TEST_F(Reminders, UnreadableScheduleStartsEmpty) {
    // A broken file must not keep the centre from starting: it logs the fact and goes on with no
    // requests.
    testsupport::writeFile(scheduleFile, "{ not json");
    center().start();
    EXPECT_TRUE(center().pendingNotificationRequests().isEmpty());
    const QStringList log = testsupport::logMessages();
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(),
                            [](const QString& line) { return line.contains(QStringLiteral("schedule unreadable")); }));
}

// While the program runs, overdue reminders are not all dropped as they are at start: the latest
// is still shown and the earlier ones are discarded.
TEST_F(Reminders, SeveralDueAfterASuspendShowOnlyTheLatest) {
    FakeNotificationServer& fake = startServer();
    const QDateTime now = center().now();
    // Due after 400, 800 and 1200 ms. The clock then jumps an hour, so all three are overdue when
    // the centre next looks.
    for (int i = 1; i <= 3; ++i)
        center().add({QStringLiteral("Notification%1").arg(i), now.addMSecs(400 * i), QStringLiteral("title %1").arg(i),
                      QStringLiteral("b"), QStringLiteral("ADD_ENTRY")});
    // The machine sleeps past all three; the timer runs late.
    shiftMs = 3600000;
    ASSERT_TRUE(waitForCondition([&] { return !fake.shown.isEmpty(); }));
    // Gives a second reminder time to arrive, since the wait above ends with the first.
    waitForCondition([] { return false; }, 300);
    ASSERT_EQ(fake.shown.size(), 1);
    EXPECT_EQ(fake.shown.first().summary, QStringLiteral("title 3"));
    EXPECT_TRUE(center().pendingNotificationRequests().isEmpty());
}

}  // namespace

#include "moc_ReminderTestSupport.cpp"
