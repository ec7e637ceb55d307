/*
 * Checks how the names of the current and the preferred journal are set, cached, stored, validated
 * against the folders on disk and chosen automatically. A read of the current name is answered
 * from the process cache, else from UserDefaults, else by the preferred name, which is not stored
 * as the current one. The tests often change settings or folders directly, behind EntryV3, and
 * then call resetProcessState, a setter or a validate function to see when the change is noticed.
 * Journals are folders inside two roots, cloud and local.
 */
#include "JournalTestSupport.h"

using namespace journaltest;

namespace {

// Written out here and not taken from EntryV3, so that changing a key there, which would orphan
// names already stored, fails these tests.
const QString kCurrentKey = QStringLiteral("currentDiaryGroup");
const QString kPreferredKey = QStringLiteral("preferredDiaryGroup");

// Reads the settings directly, past the cache in EntryV3; nullopt means that the key is absent.
std::optional<QString> stored(const QString& key) { return UserDefaults::standard().stringValue(key); }

}  // namespace

class CurrentJournal : public TwoRootsTest {};

TEST_F(CurrentJournal, ReadsTheStoredNameElseThePreferredOneWithoutStoringIt) {
    EXPECT_EQ(EntryV3::currentDiaryGroup(), std::nullopt);
    // Nothing was cached: a preferred journal set afterwards is read.
    EntryV3::setPreferredDiaryGroup(QStringLiteral("Home"));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Home"));
    // Had the fallback been stored, a later change of the preferred journal would no longer show
    // through.
    EXPECT_EQ(stored(kCurrentKey), std::nullopt);

    EntryV3::setCurrentDiaryGroup(QStringLiteral("Work"));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Work"));
    EXPECT_EQ(stored(kCurrentKey), QStringLiteral("Work"));
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    // Clearing removes the key itself instead of leaving an empty value behind.
    EXPECT_FALSE(UserDefaults::standard().contains(kCurrentKey));
    EntryV3::setPreferredDiaryGroup(std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains(kPreferredKey));
}

TEST_F(CurrentJournal, TheNameIsCachedForTheProcess) {
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Work"));
    UserDefaults::standard().set(kCurrentKey, QStringLiteral("Home"));  // another writer
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Work"));
    // Drops the cached "Work", so the next read goes to the settings and finds "Home".
    EntryV3::resetProcessState();
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Home"));
}

TEST_F(CurrentJournal, InvalidNamesAreNeitherStoredNorRead) {
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Work"));
    EntryV3::setPreferredDiaryGroup(QStringLiteral("Home"));
    // QString() is an invalid name and is ignored, unlike nullopt, which clears the stored name.
    // The setters take both, so callers must not swap one for the other.
    for (const QString& name : {QStringLiteral("a/b"), QStringLiteral(".."), QString(), QStringLiteral("x.y"),
                                QStringLiteral("line\nbreak")}) {
        SCOPED_TRACE(name.toStdString());
        EntryV3::setCurrentDiaryGroup(name);
        EntryV3::setPreferredDiaryGroup(name);
        // A rejected name leaves the earlier one in force, in the settings as well as in what is
        // read back.
        EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Work"));
        EXPECT_EQ(stored(kCurrentKey), QStringLiteral("Work"));
        EXPECT_EQ(EntryV3::preferredDiaryGroup(), QStringLiteral("Home"));
    }

    // A settings file edited by hand cannot lead a path out of the diary.
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    // The current name was just cleared, so no cached value can answer and the reads below meet
    // these raw settings.
    UserDefaults::standard().set(kCurrentKey, QStringLiteral("../../.."));
    UserDefaults::standard().set(kPreferredKey, QStringLiteral(".."));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), std::nullopt);
    EXPECT_EQ(EntryV3::preferredDiaryGroup(), std::nullopt);
    // Reading merely ignores an invalid name; validation also removes its key, as the checks below
    // show.
    EXPECT_FALSE(EntryV3::validatePreferredDiaryGroup());
    EXPECT_FALSE(EntryV3::validateCurrentDiaryGroup());
    EXPECT_FALSE(UserDefaults::standard().contains(kCurrentKey));
    EXPECT_FALSE(UserDefaults::standard().contains(kPreferredKey));
}

