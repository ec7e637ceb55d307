// Recovery mode's screen: the cool-down after a reset, and the passcode reset
// it runs, over the test keyring, journals on disk and real PAM with a
// private service that checks a fixture password.

#include "KeyringHold.h"
#include "PrivateKeyring.h"
#include "RecoveryTestSupport.h"
#include "core/BuildSettings.h"
#include "core/KeychainService.h"
#include "core/Log.h"
#include "core/SettingsV3.h"
#include "core/ui/MyNavigationController.h"
#include "entrystore/EntryV3.h"
#include "passcode/PasscodeReset.h"
#include "passcode/Recovery.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "passcode/ui/RecoveryViewController.h"
#include "platform/DeviceOwnerAuthentication.h"
#include "platform/PamTestService.h"
#include "platform/RecordingMailTools.h"
#include "platform/ScreenshotHelpers.h"
#include "platform/TestCloudDrive.h"
#include "platform/ui/DeviceOwnerPasswordDialog.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LockServiceTestSupport.h"
#include "shell/PasscodeHash.h"
#include "shell/ui/ShellStoryboard.h"
#include "support/LogMessages.h"
#include "support/LookupServer.h"
#include "core/Functions.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// Drives the recovery screen as a user would and judges it by the alerts it shows, the keyring
// item it leaves and the settings it writes. A screen test opens recovery mode over the launch
// screen, picks a row or starts a reset, then waits for an alert by its title; every wait runs
// against a deadline, since the answers come later through the event loop. A timer and a progress
// signal gather the texts shown on the way, so short-lived ones can be checked afterwards.
// Defaults, the keyring item, the safe mode flag, the bus address and the storyboard registry
// outlive a test, so what is set before opening matters and the fixtures put much of it back.
const QDate kScreenToday(2026, 6, 20);

// Builds the time from a fixed day and a local hour, so the ages of resets and journal entries
// measured against it do not depend on the day the tests run.
Date screenClockAt(int hour) {
    return Date(double(QDateTime(kScreenToday, QTime(hour, 0), Qt::LocalTime).toSecsSinceEpoch()));
}

// The middle of exactly three dash-separated parts picks the kind, and the outer parts do not
// matter. Case counts: dT0 gives 9 and dt0 gives 10, while ST0 is unknown. Too few parts, too many
// parts, an empty middle and an unknown middle all end in 12.
TEST(PasscodeResetFailureKinds, MiddlePartMatchedExactly) {
    const struct {
        const char* code;
        int kind;
    } cases[] = {{"06-sT0-ERR", 8}, {"a-dT0-b", 9}, {"a-dt0-b", 10}, {"06-sP0-ERR", 1}, {"x-si0-y", 0},
                 {"x-sV0-y", 11},   {"06-sT0", 12}, {"a-sT0-b-c", 12}, {"06--ERR", 12}, {"06-ST0-ERR", 12}};
    for (const auto& c : cases) EXPECT_EQ(PasscodeReset::resetFailureKind(QString::fromLatin1(c.code)), c.kind) << c.code;
    EXPECT_TRUE(PasscodeReset::failureReason(9).contains(QStringLiteral("another device that syncs this diary")));
    // The code 06-sT0-ERR is kind 8 in the table, so the expected start is built from
    // failureReason(8). Rewording that reason needs no change here, but the bracketed code, the
    // blank line and the closing words are fixed.
    const QString message = PasscodeReset::refusalMessage(QStringLiteral("06-sT0-ERR"));
    EXPECT_TRUE(message.startsWith(PasscodeReset::failureReason(8) + QStringLiteral("(Error Code: 06-sT0-ERR)\n\n")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("could even cause you to lose data in the process.")));
}

// The expected minutes fit floor((300 - elapsed) / 60) + 1: 0 seconds gives 6, 240 gives 60 / 60 +
// 1 = 2, and exactly 300 still gives 1. At 300.5 the wait is over. A reset dated in the future
// gives no wait either, so a clock set back cannot shut the user out.
TEST(RecoveryCoolDownMinutes, FiveMinutesAfterAResetAndNoneForAFutureReset) {
    const double now = 1'800'000'000.0;
    const struct {
        std::optional<double> elapsed;
        std::optional<int> minutes;
    } cases[] = {{std::nullopt, std::nullopt}, {0.0, 6}, {240.0, 2}, {300.0, 1}, {300.5, std::nullopt},
                 {-600.0, std::nullopt}};
    for (const auto& c : cases) {
        // A negative elapsed time puts the last reset after now: -600 becomes now + 600. Without
        // an elapsed time there was no reset at all, and a failure prints -1 for that case.
        const std::optional<double> last = c.elapsed ? std::optional<double>(now - *c.elapsed) : std::nullopt;
        EXPECT_EQ(PasscodeReset::coolDownMinutes(last, now), c.minutes) << c.elapsed.value_or(-1);
    }
}

