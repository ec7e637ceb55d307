/*
 * Checks where a folder's creation date is kept and which source speaks when it is read: an
 * extended attribute, a fallback file or the file system's own date. Tests on ordinary temporary
 * folders cover all three, and two more mount a ramfs so that dates have to be written to the
 * fallback file. Those two skip themselves when the mount fails, and the fixture unmounts in its
 * teardown. Entries are checked on top of this, since saving one has to bring the folder's date in
 * line with its metadata.
 */
#include "EntryTestSupport.h"

#include "platform/FolderCreationDate.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

using namespace entrytest;

namespace {

// With a null buffer of size 0, getxattr copies nothing and returns the length of the value, or -1
// when there is no such attribute. An empty value counts as absent here.
bool hasAttribute(const QString& folder) {
    return ::getxattr(QFile::encodeName(folder).constData(), "user.penmoor.creationDate", nullptr, 0) > 0;
}

}  // namespace

class FolderDates : public EntryStoreTest {
protected:
    // A ramfs keeps no user extended attributes: the fallback file must serve.
    bool mountWithoutAttributes(QString& mountPoint) {
        mountPoint = testsupport::makeTempDir(QStringLiteral("ramfs"));
        // execute returns a negative number when mount cannot be started and its exit code
        // otherwise, so a missing program and a refused mount both end here, with mounted still
        // empty.
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "ramfs", "ramfs", mountPoint}) != 0) return false;
        mounted = mountPoint;
        return true;
    }
    void TearDown() override {
        // The lazy unmount detaches the file system even while something in it is open, so a
        // handle left by a failed test does not keep it mounted.
        if (!mounted.isEmpty()) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mounted});
        EntryStoreTest::TearDown();
    }
    // Empty unless a mount succeeded, so TearDown unmounts just what the test mounted.
    QString mounted;
};

TEST_F(FolderDates, RecordedDateWinsOverTheFileSystemDate) {
    const QString dir = testsupport::makeTempDir(QStringLiteral("dated"));
    const std::optional<double> born = FolderCreationDate::read(dir, EntryV3::creationDateFileName);
    ASSERT_TRUE(born);
    // Nothing is recorded yet, so the date comes from the file system. The folder was made moments
    // ago, and 60 seconds leave room for a slow machine.
    EXPECT_NEAR(*born, Date::now().timeIntervalSince1970(), 60);

    ASSERT_TRUE(FolderCreationDate::write(dir, 1234.5, EntryV3::creationDateFileName));
    EXPECT_TRUE(hasAttribute(dir));
    // Where attributes work the date goes there alone, and the folder gains no extra file.
    EXPECT_FALSE(QFile::exists(dir + '/' + EntryV3::creationDateFileName));
    EXPECT_EQ(FolderCreationDate::read(dir, EntryV3::creationDateFileName), 1234.5);

    // Changing the folder's content changes nothing.
    testsupport::writeFile(dir + QStringLiteral("/Diary_TEXT.txt"), "x");
    EXPECT_EQ(FolderCreationDate::read(dir, EntryV3::creationDateFileName), 1234.5);

    // A copy that lost its attribute falls back to the file.
    const QString copy = testsupport::makeTempDir(QStringLiteral("copy"));
    testsupport::writeFile(copy + '/' + EntryV3::creationDateFileName, "987.25");
    EXPECT_EQ(FolderCreationDate::read(copy, EntryV3::creationDateFileName), 987.25);
    EXPECT_EQ(FolderCreationDate::read(copy + QStringLiteral("/missing"), EntryV3::creationDateFileName), std::nullopt);
}

