/*
 * Pins down how EntryFolderContents lists a folder, answers questions about names in it and reads
 * its files, and how HeldJournalFolders keeps parent folders open across several such openings.
 * The tests build temporary folders with links, fifos, placeholders and files of chosen sizes,
 * then compare the answers with the file system or with a table. The plain constructor lists at
 * once, so files are written before it runs; with an Opening argument presence() is known first
 * and list() must be called before names are listed. Holds are counted per thread and have to
 * outlive the openings that should profit from them.
 */
#include "support/TestEnvironment.h"

#include "core/FileManager.h"
#include "entrystore/EntryFolderContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

// The listing must answer exactly as the file system does when asked name by name.
TEST(EntryFolderContents, AnswersAsTheFileSystemDoes) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("contents"));
    const auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    testsupport::writeFile(path(QStringLiteral("Diary_TEXT.txt")), "text");
    testsupport::writeFile(path(QStringLiteral(".Diary_INFO.json.icloud")), "");
    // Both the name and the suffix differ in case from the usual placeholder form, to see that the
    // listing matches such names just as FileManager does.
    testsupport::writeFile(path(QStringLiteral(".diary_text.rtf.ICLOUD")), "");
    testsupport::writeFile(path(QStringLiteral("diary_info.txt")), "other case");
    // A long s folds to "s": the same name as "Diary_INFO.json" ignoring case.
    testsupport::writeFile(path(QString::fromUtf16(u"DIARY_INFO.J\u017FON")), "folds");
    // This has the placeholder suffix without the leading dot, a near miss of the form used above.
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
        // Whether "DIARY_TEXT.TXT" finds "Diary_TEXT.txt" depends on the file system the test runs
        // on, so the expected answers are asked from the disk and not written into the table.
        EXPECT_EQ(contents.exists(name), QFileInfo::exists(path(name)));
        EXPECT_EQ(contents.placeholderExists(name), FileManager::cloudPlaceholderExists(path(name)));
    }
    EXPECT_TRUE(contents.placeholderExists(QStringLiteral("Diary_INFO.json")));
    // Existence follows links, so a link without a target does not exist, although its own name is
    // still among the names listed below.
    EXPECT_FALSE(contents.exists(QStringLiteral("dangling")));

    // The fallback name makes a missing listing fail the comparison with a readable message.
    // Sorting is needed because a folder has no fixed order. Both "sub" and "link-to-folder" must
    // be absent from the result, while links to a file or to nothing stay in.
    QStringList files = contents.nonFolderNames().value_or(QStringList{"not listed"});
    files.sort();
    EXPECT_EQ(files, (QStringList{".Diary_INFO.json.icloud", ".diary_text.rtf.ICLOUD",
                                  QString::fromUtf16(u"DIARY_INFO.J\u017FON"), "Diary_TEXT.txt", "dangling",
                                  "diary_info.txt", "link-to-file", "photo.png.icloud"}));
}

namespace {

// A failed read and an empty file both carry empty bytes. The optional keeps them apart: nullopt
// for the failure, an empty array for the file.
std::optional<QByteArray> bytesOf(SafeFile::ReadResult result) {
    if (!result.ok()) return std::nullopt;
    return std::move(result.bytes);
}

}  // namespace

