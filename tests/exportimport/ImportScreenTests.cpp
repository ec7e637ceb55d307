/*
 * Drives the import screen through key presses, picked paths and alert buttons, and checks what
 * the dialogs, alerts and launch screen then show. The fixture presents the screen in a navigation
 * sheet over the launch screen and counts how often the journal is unloaded. A test either
 * replaces the importer with a lambda or lets the real one run on a file. Results arrive through
 * the event loop, so tests wait for a visible state before checking it. The importer, model hooks,
 * storyboard registrations and app lock are static state, so the fixture sets them up again for
 * each test.
 */
#include "core/ui/MyNavigationController.h"
#include "exportimport/ui/ExportImportStoryboard.h"
#include "exportimport/ui/ImportTableViewControllerV3.h"
#include "SheetScreenshots.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/LockServiceTestSupport.h"
#include "shell/OpenJournalModel.h"
#include "shell/ui/MainMenuBar.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <semaphore>

namespace {

// The import screen in a sheet over a stand-in launch screen, as the settings
// show it, with the import itself replaced where a test says so.
class ImportScreenTest : public LockServiceTest {
protected:
    // The base class comes first because it supplies the window and the launch screen. A failed
    // ASSERT in here skips the test body, but TearDown still runs.
    void SetUp() override {
        LockServiceTest::SetUp();
        OpenJournalModel::Hooks model;
        // Captures the fixture, so TearDown has to uninstall the hooks before the fixture is
        // destroyed.
        model.unloadEntries = [this] { ++unloads; };
        OpenJournalModel::install(model);
        // Registration has to come between this clearing and the lookup by identifier below, which
        // can only find registered screens.
        Storyboard::removeAll(QStringLiteral("MainV3"));
        ExportImportStoryboard::registerScreens();
        window->resize(900, 700);
        VCManager::setAppLocked(false);
        auto* made = Storyboard(QStringLiteral("MainV3"))
                         .instantiateViewController(ImportTableViewControllerV3::kStoryboardIdentifier);
        screen = qobject_cast<ImportTableViewControllerV3*>(made);
        ASSERT_NE(screen, nullptr);
        stack = new MyNavigationController(screen);
        stack->setPreferredContentSize(QSize(600, 420));
        launch->present(stack, false);
        // Presenting is not finished when present returns; test bodies rely on the screen having
        // appeared.
        ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }, 10000));
        pumpEvents(4);
    }
    // The importer goes first because it may hold references to locals of the finished test. The
    // sheet is dismissed and its events pumped while the model hooks are still installed, and the
    // base class takes the window away last.
    void TearDown() override {
        ImportTableViewControllerV3::setImporter({});
        if (launch->presentedViewController()) launch->dismiss(false);
        pumpEvents(6);
        OpenJournalModel::uninstall();
        Storyboard::removeAll(QStringLiteral("MainV3"));
        LockServiceTest::TearDown();
    }

    // Follows the chain of presented controllers to its end. Returns null when the topmost one is
    // not an alert, for instance when only the sheet is up.
    AlertController* topAlert() const {
        ViewController* top = launch;
        while (top->presentedViewController()) top = top->presentedViewController();
        return qobject_cast<AlertController*>(top);
    }

    // A failed ASSERT leaves only this helper, so callers check for themselves that the dialog
    // opened.
    void pressOnRow(int key) {
        TableViewCell* row = screen->standardImportCell();
        ASSERT_NE(row, nullptr);
        row->setFocus();
        QTest::keyClick(row, Qt::Key(key));
        pumpEvents(4);
    }

    void saveScreenshots(const QString& name) {
        // Presented by the screen inside the sheet when not over the launch screen.
        saveSheetScreenshots(*window, stack->window(), [this] { return topAlert() ? topAlert() : screen->importingAlert(); },
                             name);
    }

    ImportTableViewControllerV3* screen = nullptr;
    MyNavigationController* stack = nullptr;
    int unloads = 0;
};

TEST_F(ImportScreenTest, TheRowOpensTheFileDialogAndCancelStartsNothing) {
    EXPECT_EQ(screen->standardImportCell()->accessibleName(), QStringLiteral("Import from ZIP Backup..."));
    saveScreenshots(QStringLiteral("import-screen"));
    // Counts the calls, so an import started by mistake shows up as a number and touches no files.
    int imports = 0;
    ImportTableViewControllerV3::setImporter([&](const QString&, const ZipExtractor::Progress&, const std::atomic<bool>*) {
        ++imports;
        return DataImporter::Result{};
    });
    for (const int key : {Qt::Key_Return, Qt::Key_Space}) {
        pressOnRow(key);
        QFileDialog* dialog = screen->fileDialog();
        ASSERT_NE(dialog, nullptr) << "no file dialog after key " << key;
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("ZIP archives (*.zip)")});
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(FileDialogs::namesKindsByFileName(dialog));
        dialog->reject();
        // The screen must have let go of the first dialog, or the second key could pass by finding
        // the old one.
        ASSERT_TRUE(waitUntil([&] { return screen->fileDialog() == nullptr; }, 5000));
    }
    // There is no state to wait for when nothing should happen, so a wrongly started import gets a
    // few event rounds to show itself.
    pumpEvents(6);
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(screen->importingAlert(), nullptr);
    EXPECT_EQ(topAlert(), nullptr);
    // Picking nothing starts nothing either.
    screen->documentPickerDidPickDocuments({});
    pumpEvents(4);
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(screen->importingAlert(), nullptr);
}

