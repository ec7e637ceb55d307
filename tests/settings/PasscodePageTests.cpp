// The passcode page over a real keyring, the test process's own.

#include "settings/SettingsTestSupport.h"

#include "core/KeychainService.h"
#include "passcode/ui/PasscodeStoryboard.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/ui/Switch.h"
#include "settings/ui/PasscodePage.h"
#include "support/TestEnvironment.h"

#include <QLabel>

namespace {

using Key = SettingsV3::Key;

// Runs its tests with the passcode screens registered and clears the stored passcode afterwards.
// The page is reached through the settings sheet, and its rows are looked up afresh on each call,
// so a table that rebuilds its cells leaves the helpers with no stale pointers.
class PasscodePageTest : public SettingsSheetTest {
protected:
    void SetUp() override {
        SettingsSheetTest::SetUp();
        PasscodeStoryboard::registerScreens();
        PasswordViewControllerV3::installAsPasscodeScreen();
    }
    void TearDown() override {
        // A test that stopped halfway may still have the passcode screen up. It goes before the
        // base class cleans up, and the pumped events give the dismissal time to run.
        if (PasswordViewControllerV3* screen = PasswordViewControllerV3::visibleInstance())
            screen->navigationController()->dismiss(false);
        pumpEvents(4);
        // A stored hash outlives the test that wrote it and would turn the next test's row title
        // from "Set" to "Change". With the dead bus there is no keyring to write to, so this step
        // is left out.
        if (!keyringBroken) KeychainService::savePasswordHash(std::nullopt);
        SettingsSheetTest::TearDown();
    }

    SettingsSubmenuTemplateTableViewControllerV3* openPage() {
        openSettings();
        return pushPage(QStringLiteral("Settings_SubmenuCell_Passcode"), QStringLiteral("Passcode"));
    }
    SettingTableViewCellV3* row(int section, int index) const {
        return shownPage() ? qobject_cast<SettingTableViewCellV3*>(shownPage()->tableView()->cellForRow({section, index}))
                           : nullptr;
    }
    QString passcodeTitle() const { return row(0, 0) ? row(0, 0)->mainLabel()->text() : QString(); }
    // Polls because the title depends on the keyring's answer. While no page or row exists the
    // title is empty, which counts as "not yet" and not as an error.
    bool waitForTitle(const QString& title) {
        return waitUntil([&] { return passcodeTitle() == title; }, 15000);
    }
    PasswordViewControllerV3* passcodeScreen() const { return PasswordViewControllerV3::visibleInstance(); }
    // Looks the screen up again for each key, since a key may close it. A key that closes the
    // screen must therefore be the last in the list, or the next one fails with "no passcode
    // screen".
    void typeIntoScreen(const QList<int>& keys) {
        for (int key : keys) {
            QWidget* target = passcodeScreen() ? passcodeScreen()->window() : nullptr;
            ASSERT_NE(target, nullptr) << "no passcode screen";
            target->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(target)) << "the passcode screen never became active";
            // The key goes to the field that has the focus; without one, the window itself gets
            // it.
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : target;
            QTest::keyClick(focus, Qt::Key(key));
            pumpEvents(4);
        }
    }
    void openPasscodeScreen() {
        ASSERT_TRUE(row(0, 0)->isEnabled());
        QTest::mouseClick(row(0, 0), Qt::LeftButton);
        // Waits for the appearance as well as the instance, so that keys are not sent to a screen
        // still on its way in.
        ASSERT_TRUE(waitUntil([&] { return passcodeScreen() && passcodeScreen()->isAppeared(); }, 10000));
        pumpEvents(4);
    }

    // Tells TearDown to leave the keyring alone. A derived fixture sets it when it cuts the
    // keyring off.
    bool keyringBroken = false;
};

TEST_F(PasscodePageTest, APasscodeSetFromThePageRenamesItsRowAndReopensTheJournal) {
    // Starts from a known state: the first title expected below is the one for no stored passcode.
    ASSERT_TRUE(KeychainService::savePasswordHash(std::nullopt));
    openPage();
    ASSERT_TRUE(waitForTitle(QStringLiteral("Set App Passcode...")));
    saveScreenshots(QStringLiteral("passcode-page"), sheet());

    openPasscodeScreen();
    // The one-digit passcode goes in twice, each time ended by Return; after the second Return the
    // screen must go away by itself.
    typeIntoScreen({Qt::Key_1, Qt::Key_Return, Qt::Key_1, Qt::Key_Return});
    ASSERT_TRUE(waitUntil([&] { return !passcodeScreen(); }, 10000));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Change App Passcode..."))) << passcodeTitle().toStdString();
    EXPECT_TRUE(KeychainService::loadPasswordHash().found());
    // Setting the passcode just marks the home for a full reload. The journal is reopened when the
    // home is dismissed, which is why the sequence count is checked after that.
    EXPECT_TRUE(home()->requiresFullReload());

    home()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return launch->sequences == 1; }, 10000)) << "the journal was not reopened";
}

