// Where the diary is kept: the storage page over real folders, the folder
// dialog answered with temporary folders.

#include "settings/SettingsTestSupport.h"

#include "entrystore/EntryV3.h"
#include "platform/FolderCloudDrive.h"
#include "platform/Paths.h"
#include "platform/ui/FileDialogs.h"
#include "settings/CloudFolderCheck.h"
#include "settings/ui/StorageLocationAndUsagePage.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>

#include <mutex>

namespace {

using Key = SettingsV3::Key;
using StoragePage = StorageLocationAndUsagePage;

// Resolves links and dots, so that paths can be compared as text. Qt gives an empty string for a
// path that does not exist, so the folder must be made first.
QString canonicalPath(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Each case pairs a folder with the exact reason expected, and a null reason means the folder is
// accepted. The refusals cover a folder that is Penmoor's own, one that holds such a folder, one
// that lies inside one, and one that is missing.
TEST(CloudFolderCheck, RefusesPenmoorsOwnFoldersAndTakesAPlainOne) {
    const QString plain = testsupport::makeTempDir(QStringLiteral("cloud"));
    // Made beforehand, so that the cache case is refused for where it lies and not for being
    // absent.
    QDir().mkpath(Paths::cacheDirectory() + QStringLiteral("/sub"));
    const struct {
        QString folder;
        const char* problem;
    } cases[] = {
        {plain, nullptr},
        {Paths::documentsDirectory(), "it is Penmoor's own data folder"},
        {QFileInfo(Paths::documentsDirectory()).path(), "it holds Penmoor's data folder"},
        {Paths::cacheDirectory() + QStringLiteral("/sub"), "it lies inside Penmoor's cache folder"},
        {Paths::configDirectory(), "it is Penmoor's own settings folder"},
        {plain + QStringLiteral("/missing"), "it is not a folder that exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const std::optional<QString> problem = CloudFolderCheck::problem(c.folder);
        if (c.problem) EXPECT_EQ(problem, QString::fromUtf8(c.problem));
        else EXPECT_EQ(problem, std::nullopt);
    }
}

// Adds two cloud folders and the steps of a person on the storage page: open it, click a row,
// answer the folder dialog, wait for an alert. Rows are addressed by section and index, both
// counted from 0.
class StoragePageTest : public SettingsSheetTest {
protected:
    void SetUp() override {
        SettingsSheetTest::SetUp();
        // EntryV3 keeps state for the whole process, so it is reset here and again in tear-down,
        // to keep one test's storage location out of the next.
        EntryV3::resetProcessState();
        d = canonicalPath(testsupport::makeTempDir(QStringLiteral("cloudD")));
        e = canonicalPath(testsupport::makeTempDir(QStringLiteral("cloudE")));
    }
    void TearDown() override {
        // The hooks set by the tests capture local variables of the test body by reference. Those
        // are gone by now, so the hook is cleared before the rest of the tear-down pumps events.
        StoragePage::setFigureJobHook({});
        SettingsSheetTest::TearDown();
        EntryV3::resetProcessState();
    }

    // Puts the cloud location straight into the settings, without the page. The reset comes last,
    // so that EntryV3 starts afresh from the values just written; call this before the page is
    // opened.
    void useCloud(const QString& folder) {
        UserDefaults::standard().set(FolderCloudDrive::folderKey(), folder);
        SettingsV3::set(Key::useiCloudIfPossible, true);
        EntryV3::resetProcessState();
    }
    SettingsSubmenuTemplateTableViewControllerV3* openPage() {
        openSettings();
        return pushPage(QStringLiteral("Settings_SubmenuCell_StorageLocationAndUsage"),
                        QStringLiteral("Storage Location & Usage"));
    }
    // Null when no settings page is on top or the table has no such cell, so a wait can poll it
    // while the page is being built.
    SettingTableViewCellV3* row(int section, int index) const {
        return shownPage() ? qobject_cast<SettingTableViewCellV3*>(shownPage()->tableView()->cellForRow({section, index}))
                           : nullptr;
    }
    QString detail(int section, int index) const {
        return row(section, index) ? row(section, index)->secondaryLabel()->text() : QString();
    }
    void select(int section, int index) {
        ASSERT_NE(row(section, index), nullptr);
        QTest::mouseClick(row(section, index), Qt::LeftButton);
        pumpEvents(4);
    }
    // Answers the folder dialog with the folder.
    void answerDialog(const QString& folder) {
        // The dialog is found by its object name among the page's children. The wait fills in the
        // pointer, which the checks below then use.
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                dialog = shownPage() ? shownPage()->findChild<QFileDialog*>(QStringLiteral("cloudFolderDialog")) : nullptr;
                return dialog && dialog->isVisible();
            },
            5000));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(FileDialogs::namesKindsByFileName(dialog));
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // Taken before setDirectory replaces it, so that a test can check where the dialog opened
        // by itself.
        dialogStart = dialog->directory().absolutePath();
        dialog->setDirectory(folder);
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // direct connection runs it before the next line. With nothing selected, a dialog in
        // Directory mode answers with the folder it is showing.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        pumpEvents(4);
    }
    // Gives null after five seconds without such an alert and reports no failure itself, so the
    // caller has to check. That also lets a test use it to show that an alert is absent.
    AlertController* waitForAlert(const QString& title) {
        AlertController* found = nullptr;
        waitUntil(
            [&] {
                for (AlertController* alert : alerts())
                    if (alert->title() == title) found = alert;
                return found != nullptr;
            },
            5000);
        return found;
    }
    // The figures sit in the last section, whose number depends on the location: section 1 of two
    // for local storage, section 2 of three in the cloud. Both of its rows must have left the
    // loading text.
    bool figuresShown() const {
        return shownPage() && detail(shownPage()->tableView()->numberOfSections() - 1, 0) != StoragePage::kLoading &&
               detail(shownPage()->tableView()->numberOfSections() - 1, 1) != StoragePage::kLoading;
    }

