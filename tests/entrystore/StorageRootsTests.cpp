#include "EntryTestSupport.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "platform/FolderCloudDrive.h"
#include "platform/Paths.h"

#include <QFile>

using namespace entrytest;

class StorageRoots : public EntryStoreTest {
protected:
    void SetUp() override {
        EntryStoreTest::SetUp();
        cloud = testsupport::makeTempDir(QStringLiteral("cloud"));
    }
    void useCloud(bool on) { SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, on); }

    QString cloud;
};

TEST_F(StorageRoots, DefaultRootFollowsSettingAndCloudAvailability) {
    struct Case {
        const char* name;
        bool setting;
        bool account;
        bool container;
        bool expectCloudDefault;
        bool expectCloudRoot;
    };
    const Case cases[] = {
        {"cloud on and available", true, true, true, true, true},
        {"setting off", false, true, true, false, true},
        {"no account", true, false, true, false, false},
        {"container not found", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryV3::resetProcessState();
        useCloud(c.setting);
        drive->setIdentityToken(c.account ? std::optional<QString>(QStringLiteral("account-1")) : std::nullopt);
        drive->setContainerURL(c.container ? std::optional<QString>(cloud) : std::nullopt);
        EXPECT_EQ(EntryV3::defaultRootURL(), c.expectCloudDefault ? cloud : EntryV3::localRootURL());
        EXPECT_EQ(EntryV3::currentDefaultUsesCloudStorage(), c.expectCloudDefault);
        EXPECT_EQ(EntryV3::cloudRootURL().has_value(), c.expectCloudRoot);
    }
    EXPECT_EQ(EntryV3::localRootURL(), Paths::documentsDirectory());
}

TEST_F(StorageRoots, DecisionIsKeptUntilRefreshed) {
    drive->setIdentityToken(QStringLiteral("account-1"));
    EXPECT_EQ(EntryV3::defaultRootURL(), EntryV3::localRootURL());
    EXPECT_EQ(EntryV3::cloudRootURL(), std::nullopt);

    // The lookup is repeated until the container turns up; the default stays.
    drive->setContainerURL(cloud);
    EXPECT_EQ(EntryV3::cloudRootURL(), cloud);
    EXPECT_EQ(EntryV3::defaultRootURL(), EntryV3::localRootURL());
    const int lookups = drive->containerLookups();
    EXPECT_EQ(EntryV3::cloudRootURL(), cloud);
    EXPECT_EQ(drive->containerLookups(), lookups) << "a found container is not looked up again";

    EntryV3::refreshDefaultRootURL();
    EXPECT_EQ(EntryV3::defaultRootURL(), cloud);
}

TEST_F(StorageRoots, NoAccountAtFirstUseMeansNoCloudForTheProcess) {
    drive->setContainerURL(cloud);
    EXPECT_EQ(EntryV3::_cloudToken(), std::nullopt);
    EXPECT_EQ(EntryV3::cloudRootURL(), std::nullopt);
    EntryV3::assertCloudTokenUnchanged();  // still none: nothing happens
    drive->setIdentityToken(QStringLiteral("account-1"));
    EXPECT_EQ(EntryV3::cloudRootURL(), std::nullopt);
    EXPECT_EQ(EntryV3::defaultRootURL(), EntryV3::localRootURL());
}

TEST_F(StorageRoots, PathBuildersKeepNamesAsOneComponent) {
    EXPECT_EQ(EntryV3::diaryBaseURL(QStringLiteral("/x/root/")), QStringLiteral("/x/root/Penmoor"));
    EXPECT_EQ(EntryV3::getEntryGroupURL(QStringLiteral("/x/root"), QStringLiteral("My Journal")),
              QStringLiteral("/x/root/Penmoor/My Journal"));
    EXPECT_EQ(EntryV3::getEntryRootURL(QStringLiteral("/x/root"), QStringLiteral("My Journal"), QStringLiteral("ENTRY_1")),
              QStringLiteral("/x/root/Penmoor/My Journal/ENTRY_1"));
    EXPECT_EQ(EntryV3::diaryBaseURL(), EntryV3::localRootURL() + QStringLiteral("/Penmoor"));

    // Names that would leave their folder give an entry no location at all.
    struct Case {
        QString group;
        QString id;
    };
    const Case unsafe[] = {{QStringLiteral(".."), QStringLiteral("ENTRY_1")},
                           {kGroup, QStringLiteral("../../etc")},
                           {kGroup, QStringLiteral("")},
                           {QStringLiteral("a/b"), QStringLiteral("ENTRY_1")}};
    for (const Case& c : unsafe) {
        EntryV3 e(root, c.group, c.id);
        EXPECT_EQ(e.entryRootURL(), std::nullopt) << c.group.toStdString() << " " << c.id.toStdString();
        EXPECT_EQ(e.entryMetadataURL(), std::nullopt);
        EXPECT_EQ(e.getUrlForAttachment(QStringLiteral("a.png")), std::nullopt);
    }
}

// The folder of the death test below; fixed, because the dying child process
// runs the test again from its start and must find the same entry.
QString fatalRoot() { return testsupport::sandboxRoot() + QStringLiteral("/account-change"); }

TEST_F(StorageRoots, AccountChangeSavesPendingChangesThenStops) {
    root = fatalRoot();
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    writeEntry(QStringLiteral("ENTRY_A"), "saved text", R"({"dateSecFrom1970": 1700000000})");
    EntryV3::Ptr e = entry(QStringLiteral("ENTRY_A"));
    EntryV3::addToCache(e);
    ASSERT_TRUE(e->queryData(false, false));
    e->setPlainText(QStringLiteral("words not saved yet"));
    EXPECT_EQ(EntryV3::_cloudToken(), QStringLiteral("account-1"));

    EXPECT_DEATH(
        {
            drive->setIdentityToken(QStringLiteral("account-2"));
            EntryV3::cloudRootURL();
        },
        "App restart required to handle iCloud account changes\\.");

    UserDefaults::standard().reload();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("crashString")),
              QStringLiteral("App restart required to handle iCloud account changes."));
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_A"), EntryV3::plainTextFileName)),
              QByteArray("words not saved yet"));
    writeLog(std::nullopt);
    EXPECT_TRUE(testsupport::readFile(logURL()).contains(
        "FATAL ERROR: App restart required to handle iCloud account changes."));
}

