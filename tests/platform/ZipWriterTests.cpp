/*
 * Runs ZipWriter on real temporary folders and checks the archives from the outside, by extracting
 * them, parsing their central directory and calling the unzip program. Each test makes its own
 * source and output folders, runs the writer, asserts the result first and only then looks at the
 * archive. Tests that expect items to be left out also capture the platform log, since a skipped
 * item does not make the result a failure. The progress callback doubles as a hook: it lets a test
 * delete files or cancel at a known point in the middle of a run.
 */
#include "platform/PlatformLog.h"
#include "platform/ZipWriter.h"
#include "support/TestEnvironment.h"
#include "support/ZipTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace ziptest;

// Collects log lines for as long as it lives. The sink holds a pointer to this object, so the
// destructor removes it before the members go. A second instance alive at the same time would
// replace the first one's sink, and whichever ended first would remove it.
class ZipTestLog {
public:
    ZipTestLog() {
        PlatformLog::setSink([this](const QString& line) {
            std::lock_guard lock(mutex_);
            lines_ << line;
        });
    }
    ~ZipTestLog() { PlatformLog::setSink({}); }
    QString joined() {
        std::lock_guard lock(mutex_);
        return lines_.join(QLatin1Char('\n'));
    }

private:
    // Guards lines_, so that a line logged on another thread cannot collide with a read in
    // joined().
    std::mutex mutex_;
    QStringList lines_;
};

// Repeatable noise from a linear congruential generator modulo 2^32. The top byte is used because
// the low bits of such a generator repeat after short periods. The first state is 3554416254,
// which gives 0xD3 as the first byte.
QByteArray zipTestPattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

}  // namespace