class RecoveryScreenTest : public RecoveryFixture {
protected:
    void SetUp() override {
        RecoveryFixture::SetUp();
        PasscodeStoryboard::registerScreens();
        now = screenClockAt(14);
        // The clock reads the member on each call instead of holding a copy, so a changed now
        // takes effect at once. It captures this fixture, and RecoveryFixture::TearDown removes it
        // before the object goes away.
        Recovery::setClockForTesting([this] { return now; });
        window->resize(720, 640);
        // Every alert message shown, as the screen changes them.
        QObject::connect(&watch, &QTimer::timeout, [this] {
            // Each text is compared only with the last one recorded, so an unchanged alert is not
            // added again on every tick while a text that comes back later is. The list can
            // therefore hold repeats, and tests ask whether words occur in it, not how often.
            for (AlertController* alert : alerts())
                if (messagesSeen.isEmpty() || messagesSeen.last() != alert->title() + QLatin1Char('|') + alert->message())
                    messagesSeen << alert->title() + QLatin1Char('|') + alert->message();
        });
        // Polling can miss a text replaced within 5 ms or before the event loop runs again. The
        // progress signal connected in openRecovery covers the reset's messages in that case.
        watch.start(5);
    }
    // The timer stops first, so that no tick walks the presented screens while the base fixtures
    // take them down. The safe mode flag is global and is cleared here because a test that fails
    // midway does not reach its own end.
    void TearDown() override {
        watch.stop();
        SAFE_MODE = false;
        RecoveryFixture::TearDown();
        Storyboard::removeAll(ShellStoryboard::name);
    }

