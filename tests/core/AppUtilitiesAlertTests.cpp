/*
 * Plays through the warning shown when the iCloud diary cannot be loaded, using a clock that the
 * tests advance by hand, so long reading times cost no real time. The helpers find the alert
 * presented over a ViewController, press a button by its title and wait for the alert to go. The
 * table test chains them from the first alert through any confirmations to the completion
 * callback, then compares the log. The last two tests enter through Functions instead, so they put
 * settings and the storage callback in place before the call.
 */
#include "core/Functions.h"
#include "support/LogMessages.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/ICloudDataLoadFailedAlert.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/ViewController.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Alert = ICloudDataLoadFailedAlert;

using testsupport::logMessages;

// Gives null both when nothing is presented and when the presented controller is of another class,
// so callers treat the two alike.
AlertController* presentedAlert(ViewController& screen) {
    return qobject_cast<AlertController*>(screen.presentedViewController());
}

// Waits for an alert other than `previous` (the first one when none) and returns it.
AlertController* nextAlert(ViewController& screen, const QPointer<AlertController>& previous = {}) {
    // The wait keeps the event loop running, which lets a pending presentation finish. Comparing
    // with the previous alert keeps one that is still closing from being taken for its successor.
    const bool shown = QTest::qWaitFor([&] {
        AlertController* a = presentedAlert(screen);
        return a && a != previous.data() && a->isVisible();
    });
    // A time-out gives null, which callers have to check before they use the alert.
    return shown ? presentedAlert(screen) : nullptr;
}

// Presses the button of the alert and waits until the alert is gone.
void press(ViewController& screen, AlertController* alert, const QString& title) {
    // A fatal assertion leaves this helper only; the calling test carries on after it.
    ASSERT_NE(alert, nullptr);
    for (int i = 0; i < alert->actions().size(); ++i) {
        // Actions and buttons are matched by index, so both lists must keep the same order.
        if (alert->actions()[i].title() != title) continue;
        QPointer<AlertController> pressed = alert;
        alert->buttons()[i]->click();
        // Another alert taking its place counts as gone too, so this also passes for presses that
        // lead to a follow-up alert.
        EXPECT_TRUE(QTest::qWaitFor([&] { return presentedAlert(screen) != pressed.data(); }))
            << "the alert stays after " << title.toStdString();
        return;
    }
    // Reached only when no action carries the title, since a match returns from inside the loop.
    FAIL() << "no button " << title.toStdString();
}

// These texts are compared in full and in order, so rewording a message in the alert means
// changing it here as well.
const QString kPresented = "iCloud Drive Access Denied Error Alert presented.";
const QString kReadLongEnough = "User dismissed iCloud Drive Access Denied Error Alert in more than 8 seconds.";
const QString kTooQuick = "User attempted to ignore alert. Less than 8s used to read message.";
const QString kConfirming = "Confirming with user if ignoring of alert is intended.";
const QString kRepresented = "User requested representation of alert.";
const QString kIgnored = "User confirmed ignoring of iCloud Drive Access Denied Error Alert.";
const QString kClaimsRead = "User claims they read the iCloud Drive Access Denied Error Alert.";

// The delay counts from the previous step, not from the start: {2, acknowledge}, {1, confirm}
// presses at 1002 and 1003 on the test clock.
struct Step {
    double secondsLater;
    QString button;
};

struct FlowCase {
    const char* name;
    std::vector<Step> steps;
    QStringList expectedLog;
};

TEST(ICloudDataLoadFailedAlertTest, CompletesOnceAfterTheReadingTimeOrAConfirmation) {
    // The first reading needs 8 s, with exactly 8 accepted. After a return from the second alert
    // less is enough: 5.5 s passes, 4 s does not, and two readings of 4 s do not add up to a pass.
    const FlowCase cases[] = {
        {"read for 9 s", {{9, Alert::acknowledgeButton}}, {kPresented, kReadLongEnough}},
        {"exactly 8 s", {{8, Alert::acknowledgeButton}}, {kPresented, kReadLongEnough}},
        {"2 s, then confirms",
         {{2, Alert::acknowledgeButton}, {1, Alert::confirmButton}},
         {kPresented, kTooQuick, kConfirming, kClaimsRead}},
        {"2 s, then ignores",
         {{2, Alert::acknowledgeButton}, {1, Alert::ignoreButton}},
         {kPresented, kTooQuick, kConfirming, kIgnored}},
        {"re-reads for 5.5 s",
         {{2, Alert::acknowledgeButton}, {30, Alert::rereadButton}, {5.5, Alert::acknowledgeButton}},
         {kPresented, kTooQuick, kConfirming, kRepresented, kReadLongEnough}},
        {"re-reads for 4 s, twice: the credit is not added up",
         {{2, Alert::acknowledgeButton},
          {1, Alert::rereadButton},
          {4, Alert::acknowledgeButton},
          {1, Alert::rereadButton},
          {4, Alert::acknowledgeButton},
          {1, Alert::confirmButton}},
         {kPresented, kTooQuick, kConfirming, kRepresented, kTooQuick, kConfirming, kRepresented, kTooQuick,
          kConfirming, kClaimsRead}},
    };
    ViewController screen;
    screen.show();
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The alert reads this variable through the lambda's reference, so raising it below is all
        // it takes to let time pass.
        double now = 1000;
        int completions = 0;
        // The log keeps growing from case to case; remembering its length lets each case compare
        // just its own lines.
        const qsizetype before = logMessages().size();
        // The test does not delete the warning. The guarded pointer turns null when the object
        // goes away by itself, which is awaited after the last step.
        QPointer<Alert> warning = new Alert(&screen, [&] { ++completions; }, [&] { return now; });
        warning->present();
        QPointer<AlertController> alert = nextAlert(screen);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), Alert::firstTitle);
        EXPECT_EQ(alert->message(), Alert::firstMessage);
        for (const Step& step : c.steps) {
            // Checked before each press, so a callback that fires on an intermediate answer is
            // caught at the step after it.
            EXPECT_EQ(completions, 0);
            now += step.secondsLater;
            press(screen, alert, step.button);
            // The last answer opens no further alert, and waiting for one there would run into the
            // time-out.
            if (&step != &c.steps.back()) alert = nextAlert(screen, alert);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return warning.isNull(); }));
        // Counted after the warning is gone, so a second call made during its teardown would show
        // up as well.
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(presentedAlert(screen), nullptr);
        EXPECT_EQ(logMessages().mid(before), c.expectedLog);
    }
}