    // Canonical paths of two fresh temporary folders, so they can be compared as text with the
    // stored and shown locations.
    QString d;
    QString e;
    // Where the last folder dialog opened.
    QString dialogStart;
};

TEST_F(StoragePageTest, LocallyThePageHasTwoSectionsAndFiguresComeFromAWorker) {
    std::mutex held;
    // Locked before the page opens, so the job stops in the hook and the loading text can be
    // checked without a race. If the job ran on this thread, opening the page would hang here
    // instead of showing that text.
    held.lock();
    StoragePage::setFigureJobHook([&] { std::lock_guard wait(held); });
    openPage();
    ASSERT_EQ(shownPage()->tableView()->numberOfSections(), 2);
    EXPECT_EQ(shownPage()->titleForHeader(shownPage()->tableView(), 0), QStringLiteral("Data Storage & Access Location"));
    EXPECT_EQ(row(0, 0)->mainLabel()->text(), QStringLiteral("Cloud Storage"));
    EXPECT_EQ(detail(0, 0), QStringLiteral("No folder chosen"));
    EXPECT_EQ(row(0, 0)->accessoryType(), TableViewCell::AccessoryType::None);
    EXPECT_EQ(row(0, 1)->accessoryType(), TableViewCell::AccessoryType::Checkmark);
    EXPECT_EQ(detail(0, 1), EntryV3::localRootURL());
    EXPECT_EQ(detail(1, 0), StoragePage::kLoading);
    EXPECT_EQ(detail(1, 1), StoragePage::kLoading);
    // The window goes on answering while the job is held.
    bool ticked = false;
    // The timer can fire only if this thread's event loop is running, which is the proof that the
    // held job does not block the window.
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }, 2000));
    saveScreenshots(QStringLiteral("storage-local-loading"), sheet());
    // Lets the job go on. The thread that locked a std::mutex must be the one to unlock it, and
    // here both are the test's own.
    held.unlock();
    ASSERT_TRUE(waitUntil([&] { return figuresShown(); }, 10000));
    EXPECT_NE(detail(1, 0), StoragePage::kUnknown);
    // A number with a unit, such as "12.3 MB"; the size itself depends on the machine, so it is
    // not checked.
    EXPECT_TRUE(detail(1, 1).contains(QRegularExpression(QStringLiteral("^[0-9.]+ (bytes|KB|MB|GB|TB)$"))))
        << detail(1, 1).toStdString();
    // A screen reader hears the figures shown, not the wait before them.
    for (int index : {0, 1}) {
        // The spoken name is the row's title, a comma and the detail. Comparing it with the text
        // now shown catches a name set at loading time and not renewed.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row(1, index));
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Name), row(1, index)->mainLabel()->text() + QStringLiteral(", ") + detail(1, index));
    }
    saveScreenshots(QStringLiteral("storage-local"), sheet());

    // Choosing local storage again changes nothing.
    select(0, 1);
    EXPECT_TRUE(alerts().isEmpty());
}