TEST_F(PasscodePageTest, EscapeOnThePasscodeScreenChangesNothing) {
    ASSERT_TRUE(KeychainService::savePasswordHash(std::nullopt));
    openPage();
    ASSERT_TRUE(waitForTitle(QStringLiteral("Set App Passcode...")));
    openPasscodeScreen();
    // Escape comes after a digit, so a half-typed passcode is dropped too: the title, both reload
    // flags and the keyring must look as they did before.
    typeIntoScreen({Qt::Key_4, Qt::Key_Escape});
    ASSERT_TRUE(waitUntil([&] { return !passcodeScreen(); }, 10000));
    pumpEvents(6);
    EXPECT_EQ(passcodeTitle(), QStringLiteral("Set App Passcode..."));
    EXPECT_FALSE(home()->requiresFullReload());
    EXPECT_FALSE(home()->requiresDataSourceUIRefresh());
    // Asks for notFound() and not merely for the absence of found(), so a keyring that failed to
    // answer would not pass as an empty one.
    EXPECT_TRUE(KeychainService::loadPasswordHash().notFound());
}

// Both unsupported features are stored as on beforehand. The page has to show them off and
// disabled without writing that back, so each check of a switch is paired with one of the stored
// value.
TEST_F(PasscodePageTest, SwitchesOfThingsThisComputerCannotDoAreHeldOffWithTheirValuesKept) {
    SettingsV3::set(Key::allowAppleWatchTimelineData, true);
    SettingsV3::set(Key::allowBiometrics, true);
    openPage();
    SettingTableViewCellV3* biometrics = row(0, 1);
    ASSERT_NE(biometrics, nullptr);
    EXPECT_EQ(biometrics->mainLabel()->text(), QStringLiteral("Allow Biometrics Unlock"));
    EXPECT_FALSE(biometrics->mainSwitch()->isEnabled());
    EXPECT_EQ(biometrics->mainSwitch()->toolTip(), QStringLiteral("This computer offers no biometric unlock."));
    EXPECT_EQ(biometrics->mainSwitch()->accessibleDescription(), biometrics->mainSwitch()->toolTip());
    // Off, as it works here; the stored choice stays.
    EXPECT_FALSE(biometrics->mainSwitch()->isChecked());
    EXPECT_EQ(SettingsV3::getRaw(Key::allowBiometrics), QVariant(true));

    SettingTableViewCellV3* reset = row(0, 2);
    EXPECT_EQ(reset->mainLabel()->text(), QStringLiteral("Allow Reset when Locked"));
    EXPECT_TRUE(reset->mainSwitch()->isEnabled());
    // The reset switch is the usable one in this section, so a real click must reach the settings:
    // one click leaves a stored false.
    QTest::mouseClick(reset->mainSwitch(), Qt::LeftButton);
    EXPECT_EQ(SettingsV3::getRaw(Key::allowPasswordReset), QVariant(false));

    SettingTableViewCellV3* watch = row(1, 0);
    EXPECT_EQ(watch->mainLabel()->text(), QStringLiteral("Allow Watch Sync"));
    EXPECT_FALSE(watch->mainSwitch()->isChecked());
    EXPECT_FALSE(watch->mainSwitch()->isEnabled());
    // Writes the settings out first, because the last check opens a second UserDefaults on the
    // same file and so compares what is on disk, not what the shared object holds in memory.
    SettingsV3::synchronise();
    EXPECT_EQ(SettingsV3::getRaw(Key::allowAppleWatchTimelineData), QVariant(true));
    EXPECT_EQ(UserDefaults(UserDefaults::standard().filePath()).boolValue(QStringLiteral("allowAppleWatchTimelineData")),
              true);
}

// Repeats the passcode fixture with a session bus address that leads nowhere, so that keyring
// calls fail instead of answering.
class PasscodePageDeadKeyringTest : public PasscodePageTest {
protected:
    // The address and the flag are set before the base SetUp, so whatever connects to the bus from
    // there on already meets the dead address.
    void SetUp() override {
        savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString dir = testsupport::makeTempDir(QStringLiteral("nobus"));
        // The directory is newly made and nothing creates a socket in it, so connecting to this
        // path fails.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=%1/no-such-socket").arg(dir).toUtf8());
        keyringBroken = true;
        PasscodePageTest::SetUp();
    }
    // The real address comes back after the base teardown, so the cleanup still runs against the
    // dead bus and later tests find the old one.
    void TearDown() override {
        PasscodePageTest::TearDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    }
    QByteArray savedBus;
};

// A keyring that fails to answer is not taken for an empty one: the row offers to change a
// passcode, as if one were stored, where an empty keyring gives "Set App Passcode...".
TEST_F(PasscodePageDeadKeyringTest, AKeyringThatDoesNotAnswerMayHoldAPasscode) {
    openPage();
    ASSERT_TRUE(waitForTitle(QStringLiteral("Change App Passcode...")));
    openPasscodeScreen();
    // The passcode screen's own alert tells what happened.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Follows the chain of presented controllers from the passcode screen's navigation
            // controller. The first alert met decides the result by its title; a chain without an
            // alert means the wait goes on.
            for (ViewController* p = passcodeScreen() ? passcodeScreen()->navigationController() : nullptr; p;
                 p = p->presentedViewController())
                if (auto* alert = qobject_cast<AlertController*>(p))
                    return alert->title() == QStringLiteral("Keyring Unavailable");
            return false;
        },
        15000));
}

}  // namespace