TEST_F(StorageRoots, SignOutAfterFirstUseStopsAtTheForegroundCheck) {
    drive->setIdentityToken(QStringLiteral("account-1"));
    EXPECT_EQ(EntryV3::_cloudToken(), QStringLiteral("account-1"));
    EntryV3::assertCloudTokenUnchanged();
    EXPECT_DEATH(
        {
            drive->setIdentityToken(std::nullopt);
            EntryV3::assertCloudTokenUnchanged();
        },
        "App restart required");
}

TEST(FolderCloudDrive, IdentityBelongsToTheChosenFolder) {
    FolderCloudDrive drive;
    UserDefaults::standard().remove(FolderCloudDrive::folderKey());
    EXPECT_EQ(drive.containerURL(), std::nullopt);
    EXPECT_EQ(drive.identityToken(), std::nullopt);

    const QString first = testsupport::makeTempDir(QStringLiteral("sync-a"));
    const QString second = testsupport::makeTempDir(QStringLiteral("sync-b"));
    UserDefaults::standard().set(FolderCloudDrive::folderKey(), first);
    EXPECT_EQ(drive.containerURL(), first);
    const std::optional<QString> token = drive.identityToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(drive.identityToken(), token) << "the token is kept in the folder";
    EXPECT_TRUE(QFile::exists(first + '/' + FolderCloudDrive::identityFileName()));
    EXPECT_TRUE(drive.isUbiquitousItem(first + QStringLiteral("/Penmoor/x")));
    EXPECT_FALSE(drive.isUbiquitousItem(first + QStringLiteral("-other/x")));

    UserDefaults::standard().set(FolderCloudDrive::folderKey(), second);
    ASSERT_TRUE(drive.identityToken());
    EXPECT_NE(drive.identityToken(), token);

    testsupport::writeFile(second + QStringLiteral("/Penmoor/J/E/Diary_INFO.json"), "{}");
    EXPECT_NO_THROW(drive.startDownloadingUbiquitousItem(second + QStringLiteral("/Penmoor/J/E/Diary_INFO.json")));
    EXPECT_THROW(drive.startDownloadingUbiquitousItem(first + QStringLiteral("/Penmoor/J/E/Diary_INFO.json")),
                 CloudDrive::Error);

    UserDefaults::standard().set(FolderCloudDrive::folderKey(), second + QStringLiteral("/missing"));
    EXPECT_EQ(drive.identityToken(), std::nullopt);
    UserDefaults::standard().remove(FolderCloudDrive::folderKey());
}