    // The recovery screen is not presented itself but sits as a child in a navigation stack, so
    // both levels are searched. A null result means recovery mode is closed, which tests wait for
    // after leaving it.
    RecoveryViewController* recovery() const {
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* stack = qobject_cast<NavigationController*>(p))
                for (ViewController* child : stack->childViewControllers())
                    if (auto* screen = qobject_cast<RecoveryViewController*>(child)) return screen;
        return nullptr;
    }
    // Collects every alert in the presented chain, visible or not. Waiting for this list to be
    // empty therefore means that the alerts have left the chain, not just that they are hidden.
    QList<AlertController*> alerts() const {
        QList<AlertController*> found;
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* alert = qobject_cast<AlertController*>(p)) found << alert;
        return found;
    }
    // Matches the start of the title, so "Reset complete" also finds the title that goes on to
    // name the new passcode. Alerts that are not visible are passed over; a test that needs the
    // whole title compares it separately.
    AlertController* alertTitled(const QString& title) const {
        for (AlertController* alert : alerts())
            if (alert->title().startsWith(title) && alert->isVisible()) return alert;
        return nullptr;
    }
    // The prompt that RecoveryFixture installs puts the password sheet over the front screen, so
    // it is found in the same chain, above the recovery stack. The result is null until a password
    // is asked for.
    DeviceOwnerPasswordDialog* passwordDialog() const {
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (auto* d = qobject_cast<DeviceOwnerPasswordDialog*>(p)) return d;
        return nullptr;
    }
    void openRecovery() {
        RecoveryViewController::present(launch);
        ASSERT_TRUE(waitUntil([this] { return recovery() && recovery()->isAppeared(); }));
        // The connection belongs to this one screen object and ends with it, so each opening has
        // to make it anew. The prefix "progress|" tells these entries from alert texts, which
        // begin with a title.
        QObject::connect(recovery(), &RecoveryViewController::resetProgressChanged,
                         [this](const QString& message) { messagesSeen << QStringLiteral("progress|") + message; });
    }
    // The reset as the first row starts it; waits for the alert with that title.
    AlertController* reset(const QString& expectedTitle) {
        // Starts the reset without waiting for it and then polls for the final alert. The check is
        // an EXPECT because gtest's ASSERT macros need a function returning void; on a timeout the
        // result is null, which callers test before using it.
        recovery()->beginPasscodeReset();
        AlertController* alert = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (alert = alertTitled(expectedTitle)) != nullptr; }, 30000))
            << "no alert " << expectedTitle.toStdString() << "; seen: " << messagesSeen.join(" / ").toStdString();
        return alert;
    }
    void clickButton(AlertController* alert, const QString& title) {
        ASSERT_NE(alert, nullptr);
        for (QPushButton* button : alert->buttons())
            if (button->text() == title) {
                // A real mouse click goes through the widget, so a disabled button would not
                // react. The method returns straight afterwards, because the click may close the
                // alert whose buttons the loop is walking.
                QTest::mouseClick(button, Qt::LeftButton);
                pumpEvents(6);
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    void typePassword(const QString& password) {
        // Waiting for the dialog to stop being busy matters from the second attempt on: without
        // it, the next password could be typed while the last one is still being dealt with.
        ASSERT_TRUE(waitUntil([this] { return passwordDialog() && passwordDialog()->passwordField()->isVisible() &&
                                              !passwordDialog()->isBusy(); }, 20000));
        QTest::keyClicks(passwordDialog()->passwordField(), password);
        QTest::keyClick(passwordDialog()->passwordField(), Qt::Key_Return);
    }
    // Gives the stored hash, not the passcode, so it is compared with passcodeHash of the expected
    // code. Whatever is not reported as found comes back as no value and fails such a comparison.
    std::optional<QString> storedItem() const {
        const KeychainService::LoadResult loaded = KeychainService::loadPasswordHash();
        return loaded.found() ? loaded.text : std::nullopt;
    }
    // Searches alert titles, alert messages and progress texts alike, so a negative check covers
    // all three. It knows only what was recorded up to the moment of the call.
    bool anySeen(const QString& words) const {
        for (const QString& m : messagesSeen)
            if (m.contains(words)) return true;
        return false;
    }
    // Writes one entry a day, going back from two days before the fixed day: entry 0 is 18 June at
    // 09:00, entry 29 is 20 May at 09:29. The index also serves as the minute, so the count must
    // not exceed 60.
    void writeMorningJournal(const QString& journal, int entries) {
        for (int i = 0; i < entries; ++i) {
            const QString folder = EntryV3::getEntryGroupURL(std::nullopt, journal) + QStringLiteral("/ENTRY_%1").arg(i);
            const double date =
                double(QDateTime(kScreenToday.addDays(-2 - i), QTime(9, i), Qt::LocalTime).toSecsSinceEpoch());
            testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), "a morning");
            testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{"dateSecFrom1970", date}}).toJson());
        }
    }
    void saveScreenshots(const QString& name, QWidget* sheet) {
        const QString dir = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/passcode");
        ASSERT_TRUE(QDir().mkpath(dir));
        for (const auto& [style, suffix] : {std::pair{UserInterfaceStyle::Light, "light"},
                                            std::pair{UserInterfaceStyle::Dark, "dark"}}) {
            window->setOverrideUserInterfaceStyle(style);
            for (MyNavigationController* stack : MyNavigationController::visibleInstances())
                stack->updateAppearance(false);
            pumpEvents();
            // Grabbing a widget draws only that widget and its children, so an alert in a window
            // of its own would be absent from the picture. With a sheet given, both windows are
            // therefore combined.
            const QImage image = sheet ? windowWithSheet(*window, sheet->window()) : window->grab().toImage();
            // A failed save is reported without leaving the method, so the style override below is
            // still lifted and the rest of the test runs with the normal look.
            EXPECT_TRUE(image.save(dir + QStringLiteral("/%1-%2.png").arg(name, QLatin1String(suffix)), "PNG"));
        }
        window->setOverrideUserInterfaceStyle(UserInterfaceStyle::Unspecified);
        pumpEvents();
    }

    Date now;
    QTimer watch;
    // Holds "title|message" for alerts and "progress|message" for the reset's steps, in the order
    // seen. It is not cleared between openings, so within one test it covers all of them.
    QStringList messagesSeen;
};

