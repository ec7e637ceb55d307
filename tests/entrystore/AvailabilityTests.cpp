/*
 * Checks how EntryV3 decides whether a journal's files are on this machine, and which journals it
 * asks the cloud drive to download. Without the strict flag the answer follows the file names
 * found below the folder; with it, a journal under the cloud root is judged by what the drive
 * reports for its items. The tests steer the drive through item statuses, placeholders and errors,
 * and read back the requests it recorded. Drive and EntryV3 state carries over from one table case
 * to the next, so the loops clear or set it again each time.
 */
#include "JournalTestSupport.h"

using namespace journaltest;

namespace {

const QString kJournal = QStringLiteral("Trips");

}  // namespace

class Availability : public TwoRootsTest {
protected:
    // A journal with one entry whose files are given relative to the entry folder.
    QString journalWith(const QString& root, const QStringList& files) {
        const QString folder = groupFolder(root, kJournal);
        // The cases in a loop share one journal folder per root, so a placeholder left by the case
        // before would make the next one look inaccessible.
        QDir(folder).removeRecursively();
        const QString entry = folder + QStringLiteral("/ENTRY_1");
        // The entry folder is made even when the list of files is empty, which the "empty entry
        // folder" case needs.
        QDir().mkpath(entry);
        for (const QString& f : files) testsupport::writeFile(entry + QLatin1Char('/') + f, "x");
        return folder;
    }
};

TEST_F(Availability, NotStrictLooksForPlaceholderNamesAnywhereBelow) {
    struct Case {
        const char* what;
        QStringList files;
        bool accessible;
    };
    // A placeholder has both marks, a leading full stop and the .icloud ending.
    // ".Diary_TEXT.txt.icloud" counts, while "Diary_TEXT.txt.icloud" and ".Diary_TEXT.txt" each
    // have only one and pass as ordinary files. One placeholder at any depth is enough to make the
    // journal inaccessible, and a folder with no files is accessible.
    const Case cases[] = {
        {"all files present", {QStringLiteral("Diary_TEXT.txt"), QStringLiteral("Diary_INFO.json")}, true},
        {"text file still in the cloud", {QStringLiteral(".Diary_TEXT.txt.icloud")}, false},
        {"attachment deep below still in the cloud", {QStringLiteral("Diary_TEXT.txt"), QStringLiteral("sub/.photo.jpg.icloud")}, false},
        {"no leading full stop", {QStringLiteral("Diary_TEXT.txt.icloud")}, true},
        {"no .icloud ending", {QStringLiteral(".Diary_TEXT.txt")}, true},
        {"empty entry folder", {}, true},
    };
    // Both roots must give the same answers, since the names alone decide here; the strict test
    // below expects a difference between them.
    for (const QString& root : {local, cloud}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in " << root.toStdString());
            const QString folder = journalWith(root, c.files);
            EXPECT_EQ(EntryV3::verifyAllLocallyAccessible(folder, false), c.accessible);
            EXPECT_EQ(EntryV3::verifyGroupLocallyAccessible(kJournal, false, root), c.accessible);
        }
    }
    // A folder that cannot be read is not accessible; nor is a name leaving the diary.
    EXPECT_FALSE(EntryV3::verifyAllLocallyAccessible(groupFolder(cloud, QStringLiteral("Missing")), false));
    // The name ".." would lead out of the journal's place under the root to a folder that may well
    // be readable, so it has to be refused as a name.
    EXPECT_FALSE(EntryV3::verifyGroupLocallyAccessible(QStringLiteral(".."), false, cloud));
}