TEST_F(StoragePageTest, ACancelledMoveStoresNothingAndAContinuedOneReopensTheJournalInTheFolder) {
    // The group serves as a witness: it must survive the cancelled move and be cleared by the one
    // that goes through.
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Travel"));
    openPage();
    select(0, 0);
    answerDialog(d);
    AlertController* ask = waitForAlert(QStringLiteral("Change Data Location?"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->message(), QStringLiteral("The app will relaunch to switch data storage and access location to "
                                             "Cloud Storage (%1).").arg(d));
    pressAlertButton(ask, QStringLiteral("Cancel"));
    // Asks whether the key exists at all, so that even an empty or false value written by the
    // cancelled move would be noticed.
    EXPECT_FALSE(UserDefaults::standard().contains(FolderCloudDrive::folderKey()));
    EXPECT_FALSE(SettingsV3::getRaw(Key::useiCloudIfPossible).isValid());
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Travel"));

    select(0, 0);
    answerDialog(d);
    pressAlertButton(waitForAlert(QStringLiteral("Change Data Location?")), QStringLiteral("Continue"));
    // The launch screen counts the reopenings. It stood at 0 through the cancelled move, so
    // exactly 1 means that only Continue reopened the journal.
    ASSERT_TRUE(waitUntil([&] { return launch->sequences == 1; }, 10000)) << "the journal was not reopened";
    EXPECT_EQ(UserDefaults::standard().stringValue(FolderCloudDrive::folderKey()), d);
    EXPECT_EQ(SettingsV3::getRaw(Key::useiCloudIfPossible), QVariant(true));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("currentDiaryGroup")));
    // The move leaves an identity file in the chosen folder. The check further down depends on it:
    // the folder must still be recognised as the same one.
    EXPECT_TRUE(QFileInfo::exists(d + QLatin1Char('/') + FolderCloudDrive::identityFileName()));
    EXPECT_EQ(EntryV3::defaultRootURL(), d);
    EXPECT_TRUE(EntryV3::currentDefaultUsesCloudStorage());
    // The check made on returning to the foreground finds the identity taken.
    EntryV3::assertCloudTokenUnchanged();
    EXPECT_EQ(EntryV3::cloudRootURL(), d);
}

// A location change the settings file did not take would be undone at the
// next start: it is told as not made, and nothing changes now either.
TEST_F(StoragePageTest, AChangeTheSettingsFileCannotTakeIsNotMadeNorAnnounced) {
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Travel"));
    UserDefaults& store = UserDefaults::standard();
    // Writes the settings file first, so that there is one to remove below and nothing older is
    // waiting to be written.
    ASSERT_TRUE(store.synchronize());
    // A folder where the settings file is: every write of the store fails.
    const QString file = store.filePath();
    ASSERT_TRUE(QFile::remove(file));
    // Writing a file below the old path turns that path into a folder. A write to it then fails
    // whatever the user's rights are, which permission bits would not ensure for root.
    testsupport::writeFile(file + QStringLiteral("/in the way"), "x");
    openPage();
    select(0, 0);
    answerDialog(d);
    pressAlertButton(waitForAlert(QStringLiteral("Change Data Location?")), QStringLiteral("Continue"));
    AlertController* told = waitForAlert(QStringLiteral("Data Location Not Changed"));
    ASSERT_NE(told, nullptr);
    // Only the start and the end of the message are fixed; the reason for the failure stands
    // between them.
    EXPECT_TRUE(told->message().startsWith(QStringLiteral("Penmoor could not save its settings: ")))
        << told->message().toStdString();
    EXPECT_TRUE(told->message().endsWith(QStringLiteral(" The data location stays as it was.")));
    saveScreenshots(QStringLiteral("storage-location-not-saved"), sheet(), told->window());
    // Gives a reopening that was queued by mistake the time to happen, since a count of 0 read too
    // early would prove nothing.
    pumpEvents(10);
    EXPECT_EQ(launch->sequences, 0) << "the change was announced by reopening the journal";
    // The values in memory must be as before too: a folder left in the store would take effect
    // with the next write that succeeds.
    EXPECT_FALSE(store.contains(FolderCloudDrive::folderKey()));
    EXPECT_FALSE(SettingsV3::getRaw(Key::useiCloudIfPossible).isValid());
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Travel"));
    EXPECT_EQ(EntryV3::defaultRootURL(), EntryV3::localRootURL());
    pressAlertButton(told, QStringLiteral("OK"));

    // With the obstacle gone the store can write again. The file is then read through a new
    // UserDefaults, which shows that the refused change was not merely waiting in memory to reach
    // the disk.
    QDir(file).removeRecursively();
    EXPECT_TRUE(store.synchronize());
    EXPECT_FALSE(UserDefaults(file).contains(FolderCloudDrive::folderKey()));
}