TEST_F(RecoveryScreenTest, CoolDownAfterAResetClosesRecoveryMode) {
    for (const bool safeMode : {false, true}) {
        SCOPED_TRACE(safeMode ? "safe mode" : "normal");
        SAFE_MODE = safeMode;
        // 240 seconds since the last reset leave 60 of the 300, which the rounding turns into the
        // 2 minutes expected below. The date must be stored before opening, as the alert is
        // expected without any further action.
        UserDefaults::standard().set(RecoveryViewController::kLastRecoveryDateKey, now.timeIntervalSince1970() - 240);
        openRecovery();
        AlertController* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (alert = alertTitled(QStringLiteral("Recovery Mode Disabled"))); }));
        EXPECT_EQ(alert->message(), QStringLiteral("Please wait for another 2 minutes to use recovery mode."));
        // Both rounds show the same alert, so only one saves pictures; the file names carry no
        // mode and a second save would replace the first.
        if (!safeMode) saveScreenshots(QStringLiteral("recovery-cooldown"), alert);
        clickButton(alert, QStringLiteral("OK"));
        // In safe mode, OK on the cool-down alert does not leave yet: a second notice follows with
        // the recovery screen still open, and its button is the one that leaves.
        if (safeMode) {
            AlertController* notice = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (notice = alertTitled(QStringLiteral("Safe Mode is enabled."))); }));
            EXPECT_NE(recovery(), nullptr);
            clickButton(notice, QStringLiteral("Noted, exit Recovery Mode."));
        }
        // Both conditions are needed before the next round, which presents recovery mode again
        // from the launch screen and must find nothing still presented there.
        EXPECT_TRUE(waitUntil([this] { return recovery() == nullptr && launch->presentedViewController() == nullptr; }));
    }
    // Set ahead by the clock going back: recovery mode stays open.
    UserDefaults::standard().set(RecoveryViewController::kLastRecoveryDateKey, now.timeIntervalSince1970() + 600);
    openRecovery();
    // There is no event to wait for when nothing should happen, so the loop is run for a while to
    // give an unwanted alert the chance to appear.
    pumpEvents(10);
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(RecoveryScreenTest, EscapeLeavesAndTheFileBrowserIsLookedUpWhenChosen) {
    // As in a build without the browser.
    Storyboard::removeAll(RecoveryViewController::kFileBrowserStoryboard);
    UserDefaults::standard().set(QStringLiteral("allowDebuggingViaInterface"), true);
    VCManager::setAppLocked(false);
    openRecovery();
    // Rows are addressed as {section, row} counted from 0, so the browser row {2, 0} exists only
    // when there is a third section. The debugging switch and the unlocked state are set before
    // opening for this reason.
    EXPECT_EQ(recovery()->tableView()->numberOfSections(), 3);
    recovery()->didSelectRow(recovery()->tableView(), {2, 0});
    AlertController* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = alertTitled(QStringLiteral("Browse App Files Unavailable"))); }));
    EXPECT_EQ(alert->message(), QStringLiteral("Browsing app files is not available yet."));
    clickButton(alert, QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([this] { return alerts().isEmpty(); }));

    // Registered later, the browser opens from the same screen.
    Storyboard::registerViewController(RecoveryViewController::kFileBrowserStoryboard,
                                       RecoveryViewController::kFileBrowserIdentifier, [] {
                                           auto* browser = new ViewController;
                                           browser->setObjectName(QStringLiteral("standInBrowser"));
                                           return browser;
                                       });
    recovery()->didSelectRow(recovery()->tableView(), {2, 0});
    EXPECT_TRUE(waitUntil([this] {
        for (ViewController* p = launch->presentedViewController(); p; p = p->presentedViewController())
            if (p->objectName() == QLatin1String("standInBrowser")) return true;
        return false;
    }));
    Storyboard::removeAll(RecoveryViewController::kFileBrowserStoryboard);
    // The launch screen presents the recovery stack, and the stack presents the browser, so two
    // steps along the chain reach the browser. Dismissing one step earlier would hit recovery mode
    // itself, which the Escape check still needs.
    launch->presentedViewController()->presentedViewController()->dismiss(false);
    ASSERT_TRUE(waitUntil([this] { return launch->presentedViewController()->presentedViewController() == nullptr; }));

    // The key press is sent to the widget with focus, and there is none until the window is
    // active. Both waits have to come first, or the event would have no receiver.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return recovery() == nullptr; }));
}