TEST(EntryFolderContents, ReadsRegularFilesThroughTheListedFolderAndNothingElse) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("contents"));
    const auto path = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    const QByteArray large(200000, 'x');  // more than one read
    testsupport::writeFile(path(QStringLiteral("Diary_TEXT.txt")), "text");
    testsupport::writeFile(path(QStringLiteral("large")), large);
    testsupport::writeFile(path(QStringLiteral("empty")), "");
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Diary_TEXT.txt")), path(QStringLiteral("link"))));
    // Nobody opens this fifo for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);

    const EntryFolderContents contents(folder);
    ASSERT_TRUE(contents.listed());
    // This is 1048576 bytes, well above the 200000 of "large", so the limit plays no part until a
    // case sets its own.
    const qint64 limit = 1 << 20;
    EXPECT_EQ(bytesOf(contents.read(QStringLiteral("Diary_TEXT.txt"), limit)), QByteArray("text"));
    EXPECT_EQ(bytesOf(contents.read(QStringLiteral("large"), limit)), large);
    EXPECT_EQ(bytesOf(contents.read(QStringLiteral("empty"), limit)), QByteArray());

    struct Case {
        const char* name;
        qint64 limit;
        SafeFile::Status status;
    };
    // The link leads to a regular file in the same folder and is refused all the same, so read()
    // must not follow it. The limit of 199999 is one byte short of the size of "large". Whatever
    // the status, no partial bytes may come back.
    for (const Case& c : {Case{"link", limit, SafeFile::Status::link},
                          Case{"sub", limit, SafeFile::Status::notRegular},
                          Case{"fifo", limit, SafeFile::Status::notRegular},  // never waits for a writer
                          Case{"large", 199999, SafeFile::Status::tooLarge},
                          Case{"missing", limit, SafeFile::Status::missing}}) {
        SCOPED_TRACE(c.name);
        const SafeFile::ReadResult result = contents.read(QString::fromLatin1(c.name), c.limit);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.bytes.isEmpty());
    }
    EXPECT_EQ(bytesOf(contents.read(QStringLiteral("large"), 200000)), large) << "the limit itself is allowed";
}

// Reads are sized by the file's own size: every size around the sizes of a
// read and of the limit must come back whole, or be refused as too large.
TEST(EntryFolderContents, ReadsEveryFileSizeWholeUpToTheLimit) {
    const QString folder = testsupport::makeTempDir(QStringLiteral("contents"));
    struct Case {
        qsizetype size;
        qint64 limit;
        bool tooLarge;
    };
    // The limit is inclusive: 1 of 1, 65537 of 65537 and 0 of 0 are read, while 2 of 1 and 65537
    // of 65536 are refused. The sizes 65535, 65536 and 65537 lie on both sides of 64 KiB, and
    // 300001 goes through several blocks of that size.
    const Case cases[] = {{0, 100, false},        {1, 100, false},         {1, 1, false},
                          {2, 1, true},           {4095, 1 << 20, false},  {65535, 1 << 20, false},
                          {65536, 1 << 20, false}, {65537, 1 << 20, false}, {65537, 65537, false},
                          {65537, 65536, true},   {300001, 1 << 20, false}, {0, 0, false}};
    for (const Case& c : cases) {
        // Size 65537 occurs with three limits, so the name carries both numbers to keep the files
        // apart.
        const QString name = QStringLiteral("file-%1-%2").arg(c.size).arg(c.limit);
        QByteArray bytes(c.size, Qt::Uninitialized);
        // The letters alone would repeat every 26 bytes. Adding i / 251 shifts the pattern as it
        // goes on, so byte 251 is 'q' where the plain cycle would give 'p', and a block that is
        // repeated or out of place is more likely to show.
        for (qsizetype i = 0; i < c.size; ++i) bytes[i] = char('a' + (i * 7 + i / 251) % 26);
        testsupport::writeFile(folder + QLatin1Char('/') + name, bytes);
    }
    // One listing serves all the reads below, so every file has to be written before it is made.
    const EntryFolderContents contents(folder);
    for (const Case& c : cases) {
        const QString name = QStringLiteral("file-%1-%2").arg(c.size).arg(c.limit);
        SCOPED_TRACE(name.toStdString());
        const SafeFile::ReadResult result = contents.read(name, c.limit);
        if (c.tooLarge) {
            EXPECT_EQ(result.status, SafeFile::Status::tooLarge);
            continue;
        }
        ASSERT_TRUE(result.ok());
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(result.bytes, file.readAll());
        // QByteArray tells null from empty, though the two compare equal, so the line above would
        // not notice the difference.
        EXPECT_EQ(result.bytes.isNull(), c.size == 0) << "an empty file reads as no bytes at all";
    }
}

