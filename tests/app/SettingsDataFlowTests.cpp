// The settings that guard and place the diary, as a person uses them: a
// passcode set in Settings guards the next start, and the diary moves into a
// folder chosen in the folder dialog, where new entries then go.

#include "AppFlowSupport.h"
#include "passcode/ui/PasswordViewControllerV3.h"
#include "platform/FolderCloudDrive.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"
#include "settings/ui/SettingsNavigationController.h"
#include "settings/ui/SettingsTableViewControllerV3.h"

#include <QFileDialog>
#include <QPushButton>

namespace {

using namespace appflow;

// A plain function, so it can be handed to waitUntil by name and negated inside lambdas that
// capture nothing.
bool passcodeScreenShows() { return !visibleWidgets<PasswordViewControllerV3>().isEmpty(); }

// The settings sheet, whichever of its screens is on top.
bool settingsShow() { return !visibleWidgets<SettingsNavigationController>().isEmpty(); }

// Steps shared by the child phase, which changes the settings in its own process, and by the flow
// tests, which check the result. An ASSERT inside a helper ends that helper only, not the test
// that called it.
class SettingsDataFlow : public AppFlow {
protected:
    void openSettings() {
        press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        ASSERT_TRUE(waitUntil(settingsShow, 10000)) << "no settings";
        QWidget* sheet = visibleWidgets<SettingsTableViewControllerV3>().first()->window();
        // Key presses and focus depend on the active window, so the sheet is made active before
        // any step goes on.
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet)) << "the settings never became active";
        pumpEvents(4);
    }
    // Takes either a row's name or its visible text. The row is looked up again on each poll, so
    // one that appears late or is rebuilt is still found, and it must be enabled because a
    // disabled widget ignores the click.
    void clickRow(const QString& nameOrText) {
        TableViewCell* row = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (row = settingsRow(nameOrText)) && row->isEnabled(); }, 15000))
            << "no row " << nameOrText.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        pumpEvents(4);
    }
    // Looks for the passcode screen before each digit and activates its window if another one has
    // taken over, so no digit of the code goes astray. The key is found by offset: '3' minus '0'
    // is 3, giving Qt::Key_3.
    void enterCode(const QString& digits) {
        for (const QChar digit : digits) {
            QWidget* screen = visibleWidgets<PasswordViewControllerV3>().value(0);
            if (screen && QApplication::activeWindow() != screen->window()) {
                screen->window()->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(screen->window())) << "the passcode screen never became active";
            }
            press(QKeySequence(Qt::Key_0 + (digit.unicode() - u'0')));
        }
        press(QKeySequence(Qt::Key_Return));
        pumpEvents(4);
    }
};

class SettingsDataChildPhase : public SettingsDataFlow {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so an ordinary run
        // of all tests does not carry out this phase on its own.
        if (!inChildPhase()) GTEST_SKIP() << "runs only as a phase of its flow";
        SettingsDataFlow::SetUp();
    }
};

TEST_F(SettingsDataChildPhase, SetThePasscodeInSettings) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    openSettings();
    clickRow(QStringLiteral("Settings_SubmenuCell_Passcode"));
    clickRow(QStringLiteral("Set App Passcode..."));
    ASSERT_TRUE(waitUntil(passcodeScreenShows, 10000)) << "no passcode screen";
    enterCode(QStringLiteral("1234"));
    // The code is asked for twice when it is set, and the screen closes only after the matching
    // repeat.
    enterCode(QStringLiteral("1234"));
    ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); }, 10000)) << "the passcode screen stayed";
    // The row's changed wording shows that the settings have taken note of the new passcode.
    ASSERT_TRUE(waitUntil([] { return settingsRow(QStringLiteral("Change App Passcode...")) != nullptr; }, 15000));
    screenshots(QStringLiteral("settings-passcode"));
    QWidget* sheet = visibleWidgets<SettingsNavigationController>().first()->window();
    // The sheet has to be active again after the passcode screen has closed, or Esc would not
    // reach it.
    sheet->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet)) << "the settings never became active";
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([] { return !settingsShow(); }, 10000)) << "Esc left the settings open";
    // Closing the settings reopens the journal.
    ASSERT_NE(waitForTimeline(), nullptr);
    quit();
}

