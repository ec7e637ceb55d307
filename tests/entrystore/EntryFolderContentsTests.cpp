#include "support/TestEnvironment.h"

#include "core/FileManager.h"
#include "entrystore/EntryFolderContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// The listing must answer exactly as the file system does when asked name by name.
TEST(EntryFolderContents, AnswersAsTheFileSystemDoes) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("contents"));
    const auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    testsupport::writeFile(path(QStringLiteral("Diary_TEXT.txt")), "text");
    testsupport::writeFile(path(QStringLiteral(".Diary_INFO.json.icloud")), "");
    testsupport::writeFile(path(QStringLiteral(".diary_text.rtf.ICLOUD")), "");
    testsupport::writeFile(path(QStringLiteral("diary_info.txt")), "other case");
    // A long s folds to "s": the same name as "Diary_INFO.json" ignoring case.
    testsupport::writeFile(path(QString::fromUtf16(u"DIARY_INFO.J\u017FON")), "folds");
    testsupport::writeFile(path(QStringLiteral("photo.png.icloud")), "");
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Diary_TEXT.txt")), path(QStringLiteral("link-to-file"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("sub")), path(QStringLiteral("link-to-folder"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling"))));

    const EntryFolderContents contents(folder);
    ASSERT_TRUE(contents.listed());
    const QStringList names = {"Diary_TEXT.txt", "DIARY_TEXT.TXT", "Diary_INFO.json", "Diary_INFO.txt",
                               "diary_info.txt", "Diary_TEXT.rtf", "sub",          "link-to-file",
                               "link-to-folder", "dangling",       "nowhere",      "photo.png.icloud"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(contents.exists(name), QFileInfo::exists(path(name)));
        EXPECT_EQ(contents.placeholderExists(name), FileManager::cloudPlaceholderExists(path(name)));
    }
    EXPECT_TRUE(contents.placeholderExists(QStringLiteral("Diary_INFO.json")));
    EXPECT_FALSE(contents.exists(QStringLiteral("dangling")));

    QStringList files = contents.nonFolderNames().value_or(QStringList{"not listed"});
    files.sort();
    EXPECT_EQ(files, (QStringList{".Diary_INFO.json.icloud", ".diary_text.rtf.ICLOUD",
                                  QString::fromUtf16(u"DIARY_INFO.J\u017FON"), "Diary_TEXT.txt", "dangling",
                                  "diary_info.txt", "link-to-file", "photo.png.icloud"}));
}

TEST(EntryFolderContents, ReadsFilesThroughTheListedFolder) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("contents"));
    const auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    const QByteArray large(200000, 'x');  // more than one read
    testsupport::writeFile(path(QStringLiteral("Diary_TEXT.txt")), "text");
    testsupport::writeFile(path(QStringLiteral("large")), large);
    testsupport::writeFile(path(QStringLiteral("empty")), "");
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Diary_TEXT.txt")), path(QStringLiteral("link"))));

    const EntryFolderContents contents(folder);
    ASSERT_TRUE(contents.listed());
    EXPECT_EQ(contents.read(QStringLiteral("Diary_TEXT.txt")), QByteArray("text"));
    EXPECT_EQ(contents.read(QStringLiteral("link")), QByteArray("text"));
    EXPECT_EQ(contents.read(QStringLiteral("large")), large);
    EXPECT_EQ(contents.read(QStringLiteral("empty")), QByteArray());
    EXPECT_EQ(contents.read(QStringLiteral("sub")), std::nullopt) << "a folder is not a file";
    EXPECT_EQ(contents.read(QStringLiteral("missing")), std::nullopt);
}

TEST(EntryFolderContents, AFolderThatCannotBeListedAnswersFromTheDisk) {
    const QString missing = testsupport::makeTempDir(QStringLiteral("contents")) + QStringLiteral("/gone");
    const EntryFolderContents contents(missing);
    EXPECT_FALSE(contents.listed());
    EXPECT_FALSE(contents.exists(QStringLiteral("Diary_TEXT.txt")));
    EXPECT_FALSE(contents.nonFolderNames().has_value());
    EXPECT_EQ(contents.read(QStringLiteral("Diary_TEXT.txt")), std::nullopt);
}