TEST(EntryFolderContents, AFolderReachedThroughALinkIsRefused) {
    const QString top = testsupport::makeTempDir(QStringLiteral("contents"));
    const QString outside = top + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/entry")));
    testsupport::writeFile(outside + QStringLiteral("/entry/Diary_TEXT.txt"), "secret");
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/journal")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/entry"), top + QStringLiteral("/journal/linked-entry")));
    ASSERT_TRUE(QFile::link(outside, top + QStringLiteral("/linked-journal")));

    // The first path ends in a link. The second ends in a real folder but passes through a linked
    // parent, which a check of the last component alone would miss.
    for (const QString& folder : {top + QStringLiteral("/journal/linked-entry"), top + QStringLiteral("/linked-journal/entry")}) {
        SCOPED_TRACE(folder.toStdString());
        const EntryFolderContents contents(folder);
        EXPECT_TRUE(contents.refused());
        EXPECT_FALSE(contents.listed());
        // The file can be reached along this path by ordinary means, so the answer shows that a
        // refused folder does not fall back to asking the disk.
        EXPECT_FALSE(contents.exists(QStringLiteral("Diary_TEXT.txt")));
        EXPECT_FALSE(contents.read(QStringLiteral("Diary_TEXT.txt"), 100).ok());
    }
}

TEST(EntryFolderContents, AFolderThatCannotBeListedAnswersFromTheDisk) {
    const QString missing = testsupport::makeTempDir(QStringLiteral("contents")) + QStringLiteral("/gone");
    const EntryFolderContents contents(missing);
    EXPECT_FALSE(contents.listed());
    // Refused and not listed are separate states: a folder that is simply missing is not refused,
    // and reading from it reports missing.
    EXPECT_FALSE(contents.refused());
    EXPECT_FALSE(contents.exists(QStringLiteral("Diary_TEXT.txt")));
    // No value means that the folder could not be listed, which a caller must not mistake for an
    // empty folder.
    EXPECT_FALSE(contents.nonFolderNames().has_value());
    EXPECT_EQ(contents.read(QStringLiteral("Diary_TEXT.txt"), 100).status, SafeFile::Status::missing);
}

// A folder opened for a load answers the same whether its journal folder is
// held open or not, for every kind of item in the place of the entry folder
// or of its journal folder.
TEST(EntryFolderContents, OpeningInAHeldJournalAnswersAsOpeningAlongThePath) {
    const QString top = testsupport::makeTempDir(QStringLiteral("contents"));
    const QString journal = top + QStringLiteral("/journal");
    const QString outside = top + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(journal + QStringLiteral("/entry")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/entry")));
    testsupport::writeFile(journal + QStringLiteral("/entry/Diary_TEXT.txt"), "mine");
    testsupport::writeFile(outside + QStringLiteral("/entry/Diary_TEXT.txt"), "outside");
    testsupport::writeFile(journal + QStringLiteral("/file"), "not a folder");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/entry"), journal + QStringLiteral("/linked-entry")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/nowhere"), journal + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(outside, top + QStringLiteral("/linked-journal")));
    testsupport::writeFile(top + QStringLiteral("/file-journal"), "not a folder");
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal + QStringLiteral("/fifo")).constData(), 0600), 0);

    using Presence = EntryFolderContents::Presence;
    struct Case {
        const char* folder;  // below top
        Presence presence;
        bool refused;
        const char* text;  // read through the folder; null: nothing read
    };
    // A file, fifo or link in the entry's own place is refused, even a dangling link, because
    // something is there. Where the parent is a file or is missing, the entry is absent. A linked
    // journal is the odd one: its entry counts as present at first, and the refusal shows only
    // once the folder is listed.
    const Case cases[] = {
        {"journal/entry", Presence::present, false, "mine"},
        {"journal/missing", Presence::absent, false, nullptr},
        {"journal/file", Presence::refused, false, nullptr},
        {"journal/fifo", Presence::refused, false, nullptr},
        {"journal/linked-entry", Presence::refused, false, nullptr},
        {"journal/dangling", Presence::refused, false, nullptr},
        {"linked-journal/entry", Presence::present, true, nullptr},
        {"linked-journal/missing", Presence::absent, false, nullptr},
        {"file-journal/entry", Presence::absent, false, nullptr},
        {"missing-journal/entry", Presence::absent, false, nullptr},
    };
    using Opening = EntryFolderContents::Opening;
    // The whole table runs without and then with a hold, and each row with both kinds of opening,
    // which makes 40 combinations that must agree with the same expected values.
    for (const bool held : {false, true}) {
        // The optional lets the hold exist in one round only. It lives to the end of the loop
        // body, so the count can be checked both while it is held and after it has closed.
        std::optional<HeldJournalFolders> hold;
        if (held) hold.emplace();
        // The lambda is called on the spot and returns the pairs of case and opening. The
        // range-for keeps that temporary vector alive until the loop ends, so the references bound
        // here stay valid.
        for (const auto& [c, opening] : [&] {
                 std::vector<std::pair<Case, Opening>> all;
                 for (const Case& c : cases)
                     for (const Opening opening : {Opening::now, Opening::atListing}) all.emplace_back(c, opening);
                 return all;
             }()) {
            SCOPED_TRACE(std::string(c.folder) + (held ? " (journal held)" : "") +
                         (opening == Opening::now ? " opened now" : " opened when listed"));
            EntryFolderContents contents(top + QLatin1Char('/') + QLatin1String(c.folder), opening);
            EXPECT_EQ(contents.presence(), c.presence);
            // The remaining checks need an opened folder, so absent and refused rows stop here.
            if (contents.presence() != Presence::present) continue;
            EXPECT_FALSE(contents.listed()) << "nothing is listed before it is asked for";
            contents.list();
            EXPECT_EQ(contents.refused(), c.refused);
            const SafeFile::ReadResult text = contents.read(QStringLiteral("Diary_TEXT.txt"), 100);
            // Both sides are optionals, so a read that fails where text was expected, or succeeds
            // where none was, shows up as a mismatch.
            EXPECT_EQ(text.ok() ? std::optional(text.bytes) : std::nullopt,
                      c.text ? std::optional(QByteArray(c.text)) : std::nullopt);
        }
        // The plain opening reads the same.
        const EntryFolderContents plain(journal + QStringLiteral("/entry"));
        EXPECT_EQ(bytesOf(plain.read(QStringLiteral("Diary_TEXT.txt"), 100)), QByteArray("mine"));
        EXPECT_TRUE(EntryFolderContents(top + QStringLiteral("/linked-journal/entry")).refused());
        EXPECT_EQ(HeldJournalFolders::heldOnThisThread(), held ? 1 : 0) << "only the real journal folder is held";
    }
    EXPECT_EQ(HeldJournalFolders::heldOnThisThread(), 0) << "closed when the hold ends";
}