TEST_F(StoragePageTest, PenmoorsOwnFoldersAreRefusedWithNothingStored) {
    QDir().mkpath(Paths::cacheDirectory() + QStringLiteral("/sub"));
    // The data folder itself, its parent and a folder inside the cache. They are canonical because
    // the alert quotes the path and the test compares that text.
    const QString refused[] = {canonicalPath(Paths::documentsDirectory()),
                               canonicalPath(QFileInfo(Paths::documentsDirectory()).path()),
                               canonicalPath(Paths::cacheDirectory() + QStringLiteral("/sub"))};
    // Started from elsewhere, with no folder chosen yet, the dialog opens at home.
    const QString startedIn = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(testsupport::makeTempDir(QStringLiteral("elsewhere"))));
    openPage();
    for (const QString& folder : refused) {
        SCOPED_TRACE(folder.toStdString());
        select(0, 0);
        answerDialog(folder);
        // Holds in the later rounds as well: a refused folder is not remembered as the place to
        // start from.
        EXPECT_EQ(dialogStart, QDir::homePath());
        AlertController* alert = waitForAlert(QStringLiteral("Folder Not Usable"));
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->message().startsWith(QStringLiteral("Penmoor cannot keep the diary in '%1': ").arg(folder)))
            << alert->message().toStdString();
        if (folder == refused[0]) saveScreenshots(QStringLiteral("storage-folder-not-usable"), sheet(), alert->window());
        pressAlertButton(alert, QStringLiteral("OK"));
        EXPECT_FALSE(UserDefaults::standard().contains(FolderCloudDrive::folderKey()));
        EXPECT_FALSE(SettingsV3::getRaw(Key::useiCloudIfPossible).isValid());
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(startedIn);
}

TEST_F(StoragePageTest, InTheCloudAPlaceholderTellsThatSomeDataIsNotHere) {
    // A hidden name ending in .icloud is how iCloud Drive marks a file that is not downloaded.
    // Here Diary_TEXT.txt is present only as such a placeholder, and the page has to notice it.
    testsupport::writeFile(d + QStringLiteral("/Penmoor/Travel/ENTRY_1/.Diary_TEXT.txt.icloud"), "");
    useCloud(d);
    openPage();
    // A cloud location adds a section between the places and the figures: its row 0 tells the
    // state of the data and its row 1 asks for a full download. The places gain a third row for
    // changing the folder.
    ASSERT_EQ(shownPage()->tableView()->numberOfSections(), 3);
    EXPECT_EQ(row(0, 0)->accessoryType(), TableViewCell::AccessoryType::Checkmark);
    EXPECT_EQ(detail(0, 0), d);
    EXPECT_EQ(row(0, 2)->mainLabel()->text(), QStringLiteral("Change Cloud Folder..."));
    // The state in section 1 and the figures in the last section are separate texts, so both are
    // waited for before the picture is taken.
    ASSERT_TRUE(waitUntil([&] { return detail(1, 0) != StoragePage::kLoading && figuresShown(); }, 10000));
    EXPECT_EQ(detail(1, 0), QStringLiteral("Some diary data may be unavailable offline."));
    saveScreenshots(QStringLiteral("storage-cloud"), sheet());

    // The sync client fetches by itself: asking only says so.
    select(1, 1);
    AlertController* done = waitForAlert(QStringLiteral("Full Download & Update Scheduled"));
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->message().contains(QStringLiteral("your cloud folder")));
    pressAlertButton(done, QStringLiteral("OK"));
}

