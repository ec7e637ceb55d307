// The support file browser's file operations over a real data folder: what
// it lists, the names it refuses, copies that replace nothing, links that
// never lead it out, and the entry store forgetting what changed under it.

#include "entrystore/EntryV3.h"
#include "passcode/DebugFiles.h"
#include "platform/Paths.h"
#include "platform/TestCloudDrive.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Sets up real folders for DebugFiles to work on: a work folder inside the documents directory,
// and a temporary folder beyond the roots with one file that must survive. The tests put files and
// links in the work folder, call an operation with the list of roots, then look at both the
// outcome and the disk. The defaults, the entry store's state and the current cloud drive belong
// to the whole process, so each test starts by resetting them. The last test also follows a
// deletion into the entry store's caches.
class DebugFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeAll();
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        documents = Paths::documentsDirectory();
        work = documents + QStringLiteral("/support-files");
        // A run that stopped before TearDown may have left files here, and a leftover would upset
        // the tests that expect a name to be free.
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        outside = testsupport::makeTempDir(QStringLiteral("outside"));
        testsupport::writeFile(outside + QStringLiteral("/private.txt"), "not Penmoor's");
        // Taken after the cloud drive is replaced, because the answer depends on the current
        // drive. The list is a snapshot: a test that changes the drive has to ask for the roots
        // again.
        roots = DebugFiles::roots();
    }
    void TearDown() override {
        // Only what the tests put into the documents directory is removed, since the directory
        // itself is one of the roots.
        QDir(work).removeRecursively();
        QFile::remove(documents + QStringLiteral("/diagnostics.log"));
    }
    QString at(const QString& name) const { return work + QLatin1Char('/') + name; }

    QString documents;
    QString work;
    QString outside;
    QList<DebugFiles::Root> roots;
};

TEST_F(DebugFilesTest, TopLevelHasCloudStorageOnlyWhenACloudFolderIsThere) {
    ASSERT_EQ(roots.size(), 1);
    EXPECT_EQ(roots.first().title, QStringLiteral("Local Storage"));

    auto drive = std::make_shared<TestCloudDrive>();
    const QString cloud = testsupport::makeTempDir(QStringLiteral("cloud"));
    drive->setIdentityToken(QStringLiteral("token"));
    drive->setContainerURL(cloud);
    CloudDrive::setCurrent(drive);
    EntryV3::resetProcessState();
    EXPECT_EQ(DebugFiles::roots().size(), 1) << "no diary folder in the cloud folder yet";
    // This folder is what decides it: with a token and a container path alone there is still one
    // root, and once the folder exists there are two.
    QDir().mkpath(EntryV3::diaryBaseURL(cloud));
    const QList<DebugFiles::Root> both = DebugFiles::roots();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both.at(1).title, QStringLiteral("Cloud Storage"));
}

TEST_F(DebugFilesTest, ListsDotfilesMarksProgramFilesAndLinksLeadingOut) {
    testsupport::writeFile(at(QStringLiteral(".hidden")), "x");
    testsupport::writeFile(documents + QStringLiteral("/diagnostics.log"), "log");
    // Both this and the later "in" are links, so the outside mark has to come from where a link
    // leads, not from its being a link.
    QFile::link(outside, at(QStringLiteral("out")));
    QDir().mkpath(at(QStringLiteral("inner")));
    QFile::link(at(QStringLiteral("inner")), at(QStringLiteral("in")));

    QHash<QString, DebugFiles::Item> byName;
    for (const DebugFiles::Item& item : DebugFiles::list(work, roots)) byName.insert(item.name, item);
    EXPECT_TRUE(byName.contains(QStringLiteral(".hidden")));
    EXPECT_EQ(byName.value(QStringLiteral(".hidden")).size, 1);
    EXPECT_TRUE(byName.value(QStringLiteral("out")).outside);
    EXPECT_FALSE(byName.value(QStringLiteral("in")).outside);
    EXPECT_TRUE(byName.value(QStringLiteral("inner")).isFolder);

    // Starts as false, so the test also fails if the log is not listed at all.
    bool logProtected = false;
    for (const DebugFiles::Item& item : DebugFiles::list(documents, roots))
        if (item.name == QStringLiteral("diagnostics.log")) logProtected = item.isProtected;
    EXPECT_TRUE(logProtected);
    // The same name deeper down is an ordinary file.
    testsupport::writeFile(at(QStringLiteral("diagnostics.log")), "copy");
    EXPECT_FALSE(DebugFiles::isProtected(at(QStringLiteral("diagnostics.log")), roots));

    EXPECT_TRUE(DebugFiles::list(outside, roots).isEmpty()) << "a folder beyond the roots is never listed";
    // This path is written as if it were inside the work folder but leads out through the link, so
    // the listing has to judge the resolved place.
    EXPECT_TRUE(DebugFiles::list(at(QStringLiteral("out")), roots).isEmpty());
}

