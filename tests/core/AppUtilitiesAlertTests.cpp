#include "core/Functions.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/ICloudDataLoadFailedAlert.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Alert = ICloudDataLoadFailedAlert;

QStringList logMessages() {
    writeLog(std::nullopt);
    QStringList messages;
    const QStringList lines =
        QString::fromUtf8(testsupport::readFile(logURL())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) messages << line.mid(line.indexOf(QStringLiteral("] ~ ")) + 4);
    return messages;
}

void click(QMessageBox* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            QApplication::processEvents();
            return;
        }
    }
    FAIL() << "no button " << text.toStdString();
}

const QString kPresented = "iCloud Drive Access Denied Error Alert presented.";
const QString kReadLongEnough = "User dismissed iCloud Drive Access Denied Error Alert in more than 8 seconds.";
const QString kTooQuick = "User attempted to ignore alert. Less than 8s used to read message.";
const QString kConfirming = "Confirming with user if ignoring of alert is intended.";
const QString kRepresented = "User requested representation of alert.";
const QString kIgnored = "User confirmed ignoring of iCloud Drive Access Denied Error Alert.";
const QString kClaimsRead = "User claims they read the iCloud Drive Access Denied Error Alert.";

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
    QWidget screen;
    screen.show();
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 1000;
        int completions = 0;
        const qsizetype before = logMessages().size();
        QPointer<Alert> alert = new Alert(&screen, [&] { ++completions; }, [&] { return now; });
        alert->present();
        ASSERT_NE(alert->currentAlert(), nullptr);
        EXPECT_EQ(alert->currentAlert()->windowTitle(), Alert::firstTitle);
        EXPECT_EQ(alert->currentAlert()->text(), Alert::firstMessage);
        for (const Step& step : c.steps) {
            EXPECT_EQ(completions, 0);
            now += step.secondsLater;
            ASSERT_FALSE(alert.isNull());
            click(alert->currentAlert(), step.button);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(alert.isNull());
        EXPECT_EQ(logMessages().mid(before), c.expectedLog);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(ICloudDataLoadFailedAlertTest, SecondAlertOffersTheThreeAnswersAndCannotBeClosedUnanswered) {
    QWidget screen;
    screen.show();
    double now = 0;
    int completions = 0;
    auto* alert = new Alert(&screen, [&] { ++completions; }, [&] { return now; });
    alert->present();
    click(alert->currentAlert(), Alert::acknowledgeButton);
    QMessageBox* second = alert->currentAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->windowTitle(), Alert::secondTitle);
    EXPECT_EQ(second->text(), Alert::secondMessage);
    QStringList titles;
    for (QAbstractButton* b : second->buttons()) titles << b->text();
    titles.sort();
    QStringList expected{Alert::rereadButton, Alert::ignoreButton, Alert::confirmButton};
    expected.sort();
    EXPECT_EQ(titles, expected);

    second->close();
    QApplication::processEvents();
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(completions, 0);
    click(second, Alert::confirmButton);
    EXPECT_EQ(completions, 1);
}

TEST(ICloudDataLoadFailedAlertTest, NotShownWhenThereIsNothingToWarnAbout) {
    // No "DeviceID", lastUsedICloud false, the cloud still wanted.
    SettingsV3::set(SettingsV3::Key::lastUsedICloud, false);
    SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, true);
    Functions::setCurrentDefaultUsesCloudStorage([] { return false; });
    QWidget screen;
    screen.show();
    bool called = false;
    EXPECT_FALSE(Functions::presentICloudDataLoadFailedAlert(&screen, [&] { called = true; }));
    QApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(screen.findChild<QMessageBox*>(), nullptr);
}

TEST(ICloudDataLoadFailedAlertTest, ShownOverTheScreenWhenTheCloudDiaryIsMissing) {
    UserDefaults::standard().set("DeviceID", QStringLiteral("0F3A"));
    Functions::setCurrentDefaultUsesCloudStorage([] { return false; });
    QWidget screen;
    screen.show();
    EXPECT_TRUE(Functions::presentICloudDataLoadFailedAlert(&screen, {}));
    auto* box = screen.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), Alert::firstTitle);
    EXPECT_EQ(logMessages().last(), kPresented);
}

}  // namespace
