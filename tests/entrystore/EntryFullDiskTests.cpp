/*
 * Shows that a save which runs out of disk space leaves the earlier files untouched, and that the
 * same changes can be saved once there is room. The fixture mounts a one-megabyte tmpfs; the test
 * writes an entry there, uses up the rest with a filler file, and tries to save longer texts.
 * Where mounting is not permitted, the test is skipped.
 */
#include "EntryTestSupport.h"

#include "core/Log.h"

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

using namespace entrytest;

namespace {

QString logText() {
    writeLog(std::nullopt);
    return QString::fromUtf8(testsupport::readFile(logURL()));
}

// Writes until the file system refuses more.
void fill(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed assertion here returns from fill() only; the calling test carries on.
    ASSERT_GE(fd, 0);
    const QByteArray chunk(4096, 'f');
    // A short count or -1 means that the space has run out, and either one ends the loop.
    while (::write(fd, chunk.constData(), size_t(chunk.size())) == chunk.size()) {
    }
    ::close(fd);
}

}  // namespace

// Saves onto a small tmpfs filled to the last byte.
class EntryFullDisk : public EntryStoreTest {
protected:
    void SetUp() override {
        EntryStoreTest::SetUp();
        mountPoint = testsupport::makeTempDir(QStringLiteral("small-fs"));
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {"-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", mountPoint});
        mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        if (!mounted) mountError = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() + mount.errorString();
    }
    void TearDown() override {
        // The lazy unmount detaches the file system even if something in it is still open.
        if (mounted) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
        EntryStoreTest::TearDown();
    }

    QString mountPoint;
    bool mounted = false;
    QString mountError;
};

TEST_F(EntryFullDisk, AFailedSaveKeepsThePreviousFiles) {
    if (!mounted) GTEST_SKIP() << "no small file system can be mounted here: " << mountError.toStdString();
    // This has to come before the helpers build any path, or the entry would land on the ordinary
    // disk.
    root = mountPoint;
    const QString id = QStringLiteral("ENTRY_A");
    const QByteArray json = R"({"dateSecFrom1970": 1700000000, "mood": "x"})";
    ASSERT_TRUE(QDir().mkpath(groupFolder()));
    writeEntry(id, "previous text", json);
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    fill(mountPoint + QStringLiteral("/filler"));

    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Helvetica-Bold"), 12};
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"plain text", [&] { e->setPlainText(QString(300000, QLatin1Char('p'))); }},
        {"rich text", [&] { e->setAttributedText(AttributedString(QString(300000, QLatin1Char('r')), bold)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const QString before = logText();
        EXPECT_FALSE(e->save(true, true));
        // The earlier log is cut off, so an error logged by the previous case cannot satisfy this
        // check.
        EXPECT_TRUE(logText().mid(before.size()).contains(QStringLiteral("Save Error: Content failed to save - ")));
        EXPECT_TRUE(e->hasModifications());
        EXPECT_EQ(testsupport::readFile(file(id, EntryV3::plainTextFileName)), QByteArray("previous text"));
        EXPECT_EQ(testsupport::readFile(file(id, EntryV3::metadataFileName)), json);
        // Hidden files are listed too, so a half-written temporary file left behind would be
        // noticed.
        EXPECT_EQ(QDir(folder(id)).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{EntryV3::metadataFileName, EntryV3::plainTextFileName}));
    }

    // With room again the same changes reach the disk.
    ASSERT_TRUE(QFile::remove(mountPoint + QStringLiteral("/filler")));
    EXPECT_TRUE(e->save(true, true));
    EXPECT_FALSE(e->hasModifications());
    EntryV3 reread(root, kGroup, id);
    ASSERT_TRUE(reread.queryData(true, true));
    // The rich text was set last and replaced the plain text of the first case, hence the letter
    // r.
    EXPECT_EQ(reread.plainText(), QString(300000, QLatin1Char('r')));
    EXPECT_EQ(reread.mood(), QStringLiteral("x"));
}