TEST_F(DebugFilesTest, NamesAreCheckedBeforeAnythingMoves) {
    using Outcome = DebugFiles::Outcome;
    struct Case {
        const char* name;
        Outcome outcome;
        const char* result;  // the file's name afterwards
    };
    // Blanks only decide whether there is a name at all: "   " does nothing, while " y " is used
    // as it stands, spaces included. A result of x.txt means that the file kept its old name.
    const Case cases[] = {
        {"../x", Outcome::invalidName, "x.txt"}, {"a/b", Outcome::invalidName, "x.txt"},
        {"..", Outcome::invalidName, "x.txt"},   {"   ", Outcome::nothing, "x.txt"},
        {"\t ", Outcome::nothing, "x.txt"},      {"", Outcome::nothing, "x.txt"},
        {" y ", Outcome::done, " y "},
    };
    for (const Case& c : cases) {
        // Begins each case with x.txt as the only file, so that the " y " made by one case can't
        // be mistaken for the result of another.
        QDir(work).removeRecursively();
        testsupport::writeFile(at(QStringLiteral("x.txt")), "words");
        EXPECT_EQ(DebugFiles::renameItem(at(QStringLiteral("x.txt")), QString::fromUtf8(c.name), roots), c.outcome)
            << c.name;
        EXPECT_EQ(testsupport::readFile(at(QString::fromUtf8(c.result))), QByteArray("words")) << c.name;
        // Joined to the work folder, "../x" would land in the documents directory, so that is
        // where a file that got out would show up.
        EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/x"))) << c.name;
    }
}

TEST_F(DebugFilesTest, NothingIsReplacedByACopyOrARename) {
    testsupport::writeFile(at(QStringLiteral("a.txt")), "first");
    testsupport::writeFile(at(QStringLiteral("b.txt")), "second");
    // The plain POSIX rename silently replaces an existing file, so a taken name has to be refused
    // explicitly.
    EXPECT_EQ(DebugFiles::renameItem(at(QStringLiteral("a.txt")), QStringLiteral("b.txt"), roots),
              DebugFiles::Outcome::failed);
    EXPECT_EQ(DebugFiles::copyItem(at(QStringLiteral("a.txt")), QStringLiteral("b.txt"), roots),
              DebugFiles::Outcome::failed);
    // Both files are read again: the refused rename must not have lost its source, nor either call
    // have touched the target.
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("a.txt"))), QByteArray("first"));
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("b.txt"))), QByteArray("second"));
}

TEST_F(DebugFilesTest, CopiesFilesWithTheirModeAndFoldersWithTheirLinks) {
    testsupport::writeFile(at(QStringLiteral("report.txt")), "report bytes");
    // An ordinary new file has no execute bit, so finding it on the copy shows that the mode was
    // carried over.
    QFile::setPermissions(at(QStringLiteral("report.txt")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The suffix goes after the whole name, extension included, and not before the dot.
    EXPECT_EQ(DebugFiles::proposedCopyName(QStringLiteral("report.txt")), QStringLiteral("report.txt (Copy)"));
    ASSERT_EQ(DebugFiles::copyItem(at(QStringLiteral("report.txt")), QStringLiteral("report.txt (Copy)"), roots),
              DebugFiles::Outcome::done);
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("report.txt (Copy)"))), QByteArray("report bytes"));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("report.txt (Copy)"))).isExecutable());

    testsupport::writeFile(at(QStringLiteral("folder/deep/file")), "deep");
    // A copy that followed this link would bring the outside folder's contents along. The checks
    // below want a link again, with the same target.
    QFile::link(outside, at(QStringLiteral("folder/out")));
    ASSERT_EQ(DebugFiles::copyItem(at(QStringLiteral("folder")), QStringLiteral("folder2"), roots),
              DebugFiles::Outcome::done);
    EXPECT_EQ(testsupport::readFile(at(QStringLiteral("folder2/deep/file"))), QByteArray("deep"));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("folder2/out"))).isSymLink());
    EXPECT_EQ(QFileInfo(at(QStringLiteral("folder2/out"))).symLinkTarget(), outside);
    // Still just the one file, so the copy wrote nothing through the link either.
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("private.txt")});
}

