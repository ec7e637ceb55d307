/*
 * Checks that the data protection classes end up as owner-only permissions: updateDataProtection
 * for the roots and the Penmoor folder in each, setFileProtection for a single item,
 * createFilesOwnerOnly for what is created afterwards. The tests open the permissions up first,
 * make the call, then compare the modes on disk and the log lines added since a remembered
 * position. The text and order of those lines are part of the contract. The fixture's cloud drive
 * counts as signed out until signInToCloud is called.
 */
#include "core/Log.h"
#include "support/LogMessages.h"
#include "core/SettingsV3.h"
#include "entrystore/DataProtection.h"
#include "entrystore/EntryV3.h"
#include "platform/TestCloudDrive.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Gives 0 if the path can't be read, so a missing item fails the comparison with an expected mode.
// The mask strips the file type: a folder's 040755 becomes 0755.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

using testsupport::logMessages;

// Both classes lead to the same modes on disk, so the logged line is what tells which one was
// chosen.
const QString kComplete = "Setting Data Protection (system-level encryption): NSFileProtectionComplete";
const QString kLower =
    "Setting Data Protection (system-level encryption): NSFileProtectionCompleteUntilFirstUserAuthentication";
const QString kNote = "Note: Lower Data Protection Security used for Apple Watch Access";

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        drive = std::make_shared<TestCloudDrive>();
        CloudDrive::setCurrent(drive);
        cloudRoot = testsupport::makeTempDir("cloud");
        localRoot = EntryV3::localRootURL();
    }
    void TearDown() override {
        EntryV3::resetProcessState();
        // Takes the test drive out again, so that a later test doesn't meet this one's account.
        CloudDrive::setCurrent(nullptr);
    }
    void signInToCloud() {
        drive->setIdentityToken(QStringLiteral("account-1"));
        drive->setContainerURL(cloudRoot);
    }
    // The folders as a user's default umask leaves them.
    void makeOpenFolders(const QStringList& folders) {
        for (const QString& f : folders) {
            ASSERT_TRUE(QDir().mkpath(f));
            // Qt keeps one hex digit each for owner, user, group and other, so 0x7755 is mode 0755
            // on disk.
            ASSERT_TRUE(QFile::setPermissions(f, QFile::Permissions(0x7755)));
        }
    }

    std::shared_ptr<TestCloudDrive> drive;
    QString cloudRoot;
    QString localRoot;
};

TEST_F(DataProtectionTest, StrictClassWithoutCloudProtectsTheLocalFolders) {
    makeOpenFolders({localRoot, localRoot + "/Penmoor"});
    // Shows that the folder really starts open; otherwise 0700 at the end would prove nothing.
    ASSERT_EQ(modeOf(localRoot + "/Penmoor"), 0755u);
    // The log may already hold earlier lines, so the position is remembered and only what follows
    // it is compared.
    const qsizetype before = logMessages().size();

    updateDataProtection();

    EXPECT_EQ(logMessages().mid(before), (QStringList{kComplete, "Updated local root data protection: true",
                                                      "Updated local diary base URL  protection: true"}));
    EXPECT_EQ(modeOf(localRoot), 0700u);
    EXPECT_EQ(modeOf(localRoot + "/Penmoor"), 0700u);
}

TEST_F(DataProtectionTest, WatchAccessLowersTheClassAndCoversBothRootsInOrder) {
    struct Case {
        const char* name;
        // nullopt lets the setting decide, while a given value wins over it: in the second row
        // false keeps the strict class although the setting is on.
        std::optional<bool> argument;
        std::optional<bool> setting;
        bool safeMode;
        bool lower;
    } const cases[] = {
        {"argument true", true, false, false, true},
        {"argument false beats the setting", false, true, false, false},
        {"setting on", std::nullopt, true, false, true},
        {"setting on, safe mode", std::nullopt, true, true, false},
    };
    signInToCloud();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened up again for each row, since the row before left these folders at 0700.
        makeOpenFolders({cloudRoot, cloudRoot + "/Penmoor", localRoot, localRoot + "/Penmoor"});
        if (c.setting) SettingsV3::set(SettingsV3::Key::allowAppleWatchTimelineData, *c.setting);
        SAFE_MODE = c.safeMode;
        const qsizetype before = logMessages().size();

        updateDataProtection(c.argument);

        // The class comes first, the note follows only for the lower class, then come the four
        // results, cloud before local and each root before its Penmoor folder.
        QStringList expected{c.lower ? kLower : kComplete};
        if (c.lower) expected << kNote;
        expected << "Updated iCloud root data protection: true"
                 << "Updated iCloud diary base URL data protection: true"
                 << "Updated local root data protection: true"
                 << "Updated local diary base URL  protection: true";
        QStringList logged = logMessages().mid(before);
        // Lines that mention safe mode are left out of the comparison, so the same expected list
        // serves the rows with and without it.
        logged.removeIf([](const QString& m) { return m.contains("safe mode", Qt::CaseInsensitive); });
        EXPECT_EQ(logged, expected);
        for (const QString& f : {cloudRoot, cloudRoot + "/Penmoor", localRoot, localRoot + "/Penmoor"})
            EXPECT_EQ(modeOf(f), 0700u) << f.toStdString();
        // The flag is global and would otherwise carry over into the tests that follow.
        SAFE_MODE = false;
    }
}

