// The support text editor's file reads and writes stay in the data folder:
// a folder on the way swapped for a link to an outside folder, before the
// load or between the load and the save, is neither read nor written through.

#include "entrystore/EntryV3.h"
#include "passcode/DebugTextFile.h"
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

// Builds two folder trees of the same layout, one in the documents folder and one in a temporary
// folder outside it, and checks which of them DebugTextFile::load and save reach. The two copies
// of note.txt differ in content, so a read or write that followed a link can be told from one that
// stayed inside. swap() puts a link to the outside twin in place of a folder on the way. A refusal
// is judged by the returned result and by the outside tree staying as it was.
class DebugTextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().removeAll();
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        work = Paths::documentsDirectory() + QStringLiteral("/support-text");
        // Clears leftovers of an earlier case: a filled moved-away folder would make the rename in
        // swap() fail.
        QDir(work).removeRecursively();
        outside = testsupport::makeTempDir(QStringLiteral("outside"));
        // The same layout inside and out: a/b/note.txt.
        for (const QString& top : {work, outside}) {
            QDir().mkpath(top + QStringLiteral("/a/b"));
            testsupport::writeFile(top + QStringLiteral("/a/b/note.txt"), top == work ? "inside" : "outside");
        }
    }
    void TearDown() override { QDir(work).removeRecursively(); }

    // The folder (relative to both tops) moves away and a link to the outside one takes its name.
    void swap(const QString& folder) {
        // The rename comes first because a link cannot take a name still in use. For "a/b",
        // work/a/b becomes work/moved-away, then work/a/b points to outside/a/b.
        ASSERT_TRUE(QDir().rename(work + QLatin1Char('/') + folder, work + QStringLiteral("/moved-away")));
        ASSERT_TRUE(QFile::link(outside + QLatin1Char('/') + folder, work + QLatin1Char('/') + folder));
    }

    QString work;
    QString outside;
};

TEST_F(DebugTextFileTest, SavesInPlaceKeepingTheMode) {
    const QString path = work + QStringLiteral("/a/b/note.txt");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    const DebugTextFile::Loaded loaded = DebugTextFile::load(path);
    ASSERT_EQ(loaded.status, DebugTextFile::Loaded::Status::ok);
    EXPECT_EQ(loaded.text, QStringLiteral("inside"));

    EXPECT_TRUE(DebugTextFile::save(path, QStringLiteral("edited ✓")));
    EXPECT_EQ(testsupport::readFile(path), QStringLiteral("edited ✓").toUtf8());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Hidden files are listed too, so a temporary file left under a dotted name would show.
    EXPECT_EQ(QDir(work + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("note.txt")});
}

TEST_F(DebugTextFileTest, AFolderSwappedForALinkLeadsNowhere) {
    struct Case {
        const char* what;
        QString folder;  // swapped for a link to its outside twin
        bool beforeLoad;
    };
    const Case cases[] = {
        {"the parent, before the load", QStringLiteral("a/b"), true},
        {"the parent, between load and save", QStringLiteral("a/b"), false},
        {"the grandparent, before the load", QStringLiteral("a"), true},
        {"the grandparent, between load and save", QStringLiteral("a"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework runs these once around the whole test, so each case calls them itself to
        // get real folders back in place of the last link.
        TearDown();
        SetUp();
        const QString path = work + QStringLiteral("/a/b/note.txt");
        if (c.beforeLoad) {
            swap(c.folder);
            EXPECT_NE(DebugTextFile::load(path).status, DebugTextFile::Loaded::Status::ok);
        } else {
            ASSERT_EQ(DebugTextFile::load(path).status, DebugTextFile::Loaded::Status::ok);
            swap(c.folder);
        }

        // Where the load succeeded before the swap, save cannot lean on that earlier result.
        EXPECT_FALSE(DebugTextFile::save(path, QStringLiteral("written")));

        EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/a/b/note.txt")), QByteArray("outside"));
        EXPECT_EQ(QDir(outside + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("note.txt")});
    }
}

TEST_F(DebugTextFileTest, APathOutsideEveryDataFolderIsRefused) {
    const QString path = outside + QStringLiteral("/a/b/note.txt");
    EXPECT_NE(DebugTextFile::load(path).status, DebugTextFile::Loaded::Status::ok);
    EXPECT_FALSE(DebugTextFile::save(path, QStringLiteral("written")));
    // The path starts with work, yet its two ".." steps climb past the documents folder, so a
    // check of the prefix alone would let it through.
    EXPECT_FALSE(DebugTextFile::save(work + QStringLiteral("/../../escape.txt"), QStringLiteral("written")));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("outside"));
}

}  // namespace