TEST_F(StoragePageTest, ACloudFolderGoneWhenTheDownloadRequestEndsIsReported) {
    useCloud(d);
    openPage();
    ASSERT_TRUE(waitUntil([&] { return figuresShown(); }, 10000));
    // The hook is set once the first figures are in, so it is the download request's job that gets
    // held and not the one that measures.
    std::mutex held;
    held.lock();
    StoragePage::setFigureJobHook([&] { std::lock_guard wait(held); });
    select(1, 1);
    // Seeing the waiting alert shows that the request has begun, while the lock keeps its job from
    // looking at the folder yet. The removal below therefore falls between the two.
    ASSERT_NE(waitForAlert(QStringLiteral("Triggering Full Download & Sync...")), nullptr);
    // Gone before the job looks at it.
    QDir(d).removeRecursively();
    held.unlock();
    AlertController* gone = waitForAlert(QStringLiteral("Cloud Storage Not Accessible"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->message(), QStringLiteral("The cloud folder is not available; check that it is mounted."));
    // Waits its full five seconds when the alert is gone, so the test ends that much later when it
    // passes.
    EXPECT_EQ(waitForAlert(QStringLiteral("Triggering Full Download & Sync...")), nullptr) << "the waiting alert stayed";
}

TEST_F(StoragePageTest, AnotherCloudFolderThenLocalStorage) {
    testsupport::writeFile(d + QStringLiteral("/Penmoor/Travel/ENTRY_1/Diary_TEXT.txt"), "D");
    useCloud(d);
    openPage();
    // D's identity is made at its first use, as the page opens.
    const QStringList before = QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    select(0, 2);
    answerDialog(e);
    pressAlertButton(waitForAlert(QStringLiteral("Change Data Location?")), QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil([&] { return launch->sequences == 1; }, 10000));
    EXPECT_EQ(EntryV3::defaultRootURL(), e);
    EntryV3::assertCloudTokenUnchanged();
    EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(testsupport::readFile(d + QStringLiteral("/Penmoor/Travel/ENTRY_1/Diary_TEXT.txt")), "D");

    // The reopening closes the sheet. Without this wait the next openPage could find the old home
    // still there and push its page onto a sheet about to go.
    ASSERT_TRUE(waitUntil([&] { return !launch->presentedViewController(); }, 10000));
    openPage();
    select(0, 1);
    AlertController* ask = waitForAlert(QStringLiteral("Change Data Location?"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->message(),
              QStringLiteral("The app will relaunch to switch data storage and access location to Local Storage."));
    pressAlertButton(ask, QStringLiteral("Continue"));
    // The count goes on from the first move, so the second one makes it 2.
    ASSERT_TRUE(waitUntil([&] { return launch->sequences == 2; }, 10000));
    EXPECT_EQ(EntryV3::defaultRootURL(), EntryV3::localRootURL());
    // Going back to local storage stores false instead of removing the key, and the cloud folder
    // stays stored beside it.
    EXPECT_EQ(SettingsV3::getRaw(Key::useiCloudIfPossible), QVariant(false));
    EXPECT_EQ(UserDefaults::standard().stringValue(FolderCloudDrive::folderKey()), e) << "the folder is kept";
}

TEST_F(StoragePageTest, ADataFolderThatCannotBeMeasuredSaysUnknownAndLogsWhy) {
    const QString documents = Paths::documentsDirectory();
    const QString away = documents + QStringLiteral(".away");
    // Guards the flag and the swapped folders between the thread that runs the hook and the test's
    // own.
    std::mutex swap;
    bool swapped = false;
    // The data folder is no folder while the figures are worked out.
    StoragePage::setFigureJobHook([&] {
        std::lock_guard lock(swap);
        // The hook can run more than once. A second swap would try to move the plain file instead
        // of the data folder, so later calls leave at once.
        if (swapped) return;
        swapped = true;
        writeLog(std::nullopt);
        QDir().rename(documents, away);
        testsupport::writeFile(documents, "not a folder");
    });
    openPage();
    ASSERT_TRUE(waitUntil([&] { return figuresShown(); }, 10000));
    EXPECT_EQ(detail(1, 0), StoragePage::kUnknown);
    {
        // The real folder is put back under the same lock, before the tear-down that needs it. The
        // plain file has to go first, since it holds the name.
        std::lock_guard lock(swap);
        QFile::remove(documents);
        QDir().rename(away, documents);
    }
    bool logged = false;
    for (const QString& line : testsupport::logMessages())
        logged = logged || line.startsWith(QStringLiteral("Cannot query total (local+cache) storage! "));
    EXPECT_TRUE(logged);
}

}  // namespace
