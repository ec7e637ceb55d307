// New entries asked for from outside: `penmoor --new-entry` as a second
// process, the quick action and the reminder action.

#include "LaunchRoadTestSupport.h"
#include "shell/SingleInstance.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>

namespace {

// Fixture for requests that arrive while a journal is open. The tests drive the delegate and then
// look at two things: the metadata it has parked, and which screens and journal are still there.
class NewEntryTest : public LaunchRoadFixture {
protected:
    void openJournalWithEntryPage() {
        makeJournals({QStringLiteral("Travel")});
        startWindow();
        ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
        // An entry page (stand-in) open over the split view.
        entryPage = new StandInScreen(QStringLiteral("Entry page"));
        entryPage->setModalPresentationStyle(ViewController::ModalPresentationStyle::FullScreen);
        launch->presentedViewController()->present(entryPage, false);
        // Presenting finishes in the event loop, so the events are handled before the page is
        // checked as appeared.
        pumpEvents();
        ASSERT_TRUE(entryPage->isAppeared());
    }
    double pendingDate() const {
        // With nothing parked the result is -1.0, which lies below the times the tests compare
        // with, so a missing request fails the check instead of reading an empty optional.
        const auto& pending = delegate->pendingNewEntryMetadata();
        return pending ? pending->value(QStringLiteral("dateSecFrom1970")).toDouble() : -1.0;
    }
    // A QPointer becomes null when the screen is destroyed, so it can still be asked after the
    // delegate has closed the page.
    QPointer<StandInScreen> entryPage;
};

double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

TEST_F(NewEntryTest, SecondProcessClosesScreensOverTheOpenJournalAndKeepsIt) {
    openJournalWithEntryPage();
    const QString runtime = testsupport::makeTempDir(QStringLiteral("runtime"));
    // The path lies in the folder that the second process gets as XDG_RUNTIME_DIR below; that is
    // how the two find each other.
    SingleInstance instance(runtime + QStringLiteral("/penmoor"));
    // False means there was no instance to forward to, so this one listens from here on.
    ASSERT_FALSE(instance.forwardOrListen(SingleInstance::activateMessage));
    QObject::connect(&instance, &SingleInstance::messageReceived, scene.get(), &SceneDelegate::handleInstanceMessage);
    // Closing and reopening the journal would raise these counters even if the same journal ended
    // up open, so they are compared at the end.
    const int loads = model->state().loads;
    const int unloads = model->state().unloads;
    QSignalSpy offered(delegate.get(), &AppDelegate::newEntryRequestParked);

    const double before = nowSeconds();
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(PENMOOR_EXECUTABLE), {QStringLiteral("--new-entry")});
    // The wait has to keep this event loop turning, because the instance under test answers in the
    // same thread. QProcess::waitForFinished() would block it.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The request carries no time: the date is stamped when the message is
    // read, which may be after the second process has already exited.
    ASSERT_TRUE(waitUntil([&] { return delegate->pendingNewEntryMetadata().has_value(); }));
    const double after = nowSeconds();
    EXPECT_GE(pendingDate(), before);
    EXPECT_LE(pendingDate(), after);
    EXPECT_EQ(delegate->pendingNewEntryMetadata()->keys(), QStringList{QStringLiteral("dateSecFrom1970")});
    // The open journal stays open and its timeline is offered the request.
    ASSERT_TRUE(waitUntil([&] { return offered.count() == 1; }));
    // One more round of events gives a late reload or unload the chance to show up in the
    // counters.
    pumpEvents();
    EXPECT_EQ(model->state().loads, loads);
    EXPECT_EQ(model->state().unloads, unloads);
    EXPECT_EQ(model->state().loadedGroup, QStringLiteral("Travel"));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Travel"));
    // Closed may mean destroyed or only taken off the screen; both are accepted.
    EXPECT_TRUE(entryPage == nullptr || !entryPage->isAppeared());
    EXPECT_EQ(launch->presentedViewController()->presentedViewController(), nullptr);
    EXPECT_TRUE(window->isVisible());
}

// Two requests before the timeline takes one: the second waits.
TEST_F(NewEntryTest, SecondRequestReplacesTheFirst) {
    openJournalWithEntryPage();
    double clock = 1000.0;
    delegate->setClock([&] { return clock; });
    EXPECT_TRUE(delegate->performQuickAction(AppDelegate::addEntryActionType));
    // No events are handled between the two requests, so 1000.0 is still parked when the second is
    // stamped 2000.0. There is one slot, and the later request takes it.
    clock = 2000.0;
    delegate->didReceiveNotificationResponse({AppDelegate::addEntryActionType, {}, {}, {}}, {});
    EXPECT_EQ(pendingDate(), 2000.0);
    ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    // Checked again once the split view is presented, since the request has to outlast the closing
    // of the page.
    EXPECT_EQ(pendingDate(), 2000.0);
    const QStringList log = testsupport::logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("Home screen quick actions initiated create entry action")));
    EXPECT_TRUE(log.contains(QStringLiteral("Notification initiated create entry action")));
}

// Other actions park nothing; the notification's completion still runs.
TEST_F(NewEntryTest, OtherActionsParkNothing) {
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    EXPECT_FALSE(delegate->performQuickAction(QStringLiteral("OTHER")));
    bool completed = false;
    delegate->didReceiveNotificationResponse({NotificationResponse::defaultActionIdentifier, {}, {}, {}},
                                             [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(delegate->pendingNewEntryMetadata().has_value());
    pumpEvents();
    // The one load is that of the start; the two actions caused no other.
    EXPECT_EQ(model->state().loads, 1);
}

// Before the launch screen exists the request is parked and waits.
TEST_F(NewEntryTest, RequestAtStartIsParked) {
    EXPECT_TRUE(delegate->performQuickAction(AppDelegate::addEntryActionType));
    EXPECT_TRUE(delegate->pendingNewEntryMetadata().has_value());
    makeJournals({QStringLiteral("Travel")});
    startWindow();
    ASSERT_TRUE(waitForPresented(ShellStoryboard::splitIdentifier));
    EXPECT_TRUE(delegate->pendingNewEntryMetadata().has_value());
    EXPECT_EQ(model->state().loads, 1);
}

// Locked, a request only waits: the lock screen and the open journal stay.
TEST_F(NewEntryTest, WhileLockedTheRequestWaitsForTheUnlock) {
    openJournalWithEntryPage();
    const int unloads = model->state().unloads;
    QSignalSpy offered(delegate.get(), &AppDelegate::newEntryRequestParked);
    // The lock has to be on before the request comes, since the delegate would otherwise close the
    // page and offer the request at once.
    VCManager::setAppLocked(true);
    EXPECT_TRUE(delegate->performQuickAction(AppDelegate::addEntryActionType));
    pumpEvents();
    EXPECT_TRUE(delegate->pendingNewEntryMetadata().has_value());
    EXPECT_EQ(offered.count(), 0);
    EXPECT_TRUE(entryPage && entryPage->isAppeared()) << "a screen closed while locked";
    EXPECT_EQ(model->state().unloads, unloads);
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Travel"));
    // The lock is set through a static call and not on this fixture's objects, so it is taken off
    // again before the test ends.
    VCManager::setAppLocked(false);
}

}  // namespace
