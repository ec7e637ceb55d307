/*
 * Writes ZIP archives to a temporary folder, unpacks them with ZipExtractor::extract and checks
 * both the result and what is on disk afterwards. The fixture supplies a parent folder that holds
 * one sentinel file; the destination beside it is only a path, which a successful run has to
 * create. After a refusal or a cancel, the parent must hold the sentinel and nothing else. Since
 * an existing destination is refused, a test that unpacks repeatedly removes it between runs.
 * Several tests pass the archive as bytes as well as by path and expect the same outcome.
 */
#include "platform/ZipExtractor.h"
#include "platform/ZipFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

namespace {

using Failure = ZipExtractor::Failure;
namespace zf = zipfixtures;

// A folder holding a sentinel file; the destination is made beside it.
class ZipExtractorTest : public ::testing::Test {
protected:
    // The archive lies in a temporary folder of its own, so the parent's listing shows only the
    // sentinel and whatever an extraction put there.
    void SetUp() override {
        parent = testsupport::makeTempDir(QStringLiteral("unzip"));
        testsupport::writeFile(parent + QStringLiteral("/sentinel"), "keep");
        destination = parent + QStringLiteral("/out");
        archive = testsupport::makeTempDir(QStringLiteral("archives")) + QStringLiteral("/a.zip");
    }