// Each case pairs a reply with the beta flag. Equal versions and differing ones lead to different
// texts, a beta build gets its own title either way, and a failed lookup gives the same title for
// beta and release builds. Title and buttons are compared whole, messages only in part.
TEST_F(RecoveryScreenTest, UpdateCheckAnswersByVersionAndBuild) {
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("penmoor"));
    const struct {
        const char* name;
        std::optional<int> status;  // none: no lookup address
        const char* storeVersion;
        bool beta;
        QString title;
        const char* messagePart;
        QStringList buttons;
    } cases[] = {
        {"equal", 200, "1.2.0", false, QStringLiteral("No Updates Available."), "contact us and we'll see",
         {QStringLiteral("Dismiss"), QStringLiteral("Ask for Help")}},
        {"newer", 200, "1.3.0", false, QStringLiteral("Version 1.3.0 available."), "but you're using v1.2.0",
         {QStringLiteral("Dismiss"), QStringLiteral("Update")}},
        {"beta equal", 200, "1.2.0", true, QStringLiteral("Note: beta version 1.2.0."),
         "consider installing the release version",
         {QStringLiteral("Dismiss"), QStringLiteral("Get Release Version"), QStringLiteral("Report a problem...")}},
        {"beta differs", 200, "1.3.0", true, QStringLiteral("Note: beta version 1.2.0."),
         "doesn't match the latest release version 1.3.0",
         {QStringLiteral("Dismiss"), QStringLiteral("Get Release Version"), QStringLiteral("Report a problem...")}},
        {"failure", 500, "", true, QStringLiteral("Update Check Failed"), "Please check your internet connection.",
         {QStringLiteral("Dismiss")}},
        {"no address", std::nullopt, "", false, QStringLiteral("Update Check Failed"),
         "No update address is set for this copy of Penmoor.", {QStringLiteral("Dismiss")}},
    };
    openRecovery();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryViewController::setBetaBuildOverrideForTesting(c.beta);
        // The reply is a list with a single version, for example
        // {"results":[{"version":"1.3.0"}]}. A server is made for the case without an address too,
        // but as its address is not stored there, it plays no part in that result.
        LookupServer server(c.status.value_or(200),
                            QByteArray(R"({"results":[{"version":")") + c.storeVersion + R"("}]})");
        if (c.status) UserDefaults::standard().set(Functions::releaseLookupBaseURLKey, server.baseURL());
        else UserDefaults::standard().remove(Functions::releaseLookupBaseURLKey);
        recovery()->didSelectRow(recovery()->tableView(), {0, 3});
        AlertController* result = nullptr;
        // The title alone is not enough: the wait also needs buttons, because only then does the
        // alert hold a result that can be checked and closed.
        ASSERT_TRUE(waitUntil([&] { return (result = alertTitled(c.title)) && !result->buttons().isEmpty(); }, 20000));
        EXPECT_EQ(result->title(), c.title);
        EXPECT_TRUE(result->message().contains(QString::fromUtf8(c.messagePart))) << result->message().toStdString();
        QStringList buttons;
        for (QPushButton* button : result->buttons()) buttons << button->text();
        EXPECT_EQ(buttons, c.buttons);
        // The build has no download page: its buttons are there but off.
        for (QPushButton* button : result->buttons())
            if (button->text() == QLatin1String("Update") || button->text() == QLatin1String("Get Release Version")) {
                EXPECT_FALSE(button->isEnabled());
            }
        if (QString::fromUtf8(c.name) == QLatin1String("newer")) saveScreenshots(QStringLiteral("recovery-update"), result);
        clickButton(result, QStringLiteral("Dismiss"));
        // The two beta cases share a title, and so do the two failures. An alert left over from
        // one round would be taken for the next round's answer, so it must be gone first.
        ASSERT_TRUE(waitUntil([this] { return alerts().isEmpty(); }));
    }
    // The beta override and the application version apply to the whole process, so they are put
    // back for the tests that follow.
    RecoveryViewController::setBetaBuildOverrideForTesting(std::nullopt);
    QCoreApplication::setApplicationVersion(savedVersion);
}

TEST_F(RecoveryScreenTest, DiagnosticsAndKnownIssuesShowTheirAlerts) {
    // A copy of the configured values gets an address for the known issues, so the other settings
    // stay as they are. It is put in place before the screen opens, and the row for that list is
    // then expected to be enabled.
    BuildSettings::Values values = BuildSettings::configured();
    values.knownIssuesURL = QUrl(QStringLiteral("https://penmoor.example.org/known-issues"));
    BuildSettings::setForTesting(values);
    openRecovery();
    EXPECT_TRUE(recovery()->tableView()->cellForRow({0, 2})->isEnabled());

    // The diagnostics alert has no button until the result is in.
    recovery()->didSelectRow(recovery()->tableView(), {0, 1});
    ASSERT_TRUE(waitUntil([this] { return alertTitled(QStringLiteral("Diagnostics")); }));
    EXPECT_TRUE(alertTitled(QStringLiteral("Diagnostics"))->message().startsWith(
        QStringLiteral("Troubleshooting data loss issues...")));
    EXPECT_TRUE(alertTitled(QStringLiteral("Diagnostics"))->actions().isEmpty());
    AlertController* result = nullptr;
    // The alert is looked up again on each poll instead of kept from before, so the wait works
    // whether the screen fills the first alert or puts another in its place. Having an action
    // marks the result.
    ASSERT_TRUE(waitUntil([&] {
        result = alertTitled(QStringLiteral("Diagnostics"));
        return result && !result->actions().isEmpty();
    }, 30000));
    EXPECT_FALSE(result->message().startsWith(QStringLiteral("Troubleshooting data loss issues...")));
    // A local diary that never used a cloud folder hears that nothing was found.
    EXPECT_EQ(result->message(), Recovery::DiagnosticTexts::nothingFound);
    for (const QSize size : {QSize(1280, 800), QSize(360, 640)}) {
        window->resize(size);
        pumpEvents(6);
        saveScreenshots(QStringLiteral("recovery-diagnostics-local-%1x%2").arg(size.width()).arg(size.height()), result);
    }
    clickButton(result, QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([this] { return alerts().isEmpty(); }));

    recovery()->didSelectRow(recovery()->tableView(), {0, 2});
    AlertController* issues = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (issues = alertTitled(QStringLiteral("List of known issues"))); }));
    EXPECT_TRUE(issues->message().contains(QStringLiteral("by contacting us directly")));
    ASSERT_EQ(issues->actions().size(), 2);
    EXPECT_EQ(issues->actions()[0].title(), QStringLiteral("Take me there..."));
    // Cancel is chosen so that the test does not follow the link; the order checked above makes
    // the link the first action.
    clickButton(issues, QStringLiteral("Cancel"));
    ASSERT_TRUE(waitUntil([this] { return alerts().isEmpty(); }));
    BuildSettings::setForTesting(std::nullopt);
}