// An open folder gives the date its path gives, whichever source speaks.
TEST_F(FolderDates, AnOpenFolderReadsAsItsPath) {
    struct Case {
        const char* name;
        std::function<void(const QString& dir)> prepare;
    };
    const Case cases[] = {
        {"birth time", [](const QString&) {}},
        {"attribute", [](const QString& dir) { FolderCreationDate::write(dir, 1234.5, EntryV3::creationDateFileName); }},
        {"fallback file",
         [](const QString& dir) { testsupport::writeFile(dir + '/' + EntryV3::creationDateFileName, "987.25"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testsupport::makeTempDir(QStringLiteral("dated"));
        c.prepare(dir);
        const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::optional<double> fromPath = FolderCreationDate::read(dir, EntryV3::creationDateFileName);
        // Must hold a value, or two empty results would compare equal below and prove nothing.
        ASSERT_TRUE(fromPath);
        EXPECT_EQ(FolderCreationDate::read(fd, EntryV3::creationDateFileName), fromPath);
        ::close(fd);
    }
    EXPECT_EQ(FolderCreationDate::read(QString(), EntryV3::creationDateFileName), std::nullopt);
}

TEST_F(FolderDates, ANewEntryFolderKeepsTheDateAListingReadsInOneCall) {
    const EntryV3::Ptr e = EntryV3::newEntry(kGroup, root);
    const QString dir = folder(e->entryID().value());
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(dir).constData(), 0, STATX_BTIME, &st), 0);
    // statx can succeed and still lack the birth time; stx_mask says whether it was filled in.
    if (!(st.stx_mask & STATX_BTIME)) GTEST_SKIP() << "this file system keeps no birth time";
    // Seconds and nanoseconds join into one double: 1700000000 s and 500000000 ns give
    // 1700000000.5. The check below is for exact equality, so the date read back may not lose
    // digits on the way.
    const double birth = double(st.stx_btime.tv_sec) + double(st.stx_btime.tv_nsec) / 1e9;
    EXPECT_TRUE(hasAttribute(dir));
    EXPECT_EQ(FolderCreationDate::read(dir, EntryV3::creationDateFileName), birth);

    // A recorded date is never replaced by the birth time.
    ASSERT_TRUE(FolderCreationDate::write(dir, 1234.5, EntryV3::creationDateFileName));
    EXPECT_FALSE(FolderCreationDate::recordBirthTime(dir));
    EXPECT_EQ(FolderCreationDate::read(dir, EntryV3::creationDateFileName), 1234.5);
}

TEST_F(FolderDates, WithoutExtendedAttributesTheDateSyncStillSucceedsOnce) {
    QString mountPoint;
    if (!mountWithoutAttributes(mountPoint)) GTEST_SKIP() << "no ramfs can be mounted here";
    root = mountPoint;
    // The fixture made its journal folder under the old root, so it is made again on the ramfs.
    ASSERT_TRUE(QDir().mkpath(groupFolder()));
    const QString id = QStringLiteral("ENTRY_A");
    // The metadata date lies in 2001, far from that of a folder just made, so the entry starts out
    // unsynced.
    writeEntry(id, "x", R"({"dateSecFrom1970": 1000000000})");
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    ASSERT_TRUE(e->isDateUnsyncedWithFilesystemMetadata());
    ASSERT_TRUE(e->save(false, false));
    EXPECT_FALSE(hasAttribute(folder(id)));
    EXPECT_EQ(testsupport::readFile(file(id, EntryV3::creationDateFileName)), QByteArray("1000000000"));
    EXPECT_FALSE(e->isDateUnsyncedWithFilesystemMetadata());

    // A second object built for the same folder shows that the synced state comes from disk and
    // not from the first object's memory. The fallback file must not turn up among its
    // attachments.
    EntryV3 reread(root, kGroup, id);
    ASSERT_TRUE(reread.queryData(true, false));
    EXPECT_FALSE(reread.isDateUnsyncedWithFilesystemMetadata());
    EXPECT_TRUE(reread.attachmentNames().isEmpty());
}

// Without extended attributes the date lives in the fallback file; a link in
// its place is neither read nor written through, and a FIFO is not waited on.
TEST_F(FolderDates, AFallbackFileThatIsNoPlainFileIsLeftAlone) {
    QString mountPoint;
    if (!mountWithoutAttributes(mountPoint)) GTEST_SKIP() << "no ramfs can be mounted here";
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside")) + QStringLiteral("/date");
    testsupport::writeFile(outside, "5");
    const QString dir = mountPoint + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString fallback = dir + QLatin1Char('/') + EntryV3::creationDateFileName;

    ASSERT_TRUE(QFile::link(outside, fallback));
    // Following the link would give 5; another date, or none, is accepted.
    EXPECT_NE(FolderCreationDate::read(dir, EntryV3::creationDateFileName), 5.0);
    EXPECT_FALSE(FolderCreationDate::write(dir, 1234.5, EntryV3::creationDateFileName));
    EXPECT_EQ(testsupport::readFile(outside), QByteArray("5"));
    EXPECT_TRUE(QFileInfo(fallback).isSymLink());

    // Removes the link itself, not its target, and frees the name for the FIFO.
    QFile::remove(fallback);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fallback).constData(), 0600), 0);
    EXPECT_TRUE(FolderCreationDate::read(dir, EntryV3::creationDateFileName).has_value());  // the folder's own date
    EXPECT_FALSE(FolderCreationDate::write(dir, 1234.5, EntryV3::creationDateFileName));
}
