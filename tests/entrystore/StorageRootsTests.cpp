#include "EntryTestSupport.h"

#include "core/Log.h"
#include "core/SettingsV3.h"
#include "entrystore/HeldWords.h"
#include "platform/FolderCloudDrive.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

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
        "App restart required: the cloud folder now holds another diary\\.");

    UserDefaults::standard().reload();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("crashString")),
              QStringLiteral("App restart required: the cloud folder now holds another diary."));
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_A"), EntryV3::plainTextFileName)),
              QByteArray("words not saved yet"));
    writeLog(std::nullopt);
    EXPECT_TRUE(testsupport::readFile(logURL()).contains(
        "FATAL ERROR: App restart required: the cloud folder now holds another diary."));
}

// A drive that has no identity now (a cloud folder away) or had none at
// first use is no other diary: nothing stops. Another identity does.
TEST_F(StorageRoots, OnlyAnotherIdentityStopsAtTheForegroundCheck) {
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    EXPECT_EQ(EntryV3::cloudRootURL(), cloud);
    EntryV3::assertCloudTokenUnchanged();
    drive->setIdentityToken(std::nullopt);
    drive->setContainerURL(std::nullopt);
    EntryV3::assertCloudTokenUnchanged();
    EXPECT_EQ(EntryV3::cloudRootURL(), cloud) << "the root found before stays the root";
    drive->setIdentityToken(QStringLiteral("account-1"));
    EntryV3::assertCloudTokenUnchanged();
    EXPECT_DEATH(
        {
            drive->setIdentityToken(QStringLiteral("account-2"));
            EntryV3::assertCloudTokenUnchanged();
        },
        "App restart required");
}

// Before the stop for another diary the person is told, after the words are saved.
TEST_F(StorageRoots, AnotherDiaryIsToldAfterTheWordsAreSaved) {
    root = fatalRoot() + QStringLiteral("-told");
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    writeEntry(QStringLiteral("ENTRY_B"), "saved text", R"({"dateSecFrom1970": 1700000000})");
    EntryV3::Ptr e = entry(QStringLiteral("ENTRY_B"));
    EntryV3::addToCache(e);
    ASSERT_TRUE(e->queryData(false, false));
    e->setPlainText(QStringLiteral("typed before the change"));
    EXPECT_EQ(EntryV3::_cloudToken(), QStringLiteral("account-1"));
    const QString told = root + QStringLiteral("/told.txt");
    const QString text = file(QStringLiteral("ENTRY_B"), EntryV3::plainTextFileName);
    EXPECT_DEATH(
        {
            EntryV3::setCloudChangeNotice([&](const QString& message) {
                // What the person reads, with what the disk held when it showed.
                testsupport::writeFile(told, message.toUtf8() + "\n" + testsupport::readFile(text));
            });
            drive->setIdentityToken(QStringLiteral("account-2"));
            EntryV3::assertCloudTokenUnchanged();
        },
        "App restart required");
    const QByteArray shown = testsupport::readFile(told);
    EXPECT_TRUE(shown.startsWith("The cloud folder now holds another diary. Everything you wrote is saved"))
        << shown.constData();
    EXPECT_TRUE(shown.endsWith("\ntyped before the change")) << "told before the words were on disk";
}

// An entry of the cloud folder saved once the folder holds another diary:
// nothing goes into that folder, the words are kept in the local root in a
// journal of their own beside the local one of that name (never among the
// entries kept there), and the notice says where before the stop.
TEST_F(StorageRoots, AnotherDiaryGetsNoneOfTheWordsTheyAreKeptLocally) {
    cloud = fatalRoot() + QStringLiteral("-cloud");
    root = cloud;
    drive->setIdentityToken(QStringLiteral("account-1"));
    drive->setContainerURL(cloud);
    ASSERT_EQ(EntryV3::cloudRootURL(), cloud);
    writeEntry(QStringLiteral("ENTRY_C"), "saved text", R"({"dateSecFrom1970": 1700000000})");
    EntryV3::Ptr e = entry(QStringLiteral("ENTRY_C"));
    EntryV3::addToCache(e);
    ASSERT_TRUE(e->queryData(false, false));
    e->setPlainText(QStringLiteral("typed after the last save"));
    const QString told = fatalRoot() + QStringLiteral("-kept-told.txt");
    EXPECT_DEATH(
        {
            EntryV3::setCloudChangeNotice([&](const QString& message) { testsupport::writeFile(told, message.toUtf8()); });
            drive->setIdentityToken(QStringLiteral("account-2"));
            e->save(true, true);
        },
        "App restart required");
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_C"), EntryV3::plainTextFileName)), QByteArray("saved text"));
    const QStringList keptJournals =
        QDir(EntryV3::diaryBaseURL(EntryV3::localRootURL())).entryList({kGroup + QStringLiteral(" (kept *")}, QDir::Dirs);
    ASSERT_EQ(keptJournals.size(), 1) << keptJournals.join(QLatin1Char('|')).toStdString();
    const QString kept = EntryV3::getEntryGroupURL(EntryV3::localRootURL(), keptJournals.first());
    EXPECT_EQ(testsupport::readFile(kept + QStringLiteral("/ENTRY_C/") + EntryV3::plainTextFileName),
              QByteArray("typed after the last save"));
    EXPECT_FALSE(QFileInfo::exists(EntryV3::getEntryRootURL(EntryV3::localRootURL(), kGroup, QStringLiteral("ENTRY_C"))));
    EXPECT_TRUE(testsupport::readFile(told).contains(kept.toUtf8())) << testsupport::readFile(told).constData();
}