TEST_F(DebugFilesTest, ALinkOutIsRemovedButNeverFollowed) {
    QFile::link(outside, at(QStringLiteral("home")));
    // The text of this path begins with the work folder, so comparing prefixes would accept it.
    // Only resolving "home" shows that the file lies beyond the roots.
    const QString throughLink = at(QStringLiteral("home/private.txt"));
    EXPECT_EQ(DebugFiles::renameItem(throughLink, QStringLiteral("taken.txt"), roots), DebugFiles::Outcome::outside);
    EXPECT_EQ(DebugFiles::removeItem(throughLink, roots), DebugFiles::Outcome::outside);
    EXPECT_EQ(DebugFiles::copyItem(throughLink, QStringLiteral("c.txt"), roots), DebugFiles::Outcome::outside);

    // The link itself lies in the work folder, so it may be removed, although a path that goes
    // through it may not.
    EXPECT_EQ(DebugFiles::removeItem(at(QStringLiteral("home")), roots), DebugFiles::Outcome::done);
    // Asks about the link and not exists(), which follows links and would describe the target
    // instead.
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("home"))).isSymLink());
    EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/private.txt")), QByteArray("not Penmoor's"));
}

TEST_F(DebugFilesTest, ProgramFilesAndTheRootsStayWhateverIsAsked) {
    testsupport::writeFile(documents + QStringLiteral("/diagnostics.log"), "log");
    const QString log = documents + QStringLiteral("/diagnostics.log");
    EXPECT_EQ(DebugFiles::renameItem(log, QStringLiteral("old.log"), roots), DebugFiles::Outcome::protectedItem);
    EXPECT_EQ(DebugFiles::removeItem(log, roots), DebugFiles::Outcome::protectedItem);
    // Even a copy is refused, though it would leave the log as it was.
    EXPECT_EQ(DebugFiles::copyItem(log, QStringLiteral("copy.log"), roots), DebugFiles::Outcome::protectedItem);
    // A root answers in the same way as a program file, so the whole folder can't be removed by
    // naming it.
    EXPECT_EQ(DebugFiles::removeItem(documents, roots), DebugFiles::Outcome::protectedItem);
    EXPECT_EQ(testsupport::readFile(log), QByteArray("log"));
}

TEST_F(DebugFilesTest, EmptyingAFolderKeepsItAndLeavesLinkTargetsAlone) {
    testsupport::writeFile(at(QStringLiteral("temp/a/b.txt")), "b");
    QFile::link(outside, at(QStringLiteral("temp/out")));
    EXPECT_TRUE(DebugFiles::emptyFolder(at(QStringLiteral("temp"))));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("temp"))).isDir());
    // QDir leaves out dotfiles unless Hidden is given and broken links unless System is, so
    // without these flags leftovers could pass for an empty folder. The dot entries have to be
    // excluded, or they would count as contents.
    EXPECT_TRUE(QDir(at(QStringLiteral("temp"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/private.txt")));
}

TEST_F(DebugFilesTest, ADeletedEntryFolderIsForgottenByTheEntryStore) {
    const QString journal = QStringLiteral("Support Journal");
    EntryV3::createGroup(journal);
    EntryV3::Ptr entry = EntryV3::newEntry(journal);
    entry->setPlainText(QStringLiteral("to be removed"));
    // The entry must be on disk before its folder can be deleted, so nothing further makes sense
    // if the save fails.
    ASSERT_TRUE(entry->save(true, false));
    const QString folder = *entry->entryRootURL();
    const QString journalFolder = *entry->entryGroupURL();
    // The entry has to be in both caches, the one by folder and the journal's list, for the
    // deletion to have something to clear. It is added here only if it isn't already cached.
    if (!EntryV3::cachedEntry(folder)) EntryV3::addToCache(entry);
    EntryV3::setCachedGroupEntries(journalFolder, {entry});
    // Without this, finding no entry after the removal would prove nothing.
    ASSERT_EQ(EntryV3::cachedEntry(folder), entry);

    ASSERT_EQ(DebugFiles::removeItem(folder, DebugFiles::roots()), DebugFiles::Outcome::done);
    EXPECT_EQ(EntryV3::cachedEntry(folder), nullptr);
    // The test still holds its own pointer, so the object outlives its cache slot and has to be
    // marked itself, for the sake of other holders.
    EXPECT_TRUE(entry->invalidated());
    // The journal's list must be gone altogether: an empty list would still count as a cached
    // answer.
    EXPECT_FALSE(EntryV3::cachedGroupEntries(journalFolder).has_value());
    // TearDown clears only the work folder and the log, so the journal has to be removed here.
    QDir(journalFolder).removeRecursively();
}

}  // namespace