// A plain tree: every file byte for byte, a "name/" entry per folder (also an
// empty one), UTF-8 names flagged, made by Unix, 0600/0700, mtimes kept.
TEST(ZipWriter, FolderContentsRoundTripThroughUnzip) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    const QString archive = testsupport::makeTempDir(QStringLiteral("zipout")) + QStringLiteral("/out.zip");
    testsupport::writeFile(folder + QStringLiteral("/Travel/ENTRY_1/Diary_TEXT.txt"), "Dear diary");
    // 716,800 bytes that deflate can hardly shrink, so this entry stays large in the archive as
    // well.
    testsupport::writeFile(folder + QStringLiteral("/Travel/ENTRY_1/photo.jpg"), zipTestPattern(700 * 1024));
    testsupport::writeFile(folder + QStringLiteral("/Travel/ENTRY_1/empty.txt"), QByteArray());
    testsupport::writeFile(folder + QStringLiteral("/Travel/café ☕.jpg"), "caf\xC3\xA9");
    testsupport::writeFile(folder + QStringLiteral("/Travel/日記/.hidden placeholder"), "cloud");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Travel/Empty")));
    ::chmod(QFile::encodeName(folder + QStringLiteral("/Travel/ENTRY_1/Diary_TEXT.txt")).constData(), 0644);
    // An odd second on purpose: the classic DOS time field counts in steps of two seconds and
    // could not hold it.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1600000001);
    {
        // The time is set after the content, since a later write would change it again, and the
        // block closes the file before the walk.
        QFile f(folder + QStringLiteral("/Travel/ENTRY_1/Diary_TEXT.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }

    std::vector<std::pair<quint64, quint64>> reports;
    const ZipWriter::Result result = ZipWriter::zipFolderContents(
        folder, archive, {}, [&](quint64 done, quint64 total) { reports.emplace_back(done, total); });
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    zipTestExpectValid(archive);

    // Read from the source tree rather than written out by hand. The archive lies in another
    // temporary folder, so it is not part of this tree.
    std::map<QString, QByteArray> expected = zipTestTree(folder);
    EXPECT_EQ(zipTestExtract(archive), expected);
    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        // One report per entry, folders included, made with a total that is known from the start:
        // (1, 9) up to (9, 9) for this tree.
        EXPECT_EQ(reports[i], std::make_pair(quint64(i + 1), quint64(expected.size())));
    }

    const auto entries = zipTestCentralDirectory(archive);
    ASSERT_EQ(entries.size(), expected.size());
    QStringList names;
    for (const ZipTestEntry& entry : entries) {
        // Collected in archive order, because the list is compared as a whole below. That order
        // goes by character code, not by language: "ENTRY_1" precedes "Empty" as 'N' (0x4E) is
        // less than 'm' (0x6D).
        names << QString::fromUtf8(entry.name);
        EXPECT_TRUE(entry.flags & (1u << 11)) << entry.name.constData();
        EXPECT_EQ(entry.madeBy >> 8, 3) << entry.name.constData();
        const bool folderEntry = entry.name.endsWith('/');
        // The upper 16 bits are the Unix st_mode, file type included: 0x8180 is 0100600, a regular
        // file with mode 0600.
        EXPECT_EQ(entry.externalAttributes >> 16, folderEntry ? (S_IFDIR | 0700u) : (S_IFREG | 0600u))
            << entry.name.constData();
    }
    // Each folder before what it holds; the walked folder's own name is absent.
    EXPECT_EQ(names, QStringList({QStringLiteral("Travel/"), QStringLiteral("Travel/ENTRY_1/"),
                                  QStringLiteral("Travel/ENTRY_1/Diary_TEXT.txt"), QStringLiteral("Travel/ENTRY_1/empty.txt"),
                                  QStringLiteral("Travel/ENTRY_1/photo.jpg"), QStringLiteral("Travel/Empty/"),
                                  QStringLiteral("Travel/café ☕.jpg"), QStringLiteral("Travel/日記/"),
                                  QStringLiteral("Travel/日記/.hidden placeholder")}));
    // Spelled as bytes, so the check does not depend on how the literals in this source are
    // composed: é has to be the single character C3 A9, not an e with a combining accent.
    EXPECT_TRUE(names.contains(QString::fromUtf8("Travel/caf\xC3\xA9 \xE2\x98\x95.jpg")));

    // unzip restores the time from the archive: the source's, to the second.
    const QString out = testsupport::makeTempDir(QStringLiteral("unzipped"));
    ASSERT_EQ(zipTestRun(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), out}).exitCode, 0);
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/Travel/ENTRY_1/Diary_TEXT.txt")).lastModified().toSecsSinceEpoch(),
              old.toSecsSinceEpoch());
    const ZipTestRun listing = zipTestRun(QStringLiteral("unzip"), {QStringLiteral("-Z"), archive});
    EXPECT_TRUE(listing.output.contains("-rw-------")) << listing.output.constData();
    EXPECT_TRUE(listing.output.contains("drwx------")) << listing.output.constData();
    // This is how the 0644 set on the diary file would show up.
    EXPECT_FALSE(listing.output.contains("-rw-r--r--")) << listing.output.constData();
}