    // Hidden and system entries are listed too, so a leftover working folder with a leading dot, a
    // FIFO or a broken link would not go unnoticed.
    QStringList besideDestination() const {
        return QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Looks beside the destination as well as at it. An entry "../x" that got through would land
    // in the parent and show up as a second name next to the sentinel.
    void expectNothingLeft() const {
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_EQ(besideDestination(), QStringList{QStringLiteral("sentinel")});
        EXPECT_EQ(testsupport::readFile(parent + QStringLiteral("/sentinel")), QByteArray("keep"));
    }

    QString parent;
    // Only a path at first; extract() has to create the folder itself.
    QString destination;
    QString archive;
};

// Limits low enough for a test to cross cheaply: 1,001 empty files pass the entry limit, and 20 MB
// of zeros pass the byte limit.
ZipExtractor::Limits smallLimits() {
    ZipExtractor::Limits limits;
    limits.maxEntries = 1000;
    limits.bombBytes = 10'000'000;
    limits.freeSpaceMargin = 0;
    // Answers 2^40 bytes for any folder, so the outcome does not depend on the disk the tests run
    // on.
    limits.freeSpace = [](const QString&) { return std::optional<quint64>(quint64(1) << 40); };
    return limits;
}

struct RefusalCase {
    const char* what;
    QList<zf::Entry> entries;
    Failure expected;
    // Methods minizip does not write, set in the written archive.
    std::optional<quint16> method = std::nullopt;
};

// Built in code rather than as a constant table, because several rows need an entry altered field
// by field or a name made in a loop.
QList<RefusalCase> refusalCases() {
    QList<RefusalCase> cases;
    cases.append({"parent step", {zf::file("../x")}, Failure::unsafeName});
    // Taken literally, this goes down into Travel, back up to the destination and up again to the
    // parent, so x would land outside. A check of the first component alone would miss it.
    cases.append({"parent steps inside", {zf::file("Travel/../../x")}, Failure::unsafeName});
    cases.append({"absolute", {zf::file("/tmp/x")}, Failure::unsafeName});
    // On Linux "C:" is an ordinary file name, but names with a drive are refused all the same. A
    // backslash by itself is accepted, as KeepsEveryNameItsOwnFileInside shows.
    cases.append({"drive", {zf::file("C:/x")}, Failure::unsafeName});
    cases.append({"drive with a backslash", {zf::file("c:\\x")}, Failure::unsafeName});
    cases.append({"drive alone", {zf::folder("D:")}, Failure::unsafeName});
    cases.append({"dot component", {zf::file("Travel/./x")}, Failure::unsafeName});
    cases.append({"empty component", {zf::file("Travel//x")}, Failure::unsafeName});
    // One component of 256 bytes, a single byte over the limit.
    cases.append({"component over 255 bytes", {zf::file("J/" + QByteArray(256, 'a'))}, Failure::unsafeName});
    {
        QByteArray deep;
        // Gives 33 folders with x in the last of them.
        for (int i = 0; i < 33; ++i) deep += "d/";
        cases.append({"33 levels", {zf::file(deep + "x")}, Failure::unsafeName});
        QByteArray longPath;
        while (longPath.size() <= 4096) longPath += QByteArray(200, 'p') + "/";
        // The loop adds 201 bytes at a time and stops at 21 rounds, 4,221 bytes. Cut to 4,097, the
        // name is one byte too long, while its components stay at 200 bytes or fewer and its depth
        // at 20 folders, so only the total length is at fault.
        cases.append({"path over 4096 bytes", {zf::file(longPath.left(4097))}, Failure::unsafeName});
    }
    cases.append({"link, then a file through it",
                  {zf::link("Travel/E/l", "/etc"), zf::file("Travel/E/l/x")},
                  Failure::specialFile});
    {
        zf::Entry fifo = zf::file("Travel/E/fifo", {});
        // The file type travels in the entry's Unix mode; the permission bits beside it are
        // ordinary, so it is the type that gets the entry refused.
        fifo.unixMode = S_IFIFO | 0644;
        cases.append({"FIFO", {fifo}, Failure::specialFile});
        zf::Entry device = zf::file("Travel/E/dev", {});
        device.unixMode = S_IFCHR | 0644;
        cases.append({"device", {device}, Failure::specialFile});
    }
    cases.append({"a path twice", {zf::file("Travel/a"), zf::file("Travel/a")}, Failure::duplicate});
    // The second entry needs "Travel/a" as a folder while the first made it a file. The next row
    // has the clash in the opposite order, so neither order may slip through.
    cases.append({"file, then folder", {zf::file("Travel/a"), zf::file("Travel/a/b")}, Failure::duplicate});
    cases.append({"folder, then file", {zf::folder("Travel/a"), zf::file("Travel/a")}, Failure::duplicate});
    {
        QList<zf::Entry> many;
        // Empty files numbered 0 to 1000, one more than smallLimits() allows.
        for (int i = 0; i < 1001; ++i) many.append(zf::file("J/" + QByteArray::number(i), {}));
        cases.append({"1,001 entries at 1,000", many, Failure::tooManyEntries});
    }
    // Zeros compress to very little, so the archive is small while its content is twice the
    // 10,000,000 bytes allowed.
    cases.append({"20 MB of zeros at 10 MB", {zf::file("J/zeros", QByteArray(20'000'000, '\0'))}, Failure::bomb});
    {
        zf::Entry liar = zf::file("J/liar", QByteArray(10'000'000, 'z'));
        liar.declaredSize = 1000;
        // Reading stops at the declared size, where the CRC no longer matches.
        cases.append({"1 KB declared, 10 MB inside", {liar}, Failure::damaged});
        zf::Entry shortOne = zf::file("J/short", QByteArray(1000, 'z'));
        // The entry holds 1,000 bytes and declares 2,000, so its data ends early. This is told
        // apart from damage.
        shortOne.declaredSize = 2000;
        cases.append({"more declared than inside", {shortOne}, Failure::sizeMismatch});
    }
    {
        zf::Entry encrypted = zf::file("J/secret", "text");
        // Bit 0 of a ZIP entry's flags marks it as encrypted. The data is still plain text here,
        // so the refusal has to come from the flag.
        encrypted.extraFlags = 1;
        cases.append({"encrypted", {encrypted}, Failure::encrypted});
        zf::Entry strong = zf::file("J/strong", "text");
        // Bit 6 announces strong encryption. It is set without bit 0, so it must be enough by
        // itself.
        strong.extraFlags = 1u << 6;
        cases.append({"strong encryption", {strong}, Failure::encrypted});
        cases.append({"bzip2", {zf::file("J/bzip", "text")}, Failure::unsupportedMethod, 12});
    }
    // Method 99 is the marker for AES in ZIP files. It is reported as encryption and not as an
    // unsupported method, unlike bzip2's 12 above.
    cases.append({"AES method", {zf::file("J/aes", "text")}, Failure::encrypted, 99});
    // The two bytes cannot occur in UTF-8, while bit 11 promises a UTF-8 name. Such a name is
    // refused and not read in another encoding.
    cases.append({"bit 11 with bad UTF-8", {zf::file("J/\xff\xfe.txt")}, Failure::unsafeName});
    {
        zf::Entry badCrc = zf::file("J/crc", QByteArray(5000, 'c'));
        // A wrong checksum shows only once the data has been read, so this row also checks that a
        // failure in the middle of unpacking is cleaned up.
        badCrc.crc = 0x12345678;
        cases.append({"CRC error", {badCrc}, Failure::damaged});
    }
    return cases;
}

TEST_F(ZipExtractorTest, RefusesHarmfulArchivesAndLeavesNothing) {
    for (const RefusalCase& c : refusalCases()) {
        SCOPED_TRACE(c.what);
        QFile::remove(archive);
        ASSERT_TRUE(zf::write(archive, c.entries));
        // Only rows with a single entry may set a method, as the helper changes the only entry of
        // the finished archive.
        if (c.method) { ASSERT_TRUE(zf::setMethodOfOnlyEntry(archive, *c.method)); }
        const ZipExtractor::Result result = ZipExtractor::extract(archive, destination, smallLimits());
        EXPECT_EQ(result.failure, c.expected) << result.reason.toStdString();
        EXPECT_FALSE(result.reason.isEmpty());
        expectNothingLeft();
        // The same bytes from memory give the same answer.
        const ZipExtractor::Result fromMemory =
            ZipExtractor::extract(testsupport::readFile(archive), destination, smallLimits());
        EXPECT_EQ(fromMemory.failure, c.expected);
        expectNothingLeft();
    }
}

TEST_F(ZipExtractorTest, RefusesWhatIsNoArchive) {
    // One large entry and one small one, so that half of the file still starts like a proper
    // archive but has lost the directory at its end.
    ASSERT_TRUE(zf::write(archive, {zf::file("J/a", QByteArray(100'000, 'a')), zf::file("J/b", "b")}));
    // The end record takes 22 bytes when there is no comment. Cutting 10 leaves 12 of them, too
    // few to be read as a record.
    const QByteArray whole = testsupport::readFile(archive);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a text file", "Dear diary, this is no archive.\n"},
        {"empty", {}},
        {"cut in half", whole.left(whole.size() / 2)},
        {"cut before its end record", whole.left(whole.size() - 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(archive, c.bytes);
        EXPECT_EQ(ZipExtractor::extract(archive, destination, smallLimits()).failure, Failure::notAnArchive);
        expectNothingLeft();
    }
    // No file was ever made at this path. A missing archive gives the same failure as bytes that
    // are no archive.
    EXPECT_EQ(ZipExtractor::extract(parent + QStringLiteral("/missing.zip"), destination).failure,
              Failure::notAnArchive);
    expectNothingLeft();
}

// A valid archive of no entries, with or without a comment, unpacks to an
// empty folder; an end record that promises entries it lacks is no archive.
TEST_F(ZipExtractorTest, AnArchiveOfNoEntriesUnpacksToAnEmptyFolder) {
    // The smallest valid ZIP: the 4-byte signature and 18 zero bytes make the 22-byte end record,
    // with all counts and sizes 0.
    const QByteArray end = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    QByteArray commented = end;
    // Offset 20 is the low byte of the comment's length. It is set to 5 for the five letters of
    // "hello" added next.
    commented[20] = 5;
    commented += "hello";
    QByteArray promising = end;
    // Offsets 8 and 10 hold the number of entries on this disk and in total. Both say 1, but no
    // directory record comes before the end record.
    promising[8] = promising[10] = 1;
    // The third row keeps the first 20 bytes and declares a comment of 9 bytes with nothing after
    // it. The length must therefore be checked against the end of the file.
    const struct {
        const char* what;
        QByteArray bytes;
        bool archive;
    } cases[] = {
        {"end record alone", end, true},
        {"with a comment", commented, true},
        {"a comment longer than the file", end.left(20) + QByteArray("\x09\x00", 2), false},
        {"entries promised", promising, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(archive, c.bytes);
        // The naming callback has to be called exactly once even when there is nothing to name,
        // and then an empty list of names is the right answer.
        int namings = 0;
        const ZipExtractor::Result result = ZipExtractor::extract(
            archive, destination, smallLimits(), {}, nullptr, [&](const std::vector<ZipExtractor::Item>& items) {
                ++namings;
                EXPECT_TRUE(items.empty());
                return QList<QByteArray>();
            });
        if (!c.archive) {
            EXPECT_EQ(result.failure, Failure::notAnArchive);
            expectNothingLeft();
            continue;
        }
        EXPECT_TRUE(result.ok()) << result.reason.toStdString();
        EXPECT_EQ(result.entries, 0u);
        EXPECT_EQ(namings, 1);
        EXPECT_TRUE(QFileInfo(destination).isDir());
        EXPECT_TRUE(QDir(destination).isEmpty());
        // The next row needs the path free again, as extract() does not write into a folder that
        // exists.
        QDir(destination).removeRecursively();
    }
    // The same held in memory.
    EXPECT_TRUE(ZipExtractor::extract(end, destination, smallLimits()).ok());
    EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST_F(ZipExtractorTest, RefusesWhatTheFreeSpaceCannotHold) {
    ASSERT_TRUE(zf::write(archive, {zf::file("J/a", QByteArray(5000, 'a'))}));
    ZipExtractor::Limits limits = smallLimits();
    // The entry needs 5,000 bytes and the margin adds 1,000, so a volume must have 6,000 free.
    limits.freeSpaceMargin = 1000;
    limits.secondVolume = QStringLiteral("/second");
    QStringList asked;
    // The destination's volume has room; the second one is 1 byte short.
    limits.freeSpace = [&asked](const QString& folder) {
        asked.append(folder);
        return std::optional<quint64>(folder == QStringLiteral("/second") ? 5999 : 1'000'000);
    };
    ZipExtractor::Result result = ZipExtractor::extract(archive, destination, limits);
    EXPECT_EQ(result.failure, Failure::notEnoughSpace);
    EXPECT_EQ(result.bytes, 5000u);
    EXPECT_EQ(result.available, 5999u);
    // The parent is asked about and not the destination, which does not exist yet. The second
    // volume is asked after it, and its 5,999 bytes are the figure reported.
    EXPECT_EQ(asked, (QStringList{parent, QStringLiteral("/second")}));
    expectNothingLeft();

    // Exactly 6,000 bytes are enough, so the limit itself counts as room.
    limits.freeSpace = [](const QString&) { return std::optional<quint64>(6000); };
    EXPECT_TRUE(ZipExtractor::extract(archive, destination, limits).ok());
    // Unknown free space is no room.
    QDir(destination).removeRecursively();
    // The folder of the successful run was removed first; otherwise this call would fail because
    // the destination exists and say nothing about space.
    limits.freeSpace = [](const QString&) { return std::optional<quint64>(); };
    EXPECT_EQ(ZipExtractor::extract(archive, destination, limits).failure, Failure::notEnoughSpace);
}

// Pairs names that a careless extractor could merge: upper and lower case, and "é" as one code
// point or as "e" with a combining accent. Each must keep its own file, which needs a file system
// that tells them apart.
TEST_F(ZipExtractorTest, KeepsEveryNameItsOwnFileInside) {
    zf::Entry cp437 = zf::file("J/\x82t\x82.txt", "cp437");
    // Without the UTF-8 flag the name's bytes are read as CP437, so the two 0x82 bytes have to
    // come out as "é" on disk.
    cp437.utf8Flag = false;
    ASSERT_TRUE(zf::write(archive, {
                                       zf::file("J/A.txt", "upper"),
                                       zf::file("J/a.txt", "lower"),
                                       zf::file("J/\xc3\xa9.txt", "nfc"),
                                       zf::file("J/e\xcc\x81.txt", "nfd"),
                                       zf::file("J/a\\..\\..\\x.txt", "backslashes"),
                                       cp437,
                                       zf::folder("J/empty"),
                                   }));
    const ZipExtractor::Result result = ZipExtractor::extract(archive, destination, smallLimits());
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    // The folder entry counts too: six files and one folder.
    EXPECT_EQ(result.entries, 7u);
    const QString j = destination + QStringLiteral("/J/");
    const struct {
        QString name;
        QByteArray data;
    } expected[] = {
        {QStringLiteral("A.txt"), "upper"},
        {QStringLiteral("a.txt"), "lower"},
        {QString::fromUtf8("\xc3\xa9.txt"), "nfc"},
        {QString::fromUtf8("e\xcc\x81.txt"), "nfd"},
        {QStringLiteral("a\\..\\..\\x.txt"), "backslashes"},
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9.txt"), "cp437"},  // 0x82 is "é" in CP437
    };
    for (const auto& e : expected) EXPECT_EQ(testsupport::readFile(j + e.name), e.data) << e.name.toStdString();
    EXPECT_TRUE(QFileInfo(j + QStringLiteral("empty")).isDir());
    // The name with "..\" in it became one file inside J. Had the backslashes been taken for
    // separators, something could have appeared here beside the destination.
    EXPECT_EQ(besideDestination(), (QStringList{QStringLiteral("out"), QStringLiteral("sentinel")}));

    // Owner only.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(j).constData(), &st), 0);
    // The masks leave only the permission bits: 0700 for a folder and 0600 for a file, so neither
    // the group nor others have access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(j + QStringLiteral("A.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Folders come back in any order, beside and below one another, and large
// entries among small ones read whole.
TEST_F(ZipExtractorTest, FilesLandInTheirFoldersInAnyOrder) {
    // The file "J/x/y/z/5" needs J/x/y before the entry for that folder arrives. The later folder
    // entry must then be accepted, since a folder created for a file is not a duplicate.
    const QList<zf::Entry> entries = {
        zf::file("J/x/1", "one"),
        zf::file("J/y/2", "two"),
        zf::file("J/x/3", "three"),
        zf::file("K/x/4", "four"),
        zf::file("J/x/y/z/5", "five"),
        zf::folder("J/x/y/"),
        zf::file("J/big", QByteArray(300'000, 'b')),
        zf::file("6", "six"),
        zf::file("J/x/y/7", "seven"),
    };
    ASSERT_TRUE(zf::write(archive, entries));
    const ZipExtractor::Result result = ZipExtractor::extract(archive, destination, smallLimits());
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    for (const zf::Entry& entry : entries) {
        const QString path = destination + QLatin1Char('/') + QString::fromUtf8(entry.name);
        // A trailing slash is how an entry names a folder; such entries are checked for being
        // there and the others for their content.
        if (entry.name.endsWith('/')) EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
        else EXPECT_EQ(testsupport::readFile(path), entry.data) << path.toStdString();
    }
}

TEST_F(ZipExtractorTest, NeverWritesIntoAFolderThatExists) {
    ASSERT_TRUE(zf::write(archive, {zf::file("J/a")}));
    ASSERT_TRUE(QDir().mkpath(destination));
    // Even an empty folder is refused, and it must still be there and empty afterwards: a failed
    // run may clean up only what it made itself.
    EXPECT_EQ(ZipExtractor::extract(archive, destination, smallLimits()).failure, Failure::cannotWrite);
    EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST_F(ZipExtractorTest, ReportsWholePercentsThenTheTotal) {
    QList<zf::Entry> entries;
    for (int i = 0; i < 40; ++i) entries.append(zf::file("J/" + QByteArray::number(i), QByteArray(700'000, char('a' + i % 26))));
    ASSERT_TRUE(zf::write(archive, entries));
    QList<std::pair<quint64, quint64>> reports;
    ZipExtractor::Limits limits = smallLimits();
    // Repeated letters compress so well that 28,000,000 bytes of them would pass the 10,000,000 of
    // smallLimits() and be refused as a bomb.
    limits.bombBytes = 1'000'000'000;  // the files are one letter each, repeated
    const ZipExtractor::Result result = ZipExtractor::extract(
        archive, destination, limits, [&](quint64 done, quint64 total) { reports.append({done, total}); });
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    const quint64 total = 40 * 700'000;
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), std::make_pair(total, total));
    // Reports before the last may show only the percents 1 to 99, each at most once, so with the
    // final total there cannot be more than about a hundred.
    EXPECT_LE(reports.size(), 101);
    quint64 lastPercent = 0;
    for (qsizetype i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, total);
        // Rounded down to whole percents. One file of 700,000 bytes out of 28,000,000 is 2.5
        // percent and counts as 2. A report that did not raise this number would be one too many.
        const quint64 percent = reports[i].first * 100 / total;
        EXPECT_GT(percent, lastPercent);
        EXPECT_LT(percent, 100u);
        lastPercent = percent;
    }
}

TEST_F(ZipExtractorTest, CancelRemovesWhatWasUnpacked) {
    QList<zf::Entry> entries;
    for (int i = 0; i < 20; ++i) entries.append(zf::file("J/" + QByteArray::number(i), QByteArray(500'000, 'q')));
    ASSERT_TRUE(zf::write(archive, entries));
    std::atomic<bool> cancel{false};
    ZipExtractor::Limits limits = smallLimits();
    limits.bombBytes = 1'000'000'000;
    // The flag is set from within the progress callback once more than half of the 10,000,000
    // bytes are done, so there are files on disk for the cancel to remove.
    const ZipExtractor::Result result = ZipExtractor::extract(
        archive, destination, limits, [&](quint64 done, quint64 total) { cancel = done * 2 > total; }, &cancel);
    EXPECT_EQ(result.failure, Failure::cancelled);
    expectNothingLeft();
}


// Entries written under names chosen after the check land there and nowhere
// else; a name chosen against the rules refuses the archive as its own would.
TEST_F(ZipExtractorTest, WritesEntriesUnderTheNamesChosenForThem) {
    ASSERT_TRUE(zf::write(archive, {zf::file("J/2024 x/a.txt", "a"), zf::file("J/2024 x/b.txt", "b"),
                                    zf::folder("J/empty"), zf::file("top", "t")}));
    std::vector<ZipExtractor::Item> seen;
    // The callback receives the entries in archive order and returns one name for each, in the
    // same order. The items are copied because the test looks at them after the call.
    const ZipExtractor::Naming naming = [&](const std::vector<ZipExtractor::Item>& items) {
        seen = items;
        return QList<QByteArray>{"J/E1/A.txt", "J/E1/b.txt", "J/E2", "top"};
    };
    const ZipExtractor::Result result = ZipExtractor::extract(archive, destination, smallLimits(), {}, nullptr, naming);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].path, "J/2024 x/a.txt");
    EXPECT_FALSE(seen[0].folder);
    // A folder's path is given without a trailing slash; the `folder` flag is what marks it.
    EXPECT_EQ(seen[2].path, "J/empty");
    EXPECT_TRUE(seen[2].folder);
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/J/E1/A.txt")), "a");
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/J/E1/b.txt")), "b");
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/J/E2")).isDir());
    // Only the chosen folders may exist. Had the original names been created as well, "2024 x" or
    // "empty" would be listed here.
    EXPECT_EQ(QDir(destination + QStringLiteral("/J")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("E1"), QStringLiteral("E2")}));
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/top")), "t");
}

TEST_F(ZipExtractorTest, RefusesChosenNamesThatBreakTheRules) {
    // The archive's own names are in order, so any refusal below must come from the names the
    // callback returns.
    ASSERT_TRUE(zf::write(archive, {zf::file("J/a", "a"), zf::file("J/b", "b")}));
    const struct {
        const char* what;
        QList<QByteArray> names;
        Failure expected;
    } cases[] = {
        {"a parent step", {"J/a", "../b"}, Failure::unsafeName},
        {"absolute", {"/tmp/a", "J/b"}, Failure::unsafeName},
        {"a dot component", {"J/./a", "J/b"}, Failure::unsafeName},
        {"empty", {"J/a", ""}, Failure::unsafeName},
        {"a NUL byte", {"J/a", QByteArray("J/b\0c", 5)}, Failure::unsafeName},
        {"a component over 255 bytes", {"J/a", "J/" + QByteArray(256, 'b')}, Failure::unsafeName},
        {"two entries on one name", {"J/x", "J/x"}, Failure::duplicate},
        {"a file as another's folder", {"J/x", "J/x/b"}, Failure::duplicate},
        {"a name missing", {"J/a"}, Failure::cannotWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The callback runs after the archive's own names have been checked, so the returned names
        // need the same checks again. The row with one name for two entries is refused as well,
        // since the second entry would have no place to go.
        const ZipExtractor::Result result = ZipExtractor::extract(
            archive, destination, smallLimits(), {}, nullptr,
            [&c](const std::vector<ZipExtractor::Item>&) { return c.names; });
        EXPECT_EQ(result.failure, c.expected) << result.reason.toStdString();
        expectNothingLeft();
    }
}

// Archives large enough for several workers: every entry whole in its place,
// progress on the calling thread in whole percents, and a damaged entry late
// in the archive or a cancel removes everything, from a file or from memory.
TEST_F(ZipExtractorTest, ManyEntriesLandWholeFromSeveralWorkers) {
    QList<zf::Entry> entries;
    for (int i = 0; i < 3000; ++i) {
        // Puts three files in each of 1,000 folders: entry 7, for example, becomes "J/2/f1".
        const QByteArray folder = "J/" + QByteArray::number(i / 3);
        // The content starts with the entry's own number, so data that ended up in another entry's
        // file is noticed. Every fifth file has 40,000 letters and the others 30, which mixes long
        // and short work.
        entries.append(zf::file(folder + "/f" + QByteArray::number(i % 3),
                                QByteArray::number(i) + QByteArray(i % 5 == 0 ? 40'000 : 30, char('a' + i % 26))));
    }
    ZipExtractor::Limits limits = smallLimits();
    // The 3,000 entries exceed the 1,000 of smallLimits(), and the 600 long files hold 24,000,000
    // bytes, so both limits have to be raised.
    limits.maxEntries = 10'000;
    limits.bombBytes = 1'000'000'000;
    ASSERT_TRUE(zf::write(archive, entries));
    for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from a file");
        QList<std::pair<quint64, quint64>> reports;
        // Appends to a plain list without a lock, which is right only as long as progress is
        // reported on the calling thread.
        const auto progress = [&reports](quint64 done, quint64 total) { reports.append({done, total}); };
        const ZipExtractor::Result result =
            fromMemory ? ZipExtractor::extract(testsupport::readFile(archive), destination, limits, progress)
                       : ZipExtractor::extract(archive, destination, limits, progress);
        ASSERT_TRUE(result.ok()) << result.reason.toStdString();
        for (const zf::Entry& entry : entries)
            ASSERT_EQ(testsupport::readFile(destination + QLatin1Char('/') + QString::fromUtf8(entry.name)), entry.data)
                << entry.name.toStdString();
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last().first, reports.last().second);
        // Compares each report with the one before and leaves out the last, which is the closing
        // total and is checked on its own above.
        for (qsizetype i = 1; i + 1 < reports.size(); ++i)
            EXPECT_GT(reports[i].first * 100 / reports[i].second, reports[i - 1].first * 100 / reports[i - 1].second);
        QDir(destination).removeRecursively();
    }

    // Entry 2500, "J/833/f1", comes after most of the archive, so many files may already be
    // written when its checksum fails.
    entries[2500].crc = 0x12345678;
    QFile::remove(archive);
    ASSERT_TRUE(zf::write(archive, entries));
    const ZipExtractor::Result damaged = ZipExtractor::extract(archive, destination, limits);
    EXPECT_EQ(damaged.failure, Failure::damaged) << damaged.reason.toStdString();
    // The result names the entry that was damaged, even though several workers may be unpacking
    // others at the time.
    EXPECT_EQ(damaged.name, QString::fromUtf8(entries[2500].name));
    expectNothingLeft();

    std::atomic<bool> cancel{false};
    const ZipExtractor::Result cancelled = ZipExtractor::extract(
        testsupport::readFile(archive), destination, limits,
        [&](quint64 done, quint64 total) { cancel = done * 3 > total; }, &cancel);
    EXPECT_EQ(cancelled.failure, Failure::cancelled);
    expectNothingLeft();
}

}  // namespace