TEST_F(Availability, StrictAsksTheCloudDriveAboutItsOwnItems) {
    using Status = CloudDrive::DownloadStatus;
    struct Case {
        const char* what;
        bool inCloud;
        QStringList files;
        // With nullopt no status is set for the file and the drive answers for itself.
        std::optional<CloudDrive::ItemStatus> textStatus;  // reported for "Diary_TEXT.txt"
        bool accessible;
    };
    // A running download makes a file inaccessible even when its status is current, and so does a
    // copy that is downloaded but not current. When the drive gives no downloading value, the file
    // passes even with notDownloaded. The last case is the same name that fails without the strict
    // flag: under the local root the strict check lets it through.
    const Case cases[] = {
        {"cloud files all current", true, {QStringLiteral("Diary_TEXT.txt")}, std::nullopt, true},
        {"cloud placeholder", true, {QStringLiteral(".Diary_TEXT.txt.icloud")}, std::nullopt, false},
        {"cloud file downloading", true, {QStringLiteral("Diary_TEXT.txt")},
         CloudDrive::ItemStatus{true, true, Status::current}, false},
        {"cloud file older than the cloud's", true, {QStringLiteral("Diary_TEXT.txt")},
         CloudDrive::ItemStatus{true, false, Status::downloaded}, false},
        {"cloud file without a download state", true, {QStringLiteral("Diary_TEXT.txt")},
         CloudDrive::ItemStatus{true, std::nullopt, Status::notDownloaded}, true},
        {"local placeholder-like name", false, {QStringLiteral(".Diary_TEXT.txt.icloud")}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = c.inCloud ? cloud : local;
        const QString folder = journalWith(root, c.files);
        const QString text = folder + QStringLiteral("/ENTRY_1/Diary_TEXT.txt");
        drive->setItemStatus(text, c.textStatus);
        EXPECT_EQ(EntryV3::verifyAllLocallyAccessible(folder, true), c.accessible);
        // The status belongs to the path, and the cloud cases reuse the same path, so it is taken
        // away before the next case.
        drive->setItemStatus(text, std::nullopt);
    }
}

TEST_F(Availability, APlaceholderWhoseDownloadWasAskedForIsDownloading) {
    const QString folder = journalWith(cloud, {QStringLiteral("Diary_TEXT.txt")});
    const QString text = folder + QStringLiteral("/ENTRY_1/Diary_TEXT.txt");
    // The drive swaps the text file for its placeholder, and the status is then asked for under
    // the placeholder's name. No download is running until one is requested.
    ASSERT_TRUE(drive->leavePlaceholder(text));
    const QString placeholder = folder + QStringLiteral("/ENTRY_1/.Diary_TEXT.txt.icloud");
    EXPECT_EQ(drive->itemStatus(placeholder).downloading, false);

    EntryV3::triggerCloudGroupDownload(kJournal);
    EXPECT_EQ(drive->itemStatus(placeholder).downloading, true);
    // Asking for the download is not enough: the journal stays inaccessible until the drive
    // completes it. One file was pending, so completeDownloads returns 1, and after that both
    // kinds of check pass.
    EXPECT_FALSE(EntryV3::verifyAllLocallyAccessible(folder, true));
    EXPECT_EQ(drive->completeDownloads(), 1);
    EXPECT_TRUE(EntryV3::verifyAllLocallyAccessible(folder, true));
    EXPECT_TRUE(EntryV3::verifyAllLocallyAccessible(folder, false));
}

TEST_F(Availability, CloudDownloadOfAJournal) {
    struct Case {
        const char* what;
        bool cloudDefault;
        bool cloudAvailable;
        std::optional<QString> current;
        std::optional<QString> asked;
        QStringList expected;  // journals whose download is requested
    };
    // A named journal is requested whenever the cloud is available, whatever the default root is.
    // Without a name the current journal is used, but only if the default root is the cloud:
    // "Work" is requested in the third case and not in the fourth.
    const Case cases[] = {
        {"named journal", true, true, std::nullopt, QStringLiteral("Trips"), {QStringLiteral("Trips")}},
        {"named journal while the default root is local", false, true, std::nullopt, QStringLiteral("Trips"),
         {QStringLiteral("Trips")}},
        {"current journal", true, true, QStringLiteral("Work"), std::nullopt, {QStringLiteral("Work")}},
        {"current journal while the default root is local", false, true, QStringLiteral("Work"), std::nullopt, {}},
        {"no current journal", true, true, std::nullopt, std::nullopt, {}},
        {"no cloud", false, false, std::nullopt, QStringLiteral("Trips"), {}},
        {"a name leaving the diary", true, true, std::nullopt, QStringLiteral(".."), {}},
    };
    const QString cloudPath = cloud;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drive->setIdentityToken(c.cloudAvailable ? std::optional<QString>(QStringLiteral("account-1")) : std::nullopt);
        drive->setContainerURL(c.cloudAvailable ? std::optional<QString>(cloudPath) : std::nullopt);
        // The reset comes after the account and container have changed and before the setting and
        // the current journal are put in, so the case starts from its own values and not from
        // those of the case before.
        EntryV3::resetProcessState();
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, c.cloudDefault);
        EntryV3::setCurrentDiaryGroup(c.current);
        // Cleared last in the setup, so that the list holds only what the call under test
        // requested.
        drive->clearDownloadRequests();

        EntryV3::triggerCloudGroupDownload(c.asked);
        QStringList expected;
        for (const QString& j : c.expected) expected << QDir::cleanPath(groupFolder(cloudPath, j));
        EXPECT_EQ(drive->downloadRequests(), expected);
    }
    // A refused request is dropped without an error.
    drive->setDownloadError(groupFolder(cloudPath, QStringLiteral("Trips")), QStringLiteral("offline"));
    // The last table case leaves the cloud available, which a named journal needs for its request
    // to reach the drive and meet the error. With the "no cloud" case last, this would pass
    // without any request being made.
    EXPECT_NO_THROW(EntryV3::triggerCloudGroupDownload(QStringLiteral("Trips")));
}