// Links, FIFOs and sockets are never followed or read: left out, logged, and
// the bytes a link points at appear nowhere.
TEST(ZipWriter, LinksAndSpecialItemsAreLeftOut) {
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside"));
    const QByteArray secret = "OUTSIDE-SECRET-BYTES-0123456789";
    testsupport::writeFile(outside + QStringLiteral("/secret.txt"), secret);
    testsupport::writeFile(outside + QStringLiteral("/inner/also.txt"), secret);
    const QString folder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    testsupport::writeFile(folder + QStringLiteral("/kept.txt"), "kept");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), folder + QStringLiteral("/link.txt")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/inner"), folder + QStringLiteral("/linked folder")));
    // Opening a FIFO for reading blocks until a writer appears, so a run that tried to read this
    // one would hang here instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(folder + QStringLiteral("/socket"));
    // Strictly less, which leaves room for the terminating zero that the value-initialised address
    // already holds.
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding is what creates the socket item in the folder; closing the descriptor later does not
    // remove it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    ZipTestLog log;
    const QString archive = testsupport::makeTempDir(QStringLiteral("zipout")) + QStringLiteral("/out.zip");
    const ZipWriter::Result result = ZipWriter::zipFolderContents(folder, archive);
    ::close(sock);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    zipTestExpectValid(archive);
    EXPECT_EQ(zipTestExtract(archive), (std::map<QString, QByteArray>{{QStringLiteral("kept.txt"), "kept"}}));
    EXPECT_FALSE(testsupport::readFile(archive).contains(secret));
    const QString lines = log.joined();
    // Each piece starts at the item's name and includes the closing quote, so it ties the reason
    // to that item whatever folder path is printed before it.
    for (const char* kind : {"link.txt”: a symbolic link", "linked folder”: a symbolic link", "pipe”: a FIFO",
                             "socket”: a socket"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(kind))) << kind << "\n" << lines.toStdString();
    }

    // Items handed straight to write() are checked the same way.
    const QString direct = testsupport::makeTempDir(QStringLiteral("zipout")) + QStringLiteral("/direct.zip");
    // The link and the pipe are dropped without failing the call. The third item shows that the
    // archive name is independent of the source name, and that its parent "renamed/" gets an entry
    // though no item asked for one.
    const ZipWriter::Result written = ZipWriter::write(
        direct, {{folder + QStringLiteral("/link.txt"), QStringLiteral("link.txt")},
                 {folder + QStringLiteral("/pipe"), QStringLiteral("pipe")},
                 {folder + QStringLiteral("/kept.txt"), QStringLiteral("renamed/kept.txt")}});
    ASSERT_TRUE(written.ok()) << written.reason.toStdString();
    EXPECT_EQ(zipTestExtract(direct),
              (std::map<QString, QByteArray>{{QStringLiteral("renamed/"), QByteArray()},
                                             {QStringLiteral("renamed/kept.txt"), "kept"}}));
}

// A file removed after the walk (here from the progress report of the entry
// before it) is left out and logged; the rest is written.
TEST(ZipWriter, FileRemovedAfterTheWalkIsLeftOut) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    testsupport::writeFile(folder + QStringLiteral("/a.txt"), "a");
    testsupport::writeFile(folder + QStringLiteral("/b.txt"), "b");
    testsupport::writeFile(folder + QStringLiteral("/c/d.txt"), "d");
    const QString archive = testsupport::makeTempDir(QStringLiteral("zipout")) + QStringLiteral("/out.zip");
    ZipTestLog log;
    const ZipWriter::Result result =
        ZipWriter::zipFolderContents(folder, archive, {}, [&](quint64 done, quint64 total) {
            // Counted by the walk as a.txt, b.txt, c/ and c/d.txt. The total stays 4 although
            // three of them vanish during the run.
            EXPECT_EQ(total, 4u);
            if (done == 1) {
                // A failed ASSERT leaves only this lambda, not the test, and compiles only because
                // the lambda returns void.
                ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/b.txt")));
                ASSERT_TRUE(QDir(folder + QStringLiteral("/c")).removeRecursively());
            }
        });
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    zipTestExpectValid(archive);
    // The folder c/ is gone as well, so not even its own entry may appear.
    EXPECT_EQ(zipTestExtract(archive), (std::map<QString, QByteArray>{{QStringLiteral("a.txt"), "a"}}));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("b.txt”: removed before it was read"))) << log.joined().toStdString();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("d.txt”: removed before it was read"))) << log.joined().toStdString();
}