// Holds nest: the journal folders stay open until the outermost hold ends,
// and a few journals are held at once, the least recent let go first.
TEST(EntryFolderContents, HeldJournalFoldersNestAndStayFew) {
    const QString top = testsupport::makeTempDir(QStringLiteral("contents"));
    // Each of the eight journals stores its own number in its entry, so reading through the wrong
    // held folder would return the wrong digit.
    const auto entry = [&](int journal) { return top + QStringLiteral("/j%1/entry").arg(journal); };
    for (int j = 0; j < 8; ++j) {
        ASSERT_TRUE(QDir().mkpath(entry(j)));
        testsupport::writeFile(entry(j) + QStringLiteral("/Diary_TEXT.txt"), QByteArray::number(j));
    }
    {
        const HeldJournalFolders outer;
        {
            const HeldJournalFolders inner;
            EXPECT_EQ(bytesOf(EntryFolderContents(entry(0)).read(QStringLiteral("Diary_TEXT.txt"), 10)), QByteArray("0"));
        }
        // Journal 0 was opened inside the inner hold, which has ended. It is still counted because
        // the outer hold goes on.
        EXPECT_EQ(HeldJournalFolders::heldOnThisThread(), 1);
        // With at most four folders held, journal 0 has been let go by the time the first round
        // reaches journal 7. The second round therefore proves that a folder let go is opened
        // again and still reads correctly.
        for (int round = 0; round < 2; ++round) {
            for (int j = 0; j < 8; ++j) {
                SCOPED_TRACE(j);
                EXPECT_EQ(bytesOf(EntryFolderContents(entry(j)).read(QStringLiteral("Diary_TEXT.txt"), 10)),
                          QByteArray::number(j));
                EXPECT_LE(HeldJournalFolders::heldOnThisThread(), 4);
            }
        }
    }
    EXPECT_EQ(HeldJournalFolders::heldOnThisThread(), 0);
}