using SettingsDataFlowTest = SettingsDataFlow;

TEST_F(SettingsDataFlowTest, APasscodeSetInSettingsGuardsTheNextStart) {
    ASSERT_TRUE(runChildPhase(QStringLiteral("SettingsDataChildPhase.SetThePasscodeInSettings")));
    // Checks what the child process left in the keychain before starting, so a passcode that was
    // never saved is told apart from a start that failed to ask for it.
    ASSERT_TRUE(KeychainService::loadPasswordHash().found());
    start();
    ASSERT_TRUE(waitUntil(passcodeScreenShows, 20000)) << "the next start did not ask for the passcode";
    // No timeline may exist behind the passcode screen while the diary is locked.
    EXPECT_EQ(timeline(), nullptr);
    enterCode(QStringLiteral("1234"));
    ASSERT_TRUE(waitUntil([] { return !passcodeScreenShows(); }, 10000)) << "1234 did not unlock";
    ASSERT_NE(waitForTimeline(), nullptr);
}

TEST_F(SettingsDataFlowTest, TheDiaryMovesToAFolderChosenInTheDialogAndNewEntriesGoThere) {
    // The canonical path has its symbolic links resolved, because the path is later compared as
    // plain text with the stored folder and the diary's root. It would be empty for a folder that
    // does not exist, so the folder is made first.
    const QString cloud = QFileInfo(testsupport::makeTempDir(QStringLiteral("synced"))).canonicalFilePath();
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    openSettings();
    clickRow(QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage"));
    ASSERT_TRUE(waitUntil([] { return settingsRow(QStringLiteral("Local Storage")) != nullptr; }, 10000));
    ASSERT_TRUE(waitUntil([] { return !anyVisibleTextContains(QStringLiteral("Loading...")); }, 15000));
    screenshots(QStringLiteral("settings-storage"));

    clickRow(QStringLiteral("Cloud Storage"));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleWidgets<QFileDialog>().value(0)) != nullptr; }, 10000))
        << "no folder dialog";
    dialog->setDirectory(cloud);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object. The
    // direct connection runs it before invokeMethod returns.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    pumpEvents(6);
    answerAlert(QStringLiteral("Change Data Location?"), QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil([] { return !settingsShow(); }, 10000)) << "the settings stayed open";
    EXPECT_EQ(UserDefaults::standard().stringValue(FolderCloudDrive::folderKey()), cloud);
    EXPECT_EQ(UserDefaults::standard().boolValue(QStringLiteral("useICloudIfPossible")), true);
    ASSERT_NE(waitForTimeline(), nullptr);
    // The root is read only once the timeline is back, when the journal has been reopened after
    // the move.
    EXPECT_EQ(EntryV3::defaultRootURL(), cloud);

    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "the window never became active";
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    ASSERT_TRUE(waitUntil(
        [&] {
            // Each poll starts a new search, since an iterator made once could miss files written
            // later. The temporary folder is this test's own, and one Diary_INFO.json at any depth
            // under Penmoor is enough.
            QDirIterator entries(cloud + QStringLiteral("/Penmoor"), {QStringLiteral("Diary_INFO.json")}, QDir::Files,
                                 QDirIterator::Subdirectories);
            return entries.hasNext();
        },
        15000))
        << "the new entry was not written in the chosen folder";
    // The identity file lies at the top of the chosen folder, beside Penmoor and not inside it.
    EXPECT_TRUE(QFile::exists(cloud + QLatin1Char('/') + FolderCloudDrive::identityFileName()));
}

}  // namespace