TEST_F(DataProtectionTest, MissingBaseFoldersAreReportedAndTheOthersStillProtected) {
    signInToCloud();
    makeOpenFolders({localRoot});
    // The cloud root is a fresh folder without a Penmoor folder, whereas the local one may have
    // been left by another test. Each missing folder logs false and the calls after it still run.
    QDir(localRoot + "/Penmoor").removeRecursively();
    const qsizetype before = logMessages().size();

    updateDataProtection(false);

    EXPECT_EQ(logMessages().mid(before),
              (QStringList{kComplete, "Updated iCloud root data protection: true",
                           "Updated iCloud diary base URL data protection: false",
                           "Updated local root data protection: true",
                           "Updated local diary base URL  protection: false"}));
    EXPECT_EQ(modeOf(cloudRoot), 0700u);
    EXPECT_EQ(modeOf(localRoot), 0700u);
}

TEST_F(DataProtectionTest, OnlyTheItemItselfIsChanged) {
    const QString folder = testsupport::makeTempDir("protect");
    testsupport::writeFile(folder + "/inner/file.txt", "x");
    QFile::setPermissions(folder + "/inner", QFile::Permissions(0x7755));
    QFile::setPermissions(folder + "/inner/file.txt", QFile::Permissions(0x6644));
    QFile::setPermissions(folder, QFile::Permissions(0x7755));

    EXPECT_TRUE(setFileProtection(FileProtectionType::complete, folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    // The change does not descend: the inner items keep 0755 and 0644. Other users can't reach
    // them all the same, as that needs search permission on the outer folder.
    EXPECT_EQ(modeOf(folder + "/inner"), 0755u);
    EXPECT_EQ(modeOf(folder + "/inner/file.txt"), 0644u);

    EXPECT_TRUE(setFileProtection(FileProtectionType::completeUntilFirstUserAuthentication, folder + "/inner/file.txt"));
    // A file gets 0600, without the execute bit that a folder needs to be entered.
    EXPECT_EQ(modeOf(folder + "/inner/file.txt"), 0600u);
    EXPECT_FALSE(setFileProtection(FileProtectionType::complete, folder + "/absent"));
    EXPECT_FALSE(setFileProtection(FileProtectionType::complete, QString()));
}

TEST(FileCreationTest, NewFilesAndFoldersAreOwnerOnly) {
    // Has to run before anything is created, as it acts on new items and not on existing ones.
    createFilesOwnerOnly();
    const QString base = testsupport::makeTempDir("owner");
    ASSERT_TRUE(QDir().mkpath(base + "/a/b"));
    // QSaveFile writes to a temporary file and renames it on commit, so the mode checked below is
    // the one that file was created with.
    QSaveFile file(base + "/a/b/Diary_TEXT.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(modeOf(base + "/a"), 0700u);
    EXPECT_EQ(modeOf(base + "/a/b"), 0700u);
    EXPECT_EQ(modeOf(base + "/a/b/Diary_TEXT.txt"), 0600u);
}

TEST_F(DataProtectionTest, NewEntriesAndTheirFilesAreOwnerOnly) {
    createFilesOwnerOnly();
    const QString picked = testsupport::makeTempDir("picked") + "/photo.png";
    testsupport::writeFile(picked, "not really a photo");
    // The source is made readable for everyone on purpose: a copy that took over its permissions,
    // as QFile::copy does, would show up as 0644 instead of 0600.
    ASSERT_TRUE(QFile::setPermissions(picked, QFile::Permissions(0x6644)));

    const EntryV3::Ptr entry = EntryV3::newEntry("Journal");
    ASSERT_TRUE(entry->available());
    const std::optional<QString> fromBytes = entry->saveAttachment(QByteArray("bytes"), "bin");
    const std::optional<QString> fromFile = entry->saveAttachment(picked);
    ASSERT_TRUE(fromBytes && fromFile);

    const QString folder = *entry->entryRootURL();
    // The journal folder is checked along with the entry's own, since an open parent would reveal
    // the names of the entries in it.
    for (const QString& dir : {EntryV3::getEntryGroupURL(std::nullopt, "Journal"), folder})
        EXPECT_EQ(modeOf(dir), 0700u) << dir.toStdString();
    for (const QString& file : {folder + "/Diary_TEXT.txt", folder + "/Diary_INFO.json", *fromBytes, *fromFile})
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
}

}  // namespace