// Words whose save fails are held on this computer at once (one file per
// entry, owner only, the newest words winning) and land once the folder takes
// them again, also when no entry object holds them any more, as after a
// restart; then the held copy goes. A delete asked for while the folder is
// away is refused, so the words still land.
TEST_F(StorageRoots, WordsOfAFailedSaveAreHeldUntilTheirFolderTakesThem) {
    const struct {
        const char* name;
        bool objectGone;  // the entry object let go of, as by a stop and a new start
        bool deleteAsked;
    } cases[] = {
        {"entry object kept", false, false},
        {"entry object gone", true, false},
        {"entry's delete asked for while away", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryV3::resetProcessState();
        QDir(HeldWords::folder()).removeRecursively();
        cloud = testsupport::makeTempDir(QStringLiteral("held-cloud"));
        root = cloud;
        drive->setIdentityToken(QStringLiteral("account-1"));
        drive->setContainerURL(cloud);
        ASSERT_EQ(EntryV3::cloudRootURL(), cloud);
        writeEntry(QStringLiteral("ENTRY_H"), "saved text", R"({"dateSecFrom1970": 1700000000})");
        EntryV3::Ptr e = entry(QStringLiteral("ENTRY_H"));
        EntryV3::addToCache(e);
        ASSERT_TRUE(e->queryData(false, false));
        const QString aside = cloud + QStringLiteral(".away");
        ASSERT_TRUE(QDir().rename(cloud, aside));
        for (const char* words : {"typed while away", "typed on while away"}) {
            e->setPlainText(QString::fromUtf8(words));
            EXPECT_FALSE(e->save(true, true));
        }
        const QList<HeldWords::Held> held = HeldWords::all();
        ASSERT_EQ(held.size(), 1);
        EXPECT_EQ(held.first().entry.value(EntryV3::Key::plainText).toString(), QStringLiteral("typed on while away"));
        const QStringList files = QDir(HeldWords::folder()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ((QFile(HeldWords::folder() + QLatin1Char('/') + files.first()).permissions() & 0x0077).toInt(), 0)
            << "others may read the held words";
        // The retry of the same words leaves the held file as it is, rather than rewriting it every second.
        const QByteArray heldPath = QFile::encodeName(HeldWords::folder() + QLatin1Char('/') + files.first());
        struct stat before {}, after {};
        ASSERT_EQ(::stat(heldPath.constData(), &before), 0);
        EXPECT_FALSE(e->save(true, true));
        ASSERT_EQ(::stat(heldPath.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the held file was written again with the same words";
        if (c.deleteAsked) {
            EXPECT_FALSE(e->deleteEntry()) << "deleted while its folder was away";
        }
        if (c.objectGone) {
            e.reset();
            EntryV3::resetCaches();
            // A new start reads the entry while the words are still held: it goes on from them.
            e = entry(QStringLiteral("ENTRY_H"));
            EntryV3::addToCache(e);
            ASSERT_TRUE(QDir().rename(aside, cloud));
            ASSERT_TRUE(e->queryData(true, false));
            ASSERT_TRUE(QDir().rename(cloud, aside));
            EXPECT_EQ(e->plainText(), QStringLiteral("typed on while away")) << "the held words are not in the entry read";
            e->setPlainText(e->plainText().value_or(QString()) + QStringLiteral(" and after the start"));
            EXPECT_FALSE(e->save(true, true));
        }
        EXPECT_TRUE(EntryV3::hasSavesWaitingForTheirLocation());
        EntryV3::saveEntriesBackInPlace();
        EXPECT_EQ(testsupport::readFile(aside + QStringLiteral("/Penmoor/") + kGroup + QStringLiteral("/ENTRY_H/") +
                                        EntryV3::plainTextFileName),
                  QByteArray("saved text"))
            << "written while the folder was away";
        ASSERT_TRUE(QDir().rename(aside, cloud));
        EntryV3::saveEntriesBackInPlace();
        EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_H"), EntryV3::plainTextFileName)),
                  c.objectGone ? QByteArray("typed on while away and after the start") : QByteArray("typed on while away"));
        EXPECT_FALSE(HeldWords::any());
        EXPECT_FALSE(EntryV3::hasSavesWaitingForTheirLocation());
    }
}

// Words that could not be saved before that stop are counted as a person reads them.
TEST_F(StorageRoots, AnotherDiaryIsToldHowManyEntriesCouldNotBeSaved) {
    const struct {
        int unsaved;
        const char* told;
    } cases[] = {
        {1, "The cloud folder now holds another diary. 1 entry could not be saved there; Penmoor closes now."},
        {2, "The cloud folder now holds another diary. 2 entries could not be saved there; Penmoor closes now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unsaved);
        EntryV3::resetProcessState();
        // The dying child runs the test again from its start: each case begins afresh.
        root = fatalRoot() + QStringLiteral("-unsaved-%1").arg(c.unsaved);
        QDir(root).removeRecursively();
        drive->setIdentityToken(QStringLiteral("account-1"));
        drive->setContainerURL(cloud);
        EXPECT_EQ(EntryV3::_cloudToken(), QStringLiteral("account-1"));
        for (int i = 0; i < c.unsaved; ++i) {
            const QString id = QStringLiteral("ENTRY_%1").arg(i);
            writeEntry(id, "saved text", R"({"dateSecFrom1970": 1700000000})");
            EntryV3::Ptr e = entry(id);
            EntryV3::addToCache(e);
            ASSERT_TRUE(e->queryData(false, false));
            e->setPlainText(QStringLiteral("typed before the change"));
            // A link in place of its folder: the save leaves it alone.
            const QString moved = folder(id) + QStringLiteral("-elsewhere");
            ASSERT_TRUE(QDir().rename(folder(id), moved));
            ASSERT_TRUE(QFile::link(moved, folder(id)));
        }
        const QString told = root + QStringLiteral("/told.txt");
        EXPECT_DEATH(
            {
                EntryV3::setCloudChangeNotice(
                    [&](const QString& message) { testsupport::writeFile(told, message.toUtf8()); });
                drive->setIdentityToken(QStringLiteral("account-2"));
                EntryV3::assertCloudTokenUnchanged();
            },
            "App restart required");
        EXPECT_EQ(QString::fromUtf8(testsupport::readFile(told)), QString::fromUtf8(c.told));
    }
}

// A folder kept by a sync client that goes (renamed away, its mount taken
// down to an empty mount point) keeps its identity and gives no container,
// and nothing is written into it; back, it is the same drive. Only the folder
// there with this diary's identity may be written into.
TEST(FolderCloudDrive, AFolderThatGoesIsAwayNotAnotherIdentity) {
    FolderCloudDrive drive;
    const QString parent = testsupport::makeTempDir(QStringLiteral("sync-away"));
    const QString folder = parent + QStringLiteral("/Sync");
    ASSERT_TRUE(QDir().mkpath(folder));
    testsupport::writeFile(folder + QStringLiteral("/Penmoor/Trips/ENTRY_1/Diary_TEXT.txt"), "words");
    UserDefaults::standard().set(FolderCloudDrive::folderKey(), folder);
    const std::optional<QString> token = drive.identityToken();
    ASSERT_TRUE(token);
    EXPECT_FALSE(drive.isAway());
    EXPECT_TRUE(drive.isPresentWithIdentity(*token));

    struct Case {
        const char* what;
        std::function<void()> away;
        std::function<void()> back;
    };
    const QString aside = parent + QStringLiteral("/Sync.away");
    const Case cases[] = {
        {"renamed away", [&] { ASSERT_TRUE(QDir().rename(folder, aside)); },
         [&] { ASSERT_TRUE(QDir().rename(aside, folder)); }},
        // What an unmounted mount point shows: the same path, empty.
        {"an empty folder in its place",
         [&] {
             ASSERT_TRUE(QDir().rename(folder, aside));
             ASSERT_TRUE(QDir().mkpath(folder));
         },
         [&] {
             ASSERT_TRUE(QDir().rmdir(folder));
             ASSERT_TRUE(QDir().rename(aside, folder));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.away();
        EXPECT_TRUE(drive.isAway());
        EXPECT_EQ(drive.identityToken(), token) << "a folder away is no other identity";
        EXPECT_EQ(drive.containerURL(), std::nullopt);
        EXPECT_FALSE(drive.isPresentWithIdentity(*token));
        EXPECT_FALSE(QFile::exists(folder + QLatin1Char('/') + FolderCloudDrive::identityFileName()))
            << "an identity was written where the folder was";
        EXPECT_TRUE(!QFileInfo::exists(folder) ||
                    QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        c.back();
        EXPECT_FALSE(drive.isAway());
        EXPECT_EQ(drive.identityToken(), token);
        EXPECT_EQ(drive.containerURL(), folder);
        EXPECT_TRUE(drive.isPresentWithIdentity(*token));
    }

    // The same folder without its identity file gets it back, and is itself.
    ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/') + FolderCloudDrive::identityFileName()));
    EXPECT_TRUE(drive.isPresentWithIdentity(*token));
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + FolderCloudDrive::identityFileName()));

    // Another diary's identity in the folder is another identity.
    testsupport::writeFile(folder + QLatin1Char('/') + FolderCloudDrive::identityFileName(), "ANOTHER-DIARY\n");
    EXPECT_EQ(drive.identityToken(), QStringLiteral("ANOTHER-DIARY"));
    EXPECT_FALSE(drive.isPresentWithIdentity(*token));
    UserDefaults::standard().remove(FolderCloudDrive::folderKey());
    UserDefaults::standard().remove(FolderCloudDrive::identityRecordKey());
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