TEST_F(ImportScreenTest, ProgressShowsInPlaceAndSuccessOpensThePicker) {
    std::binary_semaphore release(0);
    std::atomic<bool> running{false};
    QString picked;
    ImportTableViewControllerV3::setImporter(
        [&](const QString& archive, const ZipExtractor::Progress& progress, const std::atomic<bool>*) {
            // Written before running is set and read only after running is seen true, so the plain
            // string needs no lock of its own.
            picked = archive;
            running = true;
            // 10 of 200 is the 5% awaited below; this one value travels through the real progress
            // callback.
            progress(10, 200);
            release.acquire();
            DataImporter::Result result;
            result.success = true;
            result.journals = {QStringLiteral("Travel - 20240305140709")};
            return result;
        });
    // Two paths are handed over, and only the first is imported.
    screen->documentPickerDidPickDocuments({QStringLiteral("/first.zip"), QStringLiteral("/second.zip")});
    ASSERT_TRUE(waitUntil([&] { return running.load(); }, 10000));
    EXPECT_EQ(picked, QStringLiteral("/first.zip"));
    AlertController* alert = screen->importingAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Importing..."));
    EXPECT_TRUE(alert->actions().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return alert->message() == QStringLiteral("Unzipping... (5%)"); }, 5000));

    // Percentages are cut, not rounded: 199 of 200 is 99.5 and shows 99. Done equal to total means
    // finished, even for 0 of 0, while 3 of 0 shows 0% without dividing by zero. The finished text
    // gives way to a percentage again, so only the latest pair counts.
    const struct {
        quint64 done, total;
        const char* message;
    } steps[] = {
        {50, 200, "Unzipping... (25%)"},
        {199, 200, "Unzipping... (99%)"},
        {0, 0, "Unzipped! Validating and Recreating Journal..."},
        {3, 0, "Unzipping... (0%)"},
        {200, 200, "Unzipped! Validating and Recreating Journal..."},
    };
    for (const auto& step : steps) {
        // Called directly on the test's thread, so the message can be checked without waiting.
        screen->unzipProgress(step.done, step.total);
        EXPECT_EQ(alert->message(), QString::fromUtf8(step.message)) << step.done << "/" << step.total;
        EXPECT_EQ(screen->importingAlert(), alert);  // the same alert, its message changed in place
    }
    // The last step left the finished text, so a percentage is put back for the screenshot.
    screen->unzipProgress(50, 200);
    pumpEvents(4);
    saveScreenshots(QStringLiteral("import-progress"));

    // Lets the importer return its success; the alert may be gone from here on, so the pointer is
    // not used again.
    release.release();
    // The launch screen takes the sheet away, closes the journal and shows the picker.
    ASSERT_TRUE(waitUntil([&] { return launch->pickers == 1; }, 10000));
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    EXPECT_EQ(unloads, 1);
}

// Installs no importer, so the real one runs. The file has the right extension but plain text
// inside, so the failure has to come from its content.
TEST_F(ImportScreenTest, AFileThatIsNoArchiveEndsInTheErrorAlert) {
    const QString notZip = testsupport::makeTempDir(QStringLiteral("pick")) + QStringLiteral("/notes.zip");
    testsupport::writeFile(notZip, "Dear diary");
    screen->documentPickerDidPickDocuments({notZip});
    AlertController* error = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The progress alert can be on top first, so the title is compared as well.
            error = topAlert();
            return error && error->title() == QStringLiteral("Error") && error->isAppeared();
        },
        20000));
    // The general failure text, a blank line, then the specific reason.
    EXPECT_EQ(error->message(), ImportTableViewControllerV3::failureMessage + QStringLiteral("\n\n") +
                                    QStringLiteral("The file is not a ZIP archive, or it is damaged or incomplete."));
    ASSERT_EQ(error->actions().size(), 1);
    EXPECT_EQ(error->actions().first().title(), QStringLiteral("Dismiss"));
    EXPECT_EQ(screen->importingAlert(), nullptr);
    pumpEvents(4);
    saveScreenshots(QStringLiteral("import-error"));
    // The journal stays open and the screen stays.
    EXPECT_EQ(unloads, 0);
    EXPECT_EQ(launch->pickers, 0);
    error->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return topAlert() == nullptr; }, 5000));
    // Dismissing the error takes away only the alert, not the sheet beneath it.
    EXPECT_EQ(launch->presentedViewController(), stack);
}

// The menu bar asks the keyring whether a passcode is set.
class ImportMenuTest : public ImportScreenTest {};

TEST_F(ImportMenuTest, TheMenuItemIsOffWhileLocked) {
    // Owned by the window, which is why the test waits at its end for the menu's passcode check to
    // finish.
    auto* menu = new MainMenuBar(window.get());
    QAction* item = menu->action(QStringLiteral("importBackupAction"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Import Backup..."));
    EXPECT_TRUE(item->isEnabled());
    VCManager::setAppLocked(true);
    ASSERT_TRUE(waitUntil([&] { return !item->isEnabled(); }, 5000));
    // A trigger that raced the lock opens nothing.
    launch->dismiss(false);
    pumpEvents(4);
    // The sheet was dismissed just before, so a presented controller could only come from this
    // trigger.
    item->trigger();
    pumpEvents(6);
    EXPECT_EQ(launch->presentedViewController(), nullptr);
    // The item has to come back by itself after unlocking.
    VCManager::setAppLocked(false);
    ASSERT_TRUE(waitUntil([&] { return item->isEnabled(); }, 5000));
    // Its keyring questions answered before the window goes.
    ASSERT_TRUE(waitUntil([menu] { return !menu->isCheckingPasscode(); }, 20000));
}

}  // namespace