TEST_F(RecoveryScreenTest, ProblemReportCarriesTheLogAndTheSnapshot) {
    RecordingMailTools tools;
    tools.recordingXdgEmail();
    writeLog(QStringLiteral("before the report"), true);
    openRecovery();
    // Picking the row before the snapshot is finished could find no file to attach, and the path
    // is dereferenced further down. Both conditions are therefore asserted first.
    ASSERT_TRUE(waitUntil([this] { return recovery()->snapshotFinished(); }, 30000));
    ASSERT_TRUE(recovery()->systemInfoUrl().has_value());
    for (const bool tipped : {false, true}) {
        SCOPED_TRACE(tipped ? "tipped" : "not tipped");
        UserDefaults::standard().set(QStringLiteral("hasTippedBefore"), tipped);
        // Without forgetting the first round's call, the wait below would be met at once by the
        // old arguments and the second subject would not be tested.
        tools.forgetRecorded();
        recovery()->didSelectRow(recovery()->tableView(), {0, 4});
        ASSERT_TRUE(waitUntil([&tools] { return tools.recorded(); }, 20000));
        const QStringList arguments = tools.recordedArguments();
        // Positions 0 to 4 are the options, subject and body compared as a block; 6 and 8 are the
        // attached files. The subject's brackets are the only part expected to change with the
        // tipped flag: square without it, curly with it.
        ASSERT_EQ(arguments.size(), 9) << arguments.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(arguments.mid(0, 5),
                  (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                               tipped ? QStringLiteral("Penmoor {Recovery}") : QStringLiteral("Penmoor [Recovery]"),
                               QStringLiteral("--body"), QStringLiteral("Write your issue below:\n\n\n\n\n\n\n\n")}));
        EXPECT_TRUE(arguments[6].endsWith(QStringLiteral("/diagnostics.log")));
        EXPECT_TRUE(arguments[8].endsWith(QStringLiteral("/systemSnapshot.log")));
        // Contents are compared rather than paths, so attaching a copy of the snapshot is accepted
        // as long as it holds the same text.
        EXPECT_EQ(testsupport::readFile(arguments[8]), testsupport::readFile(*recovery()->systemInfoUrl()));
    }
}

class RecoveryResetTest : public RecoveryScreenTest {
protected:
    // Starts each reset test with the hash of 2468 in the keyring and a last change 2 * 86400 =
    // 172800 seconds before the fixed clock. Finding that hash afterwards shows that a refused
    // reset stored nothing.
    void SetUp() override {
        RecoveryScreenTest::SetUp();
        ASSERT_TRUE(KeychainService::savePasswordHash(passcodeHash(QStringLiteral("2468"))));
        UserDefaults::standard().set(QStringLiteral("lastModifiedPassword"), now.timeIntervalSince1970() - 2 * 86400);
    }
    void TearDown() override {
        KeychainService::savePasswordHash(std::nullopt);
        RecoveryScreenTest::TearDown();
    }
};