TEST_F(CurrentJournal, ValidationClearsNamesWhoseFolderIsGone) {
    enum class Item { folder, plainFile, nothing, linkToFolder };
    struct Case {
        const char* what;
        Item item;
        bool valid;
    };
    const Case cases[] = {
        {"journal folder", Item::folder, true},
        {"plain file of that name", Item::plainFile, false},
        {"nothing", Item::nothing, false},
        {"link to a folder elsewhere", Item::linkToFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the folder that holds the journals, so that a file or link named "Work" from the
        // previous case cannot linger.
        QDir(groupFolder(cloud, QString())).removeRecursively();
        const QString folder = groupFolder(cloud, QStringLiteral("Work"));
        QDir().mkpath(groupFolder(cloud, QString()));
        if (c.item == Item::folder) QDir().mkpath(folder);
        if (c.item == Item::plainFile) testsupport::writeFile(folder, "x");
        // The link leads to a real folder, yet must not count. A check that merely follows links
        // would accept it and let a journal lie outside the root.
        if (c.item == Item::linkToFolder) QFile::link(testsupport::makeTempDir(QStringLiteral("elsewhere")), folder);

        EntryV3::setCurrentDiaryGroup(QStringLiteral("Work"));
        EntryV3::setPreferredDiaryGroup(QStringLiteral("Work"));
        EXPECT_EQ(EntryV3::validatePreferredDiaryGroup(), c.valid);
        EXPECT_EQ(EntryV3::validateCurrentDiaryGroup(), c.valid);
        EXPECT_EQ(UserDefaults::standard().contains(kCurrentKey), c.valid);
        EXPECT_EQ(UserDefaults::standard().contains(kPreferredKey), c.valid);
        // With both names cleared there is nothing left to fall back on, hence nullopt in the
        // invalid cases.
        EXPECT_EQ(EntryV3::currentDiaryGroup(), c.valid ? std::optional<QString>(QStringLiteral("Work")) : std::nullopt);
    }
}

TEST_F(CurrentJournal, AJournalRemovedBehindTheApplicationsBackFallsBackToThePreferredOne) {
    EntryV3::createGroup(QStringLiteral("Work"));
    EntryV3::createGroup(QStringLiteral("Home"));
    EntryV3::setCurrentDiaryGroup(QStringLiteral("Work"));
    EntryV3::setPreferredDiaryGroup(QStringLiteral("Home"));
    // Deletes the folder without telling EntryV3, which still has "Work" as its current name.
    ASSERT_TRUE(QDir(groupFolder(cloud, QStringLiteral("Work"))).removeRecursively());

    // The order the launch screen uses.
    EXPECT_TRUE(EntryV3::validatePreferredDiaryGroup());
    // Judges "Work", finds no folder, clears the name and answers false. The same call at the end
    // answers true, because by then the current name is the fallback "Home", whose folder exists.
    EXPECT_FALSE(EntryV3::validateCurrentDiaryGroup());
    EXPECT_FALSE(UserDefaults::standard().contains(kCurrentKey));
    EXPECT_EQ(EntryV3::currentDiaryGroup(), QStringLiteral("Home"));
    EXPECT_TRUE(EntryV3::validateCurrentDiaryGroup());
}

TEST_F(CurrentJournal, AutoselectOnlyWhenThereIsNoChoice) {
    struct Case {
        const char* what;
        QStringList journals;        // in the default (cloud) root
        QStringList otherJournals;   // in the local root
        bool otherHasEntry;          // an entry folder in the first of them
        bool chosen;
        std::optional<QString> current;
        bool userCanPick;
    };
    // An empty root gets a journal named Default, and a single journal is taken if the other root
    // holds no entries. Two journals, or an entry in the other root, leave the choice to the user.
    // A folder with an invalid name is neither chosen nor offered, but it also keeps the root from
    // being treated as empty, so Default is not selected.
    const Case cases[] = {
        {"empty root", {}, {}, false, true, QStringLiteral("Default"), false},
        {"one journal", {QStringLiteral("Solo")}, {}, false, true, QStringLiteral("Solo"), false},
        {"two journals", {QStringLiteral("A"), QStringLiteral("B")}, {}, false, false, std::nullopt, true},
        {"entries in the other root", {QStringLiteral("Solo")}, {QStringLiteral("Old")}, true, false, std::nullopt, true},
        {"only empty journals in the other root", {QStringLiteral("Solo")}, {QStringLiteral("Old")}, false, true,
         QStringLiteral("Solo"), false},
        {"a journal folder whose name is not valid", {QStringLiteral("odd.name")}, {}, false, false, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(cloud + QStringLiteral("/Penmoor")).removeRecursively();
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        // Forgets the choice made in the previous case, which would otherwise still be the current
        // journal.
        EntryV3::setCurrentDiaryGroup(std::nullopt);
        for (const QString& j : c.journals) QDir().mkpath(groupFolder(cloud, j));
        for (const QString& j : c.otherJournals) {
            QDir().mkpath(groupFolder(local, j));
            // A plain file in a journal is not an entry, so this root must still count as having
            // none.
            testsupport::writeFile(groupFolder(local, j) + QStringLiteral("/notes.txt"), "a plain file");
        }
        if (c.otherHasEntry) writeEntry(local, c.otherJournals.first(), QStringLiteral("old entry"));

        // Both questions come before the autoselection, which creates a folder in an empty root
        // and so changes what they look at.
        EXPECT_EQ(EntryV3::hasEntriesInAlternativeStorageURLs(), c.otherHasEntry);
        EXPECT_EQ(EntryV3::canUserPickEntryGroup(), c.userCanPick);
        EXPECT_EQ(EntryV3::autoselectCurrentDiaryGroup(), c.chosen);
        EXPECT_EQ(EntryV3::currentDiaryGroup(), c.current);
        if (c.journals.isEmpty()) {
            EXPECT_TRUE(QFileInfo(groupFolder(cloud, QStringLiteral("Default"))).isDir());
        }
    }
}

TEST_F(CurrentJournal, TheOtherRootFollowsTheDefaultRoot) {
    struct Case {
        const char* what;
        bool cloudDefault;
        bool cloudAvailable;
        bool entryInCloud;
        bool entryInLocal;
        bool expected;
    };
    // The other root is the one that is not the default, so the same entry in the cloud folder
    // counts with a local default and does not with a cloud default. In the last row the cloud
    // folder still holds an entry on disk, but without an available cloud it must not be found.
    const Case cases[] = {
        {"cloud default, entry in the local root", true, true, false, true, true},
        {"cloud default, entry only in the cloud root", true, true, true, false, false},
        {"local default, entry in the cloud root", false, true, true, false, true},
        {"local default, entry only in the local root", false, true, false, true, false},
        {"local default without a cloud", false, false, true, true, false},
    };
    const QString cloudPath = cloud;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(cloudPath + QStringLiteral("/Penmoor")).removeRecursively();
        QDir(local + QStringLiteral("/Penmoor")).removeRecursively();
        if (c.entryInCloud) writeEntry(cloudPath, QStringLiteral("J"), QStringLiteral("cloud entry"));
        if (c.entryInLocal) writeEntry(local, QStringLiteral("J"), QStringLiteral("local entry"));
        // Token and container are set or cleared together, so a row has either a complete cloud or
        // none.
        drive->setIdentityToken(c.cloudAvailable ? std::optional<QString>(QStringLiteral("account-1")) : std::nullopt);
        drive->setContainerURL(c.cloudAvailable ? std::optional<QString>(cloudPath) : std::nullopt);
        // Comes after the change to the drive and before the query, so that nothing kept from the
        // previous row answers for this one.
        EntryV3::resetProcessState();
        SettingsV3::set(SettingsV3::Key::useiCloudIfPossible, c.cloudDefault);
        EXPECT_EQ(EntryV3::hasEntriesInAlternativeStorageURLs(), c.expected);
    }
}