TEST(ICloudDataLoadFailedAlertTest, SecondAlertOffersTheThreeAnswersAndCannotBeClosedUnanswered) {
    ViewController screen;
    screen.show();
    // The clock stays at 0, so the acknowledgement comes after 0 s of reading and leads to the
    // second alert.
    double now = 0;
    int completions = 0;
    auto* warning = new Alert(&screen, [&] { ++completions; }, [&] { return now; });
    warning->present();
    AlertController* first = nextAlert(screen);
    press(screen, first, Alert::acknowledgeButton);
    QPointer<AlertController> second = nextAlert(screen);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), Alert::secondTitle);
    EXPECT_EQ(second->message(), Alert::secondMessage);
    QStringList titles;
    QList<AlertAction::Style> styles;
    for (const AlertAction& a : second->actions()) {
        titles << a.title();
        styles << a.style();
    }
    EXPECT_EQ(titles, (QStringList{Alert::rereadButton, Alert::ignoreButton, Alert::confirmButton}));
    EXPECT_EQ(styles, (QList<AlertAction::Style>{AlertAction::Style::Default, AlertAction::Style::Destructive,
                                                  AlertAction::Style::Destructive}));

    // Escape and closing the window both bypass the buttons. The short wait lets a dismissal
    // queued by either one take effect before the same alert is expected to be still there.
    QTest::keyClick(second.data(), Qt::Key_Escape);
    second->window()->close();
    QTest::qWait(50);
    EXPECT_EQ(presentedAlert(screen), second.data());
    EXPECT_EQ(completions, 0);
    press(screen, second, Alert::confirmButton);
    // The completion may arrive after the alert has left the screen, hence a wait rather than an
    // immediate check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }));
    EXPECT_EQ(completions, 1);
}

TEST(ICloudDataLoadFailedAlertTest, NotShownWhenThereIsNothingToWarnAbout) {
    // No "DeviceID", lastUsedICloud false, the cloud still wanted.
    SettingsV3::set(SettingsV3::Key::lastUsedICloud, false);
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    // A callback has to be registered here: without one no warning is given either, and the
    // settings above would not be what the test exercises.
    Functions::setCurrentDefaultUsesCloudStorage([] { return false; });
    ViewController screen;
    screen.show();
    bool called = false;
    EXPECT_FALSE(Functions::presentICloudDataLoadFailedAlert(&screen, [&] { called = true; }));
    // Gives a delayed callback or presentation the chance to appear before both are ruled out.
    QTest::qWait(20);
    EXPECT_FALSE(called);
    EXPECT_EQ(screen.presentedViewController(), nullptr);
}

TEST(ICloudDataLoadFailedAlertTest, ShownOverTheScreenWhenTheCloudDiaryIsMissing) {
    // The legacy key alone is enough to show that the cloud was used; no other setting is written
    // here.
    UserDefaults::standard().set("DeviceID", QStringLiteral("0F3A"));
    Functions::setCurrentDefaultUsesCloudStorage([] { return false; });
    ViewController screen;
    screen.show();
    EXPECT_TRUE(Functions::presentICloudDataLoadFailedAlert(&screen, {}));
    AlertController* alert = nextAlert(screen);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), Alert::firstTitle);
    // The log line may follow the alert's appearance, so it is awaited first. The comparison after
    // it covers the whole log and needs it to be empty when the test starts.
    EXPECT_TRUE(QTest::qWaitFor([] { return logMessages().contains(kPresented); }));
    EXPECT_EQ(logMessages(), QStringList{kPresented});
}

}  // namespace