TEST_F(RecoveryResetTest, NoPasscodeNothingToReset) {
    // No passcode in the keyring: nothing to reset, and no progress shown.
    ASSERT_TRUE(KeychainService::savePasswordHash(std::nullopt));
    openRecovery();
    AlertController* alert = reset(QStringLiteral("No passcode set!"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("No passcode is currently set."));
    // A check for absence passes on any difference in spelling, so this text has to match the
    // screen's title letter for letter. AccountPasswordResetsToTheBuildsCode waits for the same
    // words and would fail if they changed.
    EXPECT_FALSE(anySeen(QStringLiteral("Verifing identity...")));
}

TEST_F(RecoveryResetTest, ResetSwitchedOffWhileLocked) {
    // The switch stops a reset only while the app is locked; WithoutOwnerCheckTheDiaryDecides sets
    // the same value after unlocking and the reset goes through.
    UserDefaults::standard().set(QStringLiteral("allowPasswordReset"), false);
    openRecovery();
    AlertController* alert = reset(QStringLiteral("Password Reset Disabled"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("This feature is disabled by the diary owner."));
    EXPECT_EQ(storedItem(), passcodeHash(QStringLiteral("2468")));
}

TEST_F(RecoveryResetTest, AccountPasswordResetsToTheBuildsCode) {
    DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(true);
    openRecovery();
    // Started directly instead of through reset(), because the password has to be typed between
    // the start and the final alert, and reset() would wait for that alert first.
    recovery()->beginPasscodeReset();
    ASSERT_TRUE(waitUntil([this] { return alertTitled(QStringLiteral("Verifing identity...")); }));
    saveScreenshots(QStringLiteral("recovery-reset-progress"), alertTitled(QStringLiteral("Verifing identity...")));
    typePassword(kRightPassword);
    AlertController* done = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (done = alertTitled(QStringLiteral("Reset complete"))); }, 20000));
    EXPECT_EQ(done->title(), QStringLiteral("Reset complete: Your passcode is now set to '") +
                                 BuildSettings::resetPasscode() + QStringLiteral("'"));
    EXPECT_EQ(BuildSettings::resetPasscode(), QStringLiteral("5281"));
    // The journal check reports a "Loading" line for the journal it reads. None may appear here: a
    // confirmed account password decides alone, without the diary.
    EXPECT_FALSE(anySeen(QStringLiteral("Loading ")));
    EXPECT_TRUE(anySeen(QStringLiteral("Please wait...\n\nVerifying Eligibility...")));
    EXPECT_EQ(storedItem(), passcodeHash(QStringLiteral("5281")));
    // The clock stands still at now, so the stored date can be compared exactly. This is the value
    // the cool-down counts from the next time recovery mode opens.
    EXPECT_EQ(UserDefaults::standard().doubleValue(RecoveryViewController::kLastRecoveryDateKey),
              now.timeIntervalSince1970());
    saveScreenshots(QStringLiteral("recovery-reset-complete"), done);
    clickButton(done, QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil([this] { return recovery() == nullptr; }));
    // Asks the lock service itself, so the new code is shown to open the app and not just to be in
    // the keyring.
    EXPECT_TRUE(VCManager::verifyPassword(QStringLiteral("5281")));
}

TEST_F(RecoveryResetTest, ThreeWrongPasswordsChangeNothing) {
    DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(true);
    openRecovery();
    recovery()->beginPasscodeReset();
    for (int attempt = 0; attempt < 3; ++attempt) typePassword(QStringLiteral("battery staple"));
    AlertController* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = alertTitled(QStringLiteral("Unable to verify identity"))); }, 30000));
    EXPECT_EQ(alert->message(), QStringLiteral("Invalid input."));
    EXPECT_EQ(storedItem(), passcodeHash(QStringLiteral("2468")));
    // A failed identity check must leave no date, or the user would be shut out by the cool-down
    // without having reset anything.
    EXPECT_FALSE(UserDefaults::standard().contains(RecoveryViewController::kLastRecoveryDateKey));
}

TEST_F(RecoveryResetTest, WithoutOwnerCheckTheDiaryDecides) {
    // With the owner check unavailable, the reset turns to the diary's entries instead of asking
    // for a password. The 30 morning entries lie 2 to 31 days back, and this diary is refused with
    // a kind 8 code.
    DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(false);
    writeMorningJournal(QStringLiteral("Default"), 30);
    openRecovery();
    AlertController* alert = reset(QStringLiteral("Unable to verify identity"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(anySeen(QStringLiteral("Please wait...\n\nLoading ") + Recovery::nameTag(QStringLiteral("Default"))));
    // The check before this one takes the tag from nameTag and would follow any change in it, so
    // the first characters are pinned here. The next check makes sure the journal's plain name was
    // not shown in its place.
    EXPECT_EQ(Recovery::nameTag(QStringLiteral("Default")).left(6), QStringLiteral("21b111"));
    EXPECT_FALSE(anySeen(QStringLiteral("Default")));
    EXPECT_EQ(alert->message(), PasscodeReset::refusalMessage(QStringLiteral("06-sT0-ERR")));
    writeLog(std::nullopt);
    EXPECT_TRUE(testsupport::logMessages().contains(QStringLiteral("Password reset failed: 06-sT0-ERR")));
    EXPECT_EQ(storedItem(), passcodeHash(QStringLiteral("2468")));
    saveScreenshots(QStringLiteral("recovery-reset-refused"), alert);

    // Unlocked, the owner's switch does not stop the reset and the diary does not refuse it.
    clickButton(alert, QStringLiteral("OK"));
    ASSERT_TRUE(waitUntil([this] { return alerts().isEmpty(); }));
    VCManager::setAppLocked(false);
    UserDefaults::standard().set(QStringLiteral("allowPasswordReset"), false);
    // Closing the refusal left recovery mode open, so the second reset runs on the same screen
    // with the same journal; the lock state and the owner's switch are what changed.
    EXPECT_NE(reset(QStringLiteral("Reset complete")), nullptr);
    EXPECT_EQ(storedItem(), passcodeHash(QStringLiteral("5281")));
}

// The keyring answers the question whether a passcode is set, then refuses the new one.
class RecoveryKeyringRefusesTest : public RecoveryResetTest {
protected:
    // The bus address is saved before the private keyring starts, and the base set-up comes last,
    // so that the hash of 2468 it stores goes into the private keyring.
    void SetUp() override {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(keyring.start());
        RecoveryResetTest::SetUp();
    }
    // Goes past RecoveryResetTest::TearDown on purpose of order: that one writes to the keyring,
    // which a test here may have stopped. The old bus address comes back only after the screens
    // are gone.
    void TearDown() override {
        RecoveryScreenTest::TearDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    }
    PrivateKeyring keyring;
    QByteArray savedBus;
};

TEST_F(RecoveryKeyringRefusesTest, FailedStoreIsNoReset) {
    openRecovery();
    // The keyring stops only after set-up has stored the passcode and the screen is open. Handing
    // in a success result then skips the identity check and leads straight to the store that has
    // to fail.
    keyring.stopKeyring();
    recovery()->handlePasscodeResetResult(Recovery::RecoveryProgress::success());
    AlertController* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = alertTitled(QStringLiteral("Reset Failed"))); }, 20000));
    EXPECT_EQ(alert->message(),
              QStringLiteral("Your keyring did not accept the new passcode. The previous passcode still applies."));
    EXPECT_FALSE(anySeen(QStringLiteral("Reset complete")));
    // The date must be missing after a failed store, so that no cool-down begins and the user can
    // try again from the screen that is still open.
    EXPECT_FALSE(UserDefaults::standard().contains(RecoveryViewController::kLastRecoveryDateKey));
    clickButton(alert, QStringLiteral("OK"));
    EXPECT_NE(recovery(), nullptr);
}

