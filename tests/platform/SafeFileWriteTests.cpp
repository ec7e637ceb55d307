/*
 * Runs SafeFile::writeReplacing against a table of things that may already stand at the target
 * name, one new folder for each case. A case prepares the name, the test opens the folder and
 * writes through its descriptor and the bare file name, and a callback records whether it was
 * asked before the replacement. The checks then cover the status, the folder's entries, the file
 * outside the case folders, and the new content and mode or what was left at the name.
 */
#include "platform/SafeFile.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands at the name decides: a file is replaced, anything else is left
// alone; either way no temporary file stays behind and nothing a link leads
// to is touched.
TEST(SafeFileWriteReplacing, ReplacesOnlyAFileAndNeverWritesThroughALink) {
    const QString base = testsupport::makeTempDir(QStringLiteral("safe-write"));
    const QString outside = base + QStringLiteral("/outside.txt");
    testsupport::writeFile(outside, "outside");
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        // What the callback answers; it is false only in the last case, where the write has to end
        // as abandoned with the old bytes in place.
        bool readyToReplace;
        SafeFile::Status status;
    };
    const Case cases[] = {
        {"nothing there", [](const QString&) {}, true, SafeFile::Status::ok},
        {"a file",
         [](const QString& path) {
             testsupport::writeFile(path, "old");
             // Gives the old file mode 0604, so the 0600 expected after the write shows that the
             // replacement does not inherit the old permissions.
             QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         },
         true, SafeFile::Status::ok},
        {"a link to a file", [&](const QString& path) { ASSERT_TRUE(QFile::link(outside, path)); }, true,
         SafeFile::Status::link},
        {"a link to a folder", [&](const QString& path) { ASSERT_TRUE(QFile::link(base, path)); }, true,
         SafeFile::Status::link},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, true,
         SafeFile::Status::notRegular},
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         true, SafeFile::Status::notRegular},
        {"a file, the caller says no", [](const QString& path) { testsupport::writeFile(path, "old"); }, false,
         SafeFile::Status::abandoned},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives case1, case2 and so on, so the entry list checked below holds what
        // this case left and nothing from another.
        const QString folder = base + QStringLiteral("/case%1").arg(++n);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString path = folder + QStringLiteral("/Diary_INFO.json");
        c.make(path);
        const QFileInfo before(path);
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        bool asked = false;
        const SafeFile::WriteResult result =
            SafeFile::writeReplacing(fd, QStringLiteral("Diary_INFO.json"), "new bytes", [&] {
                asked = true;
                return c.readyToReplace;
            });
        ::close(fd);
        EXPECT_EQ(result.status, c.status);
        // A link, a folder or a FIFO is refused before the callback runs, so asked stays false for
        // those and turns true only for ok and abandoned.
        EXPECT_EQ(asked, c.status == SafeFile::Status::ok || c.status == SafeFile::Status::abandoned);
        // Hidden catches temporary files with a leading dot, and System makes the list include the
        // FIFO, which QDir otherwise leaves out.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Diary_INFO.json")})
            << "a temporary file stayed";
        EXPECT_EQ(testsupport::readFile(outside), QByteArray("outside"));
        if (result.ok()) {
            EXPECT_EQ(testsupport::readFile(path), QByteArray("new bytes"));
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(QFileInfo(path).isSymLink(), before.isSymLink());
            if (before.isFile() && !before.isSymLink()) { EXPECT_EQ(testsupport::readFile(path), QByteArray("old")); }
        }
    }
}

}  // namespace