// Failures and cancels leave no archive and say why; what stood at the
// destination before is untouched when it was not a regular file.
TEST(ZipWriter, FailuresAndCancelsLeaveNoArchive) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    for (int i = 0; i < 5; ++i) testsupport::writeFile(folder + QStringLiteral("/f%1.txt").arg(i), "x");
    const QString out = testsupport::makeTempDir(QStringLiteral("zipout"));

    struct Case {
        const char* what;
        QString archive;
        // Sets up the obstacle just before its case runs. The lambdas capture locals by reference,
        // so those must outlive the loop.
        std::function<void()> prepare;
        const char* reasonPart;
    };
    const QString busyFolder = out + QStringLiteral("/busy.zip");
    const QString linkTarget = out + QStringLiteral("/target.bin");
    const std::vector<Case> cases = {
        {"a non-empty folder at the archive path", busyFolder,
         [&] { testsupport::writeFile(busyFolder + QStringLiteral("/keep.txt"), "keep"); }, "is a folder"},
        {"a file where the parent folder should be", out + QStringLiteral("/plain/x.zip"),
         [&] { testsupport::writeFile(out + QStringLiteral("/plain"), "plain"); }, "Cannot create"},
        {"a missing parent folder", out + QStringLiteral("/missing/x.zip"), [] {}, "Cannot create"},
        {"a symbolic link at the archive path", out + QStringLiteral("/link.zip"),
         [&] {
             testsupport::writeFile(linkTarget, "target");
             ASSERT_TRUE(QFile::link(linkTarget, out + QStringLiteral("/link.zip")));
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        c.prepare();
        const ZipWriter::Result result = ZipWriter::zipFolderContents(folder, c.archive);
        EXPECT_EQ(result.status, ZipWriter::Status::failed) << c.what;
        // Matching part of the reason makes sure that a case fails because of its own obstacle and
        // not for some other cause.
        EXPECT_TRUE(result.reason.contains(QString::fromUtf8(c.reasonPart))) << c.what << ": " << result.reason.toStdString();
    }
    // The obstacles must have survived: the folder with its file, the link itself and also what it
    // points to, and the plain file.
    EXPECT_EQ(testsupport::readFile(busyFolder + QStringLiteral("/keep.txt")), "keep");
    EXPECT_EQ(testsupport::readFile(linkTarget), "target");
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/link.zip")).isSymLink());
    EXPECT_EQ(testsupport::readFile(out + QStringLiteral("/plain")), "plain");

    // Cancelled after two entries: no archive, also none half written.
    std::atomic<bool> cancel = false;
    const QString archive = out + QStringLiteral("/cancelled.zip");
    quint64 reported = 0;
    const ZipWriter::Result cancelled = ZipWriter::zipFolderContents(
        folder, archive, {},
        [&](quint64 done, quint64) {
            reported = done;
            // The flag is raised from inside the second report, with three of the five files still
            // to come. The last report seen must therefore stay 2, which shows that the writer
            // looks at the flag before it completes another entry.
            if (done == 2) cancel = true;
        },
        &cancel);
    EXPECT_EQ(cancelled.status, ZipWriter::Status::cancelled);
    EXPECT_FALSE(cancelled.reason.isEmpty());
    EXPECT_EQ(reported, 2u);
    EXPECT_FALSE(QFileInfo::exists(archive));

    // A name that is not UTF-8 cannot be stored under bit 11: the archive fails, naming it.
    const QString badFolder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    testsupport::writeFile(badFolder + QStringLiteral("/good.txt"), "good");
    // The byte 0xFF cannot occur anywhere in UTF-8. The name is built as raw bytes and created
    // with ::open, since a QString could not carry it unchanged. The space after the escape also
    // ends it, as it is not a hex digit.
    const QByteArray badName = QFile::encodeName(badFolder) + "/bad\xFF name.txt";
    const int fd = ::open(badName.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The valid good.txt beside it does not save the archive: unlike a link or a removed file,
    // such a name is not skipped. The path is the one the cancelled run left empty, so a file
    // found there afterwards could only come from this call.
    const ZipWriter::Result notUtf8 = ZipWriter::zipFolderContents(badFolder, archive);
    EXPECT_EQ(notUtf8.status, ZipWriter::Status::failed);
    // The doubled backslash means that the reason shows the byte as the four visible characters
    // \xff.
    EXPECT_TRUE(notUtf8.reason.contains(QStringLiteral("bad\\xff name.txt"))) << notUtf8.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(archive));
    ASSERT_EQ(::unlink(badName.constData()), 0);

    // Archive paths must stay relative plain names.
    for (const char* path : {"../x.txt", "/abs.txt", "a//b.txt", "a/./b.txt", ""}) {
        // The source f0.txt exists and is readable, so only the archive name can be at fault: a
        // parent step, a leading slash, an empty component, a dot component and an empty name.
        const ZipWriter::Result bad =
            ZipWriter::write(archive, {{folder + QStringLiteral("/f0.txt"), QString::fromUtf8(path)}});
        EXPECT_EQ(bad.status, ZipWriter::Status::failed) << path;
        EXPECT_FALSE(QFileInfo::exists(archive)) << path;
    }
}

// A file of 4 GiB and more needs zip64 fields. Sparse, so it costs disk time
// the deflate of zeros only.
TEST(ZipWriter, FileOfFourGibibytesIsStoredAsZip64) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    const QString big = folder + QStringLiteral("/big.bin");
    // 4,294,967,299 bytes, just above the 4,294,967,295 that a 32-bit size field can hold. Cut to
    // 32 bits it would read as 3.
    const qint64 size = (qint64(1) << 32) + 3;
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        // The three bytes land at offset 4,294,967,296, right behind the 4 GiB mark, so the part
        // that needs the larger size is not just zeros.
        ASSERT_TRUE(f.seek(size - 3));
        ASSERT_EQ(f.write("end"), 3);
    }
    testsupport::writeFile(folder + QStringLiteral("/small.txt"), "small");
    const QString archive = testsupport::makeTempDir(QStringLiteral("zipout")) + QStringLiteral("/big.zip");
    // The fastest level: the sizes are what this is about, and unzip's test
    // still checks every byte against the CRC.
    ZipWriter::Options fast;
    fast.compressionLevel = 1;
    const ZipWriter::Result result = ZipWriter::zipFolderContents(folder, archive, fast);
    // Removed before the assertions, so a failing one cannot leave the huge file behind.
    QFile::remove(big);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    zipTestExpectValid(archive);
    const ZipTestRun listing = zipTestRun(QStringLiteral("unzip"), {QStringLiteral("-Zl"), archive});
    // The space after the number keeps it from matching the start of a longer one.
    EXPECT_TRUE(listing.output.contains(QByteArray::number(size) + " ")) << listing.output.constData();
}

// More entries than the classic end record counts (65,535) need its zip64 form.
TEST(ZipWriter, SeventyThousandEntriesStayReadable) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("zipsource"));
    testsupport::writeFile(folder + QStringLiteral("/one.txt"), "one");
    QList<ZipWriter::Item> items;
    // Together with the entry for "copies/" this makes 70,001, which a 16-bit counter would wrap
    // to 4,465.
    const int count = 70000;
    for (int i = 0; i < count; ++i) {
        // One small source serves all items; only the archive names have to differ.
        items.append({folder + QStringLiteral("/one.txt"), QStringLiteral("copies/%1.txt").arg(i)});
    }
    const QString archive = testsupport::makeTempDir(QStringLiteral("zipout")) + QStringLiteral("/many.zip");
    const ZipWriter::Result result = ZipWriter::write(archive, items);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    zipTestExpectValid(archive);
    // The last item lies far beyond what a wrapped count would reach. With -p unzip writes just
    // the content to its output, so it can be compared exactly.
    const ZipTestRun last = zipTestRun(QStringLiteral("unzip"), {QStringLiteral("-p"), archive,
                                                                 QStringLiteral("copies/69999.txt")});
    EXPECT_EQ(last.output, "one");
}