// The keyring holds its answer to the reset's new passcode: recovery mode
// says it waits, stays responsive, and tells the outcome once it comes.
TEST_F(RecoveryKeyringRefusesTest, AHeldKeyringNeverFreezesTheReset) {
    openRecovery();
    const pid_t pid = pid_t(keyring.keyringProcessId());
    KeyringHold hold(pid);
    ASSERT_TRUE(hold.valid());
    hold.hold();
    const int kHoldMs = 6000;
    // The keyring is resumed from a separate thread because a timer on the main thread would not
    // fire if that thread were blocked, which is the very case under test; the test would then
    // hang instead of failing.
    std::thread answerer([pid, kHoldMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
        ::kill(pid, SIGCONT);
    });
    StallMonitor stalls;
    stalls.restart();
    recovery()->handlePasscodeResetResult(Recovery::RecoveryProgress::success());
    AlertController* saving = nullptr;
    // The limit is half the hold, 3000 of 6000 ms, so the waiting alert must show while the
    // keyring is still silent. It is an EXPECT because leaving the test here would destroy a
    // thread not yet joined, which ends the whole process.
    EXPECT_TRUE(waitUntil([&] { return (saving = alertTitled(QStringLiteral("Resetting Passcode..."))); }, kHoldMs / 2));
    if (saving) {
        EXPECT_EQ(saving->message(), QStringLiteral("Waiting for your keyring to save the new passcode\u2026"));
    }
    AlertController* done = nullptr;
    const bool answered = waitUntil([&] { return (done = alertTitled(QStringLiteral("Reset complete"))); }, 30000);
    // The outcome is kept in a variable and asserted only after the join, so that no early return
    // can come between starting the thread and joining it.
    answerer.join();
    ASSERT_TRUE(answered);
    // A main thread waiting on the keyring shows as a stall of the whole
    // hold; a busy machine alone makes gaps of a good part of a second.
    EXPECT_LT(stalls.longestMs(), kHoldMs / 3) << "the window froze while the keyring held its answer";
    EXPECT_EQ(alertTitled(QStringLiteral("Resetting Passcode...")), nullptr);
    EXPECT_EQ(storedItem(), passcodeHash(QStringLiteral("5281")));
    EXPECT_TRUE(UserDefaults::standard().contains(RecoveryViewController::kLastRecoveryDateKey));
}

// A keyring that does not answer is no "no passcode".
class RecoveryKeyringDown : public RecoveryScreenTest {
protected:
    void SetUp() override {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
        RecoveryScreenTest::SetUp();
    }
    void TearDown() override {
        RecoveryScreenTest::TearDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    }
    QByteArray savedBus;
};

TEST_F(RecoveryKeyringDown, ResetSaysTheKeyringIsUnavailable) {
    openRecovery();
    AlertController* alert = reset(QStringLiteral("Keyring Unavailable"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->message().contains(QStringLiteral("The passcode stays as it is.")));
    EXPECT_FALSE(anySeen(QStringLiteral("No passcode set!")));
}

}  // namespace
