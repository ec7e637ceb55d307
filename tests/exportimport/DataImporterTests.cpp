/*
 * Writes small ZIP archives, imports them and checks the journals, file names, dates and refusal
 * messages that come out. An archive goes from archiveOf to DataImporter::importFromZip, which
 * puts its journals into the storage folder, where the tests read them back from disk. The import
 * clock is process-wide and stands still during each test, so the ID in the journals' names is
 * known beforehand. The fixture removes the storage folder before and after each test. Two tests
 * lean on other code: one imports a real export, the other compares folder dates with ICU's
 * parser.
 */
#include "exportimport/DataExporter.h"
#include "exportimport/DataImporter.h"
#include "exportimport/ExportTestSupport.h"
#include "platform/FolderCreationDate.h"
#include "platform/Paths.h"
#include "platform/ZipFixtures.h"
#include "platform/ZipWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <random>
#include <sys/stat.h>

namespace {

namespace zf = zipfixtures;

// 14:07:09 on 5 March 2024 in Europe/Berlin.
constexpr double kMarch5 = 1709644029;
// kMarch5 written as date and time in Berlin: 13:07:09 UTC plus one hour gives 140709. The tests
// append it to a journal's name to know what an import will be called.
const QString kImportID = QStringLiteral("20240305140709");

// Imports into the Documents directory's storage, as the program does, with
// the import clock stopped at kMarch5.
class DataImporterTest : public exporttest::ExportTest {
protected:
    // The storage folder is removed, not just emptied, so imports start without it; one test below
    // asserts that it is missing.
    void SetUp() override {
        ExportTest::SetUp();
        base = EntryV3::diaryBaseURL();
        QDir(base).removeRecursively();
        QDir(DataImporter::importFolder()).removeRecursively();
        // With the clock stopped, two imports in one test get the same ID, which is how the
        // taken-name case is brought about.
        DataImporter::setClock([] { return kMarch5; });
        archives = testsupport::makeTempDir(QStringLiteral("archives"));
    }
    void TearDown() override {
        // The clock outlives the fixture object, so it has to be taken back here.
        DataImporter::setClock({});
        QDir(base).removeRecursively();
        ExportTest::TearDown();
    }

    // Numbers the files a1.zip, a2.zip and so on, so that one test can hold several archives. A
    // failed write is reported with EXPECT, as ASSERT can't be used in a function that returns a
    // value.
    QString archiveOf(const QList<zf::Entry>& entries) {
        const QString path = archives + QStringLiteral("/a%1.zip").arg(++archiveCount);
        EXPECT_TRUE(zf::write(path, entries));
        return path;
    }

    // Hidden and special items are listed too, so a stray leftover would show up. A missing folder
    // gives an empty list, and the sorted order lets tests compare whole lists.
    QStringList journals() const {
        return QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // What Documents holds beside the diagnostics log.
    QStringList documents() const {
        QStringList items = QDir(Paths::documentsDirectory())
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // Imports write to the log, so it may appear between two listings that are meant to be
        // equal.
        items.removeAll(QStringLiteral("diagnostics.log"));
        return items;
    }
    QStringList itemsOf(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString base;
    QString archives;
    int archiveCount = 0;
};

// Has no anchors of its own; the tests put the prefix and "^" and "$" around it.
const QString kUuid = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// The archive holds four entry folders: one with the full date, one with the short form, one dated
// after it in the full form again, and one whose name carries an old ID behind the date. The
// existing "Travel" must stay as it is, since the import gets a name with the ID.
TEST_F(DataImporterTest, ABackupBecomesADatedJournalBesideTheOriginal) {
    QDir().mkpath(base + QStringLiteral("/Travel/ENTRY_KEEP"));
    testsupport::writeFile(base + QStringLiteral("/Travel/ENTRY_KEEP/Diary_TEXT.txt"), "mine");
    const QString archive = archiveOf({
        zf::file("Travel/20240305 140709.1234 +0100/diary_data.rtf", "{\\rtf1 Hi}"),
        zf::file("Travel/20240305 140709.1234 +0100/diary_settings.json", "{\"mood\": \"🙂\"}"),
        zf::file("Travel/20240305 140709.1234 +0100/photo.jpg", "jpeg"),
        zf::file("Travel/20240101 080000/diary_data.txt", "short name"),
        zf::file("Travel/20240306 101010.5000 +0100/diary_data.txt", "long after short"),
        zf::file("Travel/20240305 140709.1234 +0100 ENTRY_X/diary_data.txt", "collision"),
        zf::file("Travel/20240305 140709.1234 +0100 ENTRY_X/diary_settings.txt", "🙂"),
        zf::file("Travel/.DS_Store", "finder"),
        zf::folder("Travel/.cache"),
    });
    const int idLines = exporttest::logCount(QStringLiteral("Import ID ") + kImportID);
    const DataImporter::Result result = DataImporter::importFromZip(archive);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    const QString imported = QStringLiteral("Travel - ") + kImportID;
    EXPECT_EQ(result.journals, QStringList{imported});
    EXPECT_EQ(journals(), (QStringList{QStringLiteral("Travel"), imported}));
    EXPECT_EQ(itemsOf(base + QStringLiteral("/Travel")), QStringList{QStringLiteral("ENTRY_KEEP")});
    // The working folder has to be gone after a success as well.
    EXPECT_FALSE(QFileInfo::exists(DataImporter::importFolder()));

    // The export's own naming: current file names, the date on the folder.
    QStringList dated;
    for (const QString& name : itemsOf(base + QLatin1Char('/') + imported))
        if (name.startsWith(QStringLiteral("ENTRY_"))) dated << name;
    ASSERT_EQ(dated.size(), 4) << itemsOf(base + QLatin1Char('/') + imported).join(QLatin1Char(',')).toStdString();
    bool foundRich = false;
    // The new folder names aren't known beforehand, so each entry is recognised by its photo or
    // its text.
    for (const QString& id : dated) {
        const QString folder = base + QLatin1Char('/') + imported + QLatin1Char('/') + id;
        const QStringList files = itemsOf(folder);
        const std::optional<double> date = FolderCreationDate::read(folder, EntryV3::creationDateFileName);
        ASSERT_TRUE(date.has_value());
        if (files.contains(QStringLiteral("photo.jpg"))) {
            foundRich = true;
            EXPECT_TRUE(files.contains(EntryV3::attributedTextFileName));
            EXPECT_TRUE(files.contains(EntryV3::metadataFileName));
            // The bytes are unchanged: the date from the folder's name isn't added to metadata
            // that came with the entry.
            EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json")), "{\"mood\": \"🙂\"}");
            // The name says .1234, but dates are kept to the millisecond, which makes .123; the
            // tolerance of 0.002 covers the rounding.
            EXPECT_NEAR(*date, kMarch5 + 0.123, 0.002);
        } else if (testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")) == "short name") {
            // The short form names no offset, so the local zone applies: 07:00 UTC is 1704067200 +
            // 25,200 = 1704092400.
            EXPECT_NEAR(*date, 1704092400, 0.001);  // 08:00 in Berlin
        } else if (testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")) == "long after short") {
            // Shows that a short name before it doesn't change how a full one is read: 10:10:10.5
            // at +0100 is 09:10:10.5 UTC, which is 1709716210.5.
            EXPECT_NEAR(*date, 1709716210.5, 0.001);
        } else {
            // A name taken at export: the date, a blank and the old name.
            EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt")), "collision");
            EXPECT_TRUE(files.contains(EntryV3::legacyMetadataFileName));
            EXPECT_NEAR(*date, kMarch5 + 0.123, 0.002);
            // The date alone is written beside the older metadata.
            const QJsonObject written =
                QJsonDocument::fromJson(testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json"))).object();
            // The mood stays in the older text file and isn't carried over into the new JSON.
            EXPECT_EQ(written.keys(), QStringList{EntryV3::Key::dateSecFrom1970});
            EXPECT_NEAR(written.value(EntryV3::Key::dateSecFrom1970).toDouble(), kMarch5 + 0.123, 0.002);
        }
    }
    // Without this, the checks in the photo's branch could be skipped unnoticed.
    EXPECT_TRUE(foundRich);
    // Hidden items travel along unchanged.
    EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + imported + QStringLiteral("/.DS_Store")).isFile());
    // The folder is empty in the archive, so this also shows that a folder without files is made.
    EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + imported + QStringLiteral("/.cache")).isDir());
    EXPECT_EQ(exporttest::logCount(QStringLiteral("Import ID ") + kImportID), idLines + 1);
}

// Only an entry folder's own files take the store's names, and only where
// the name is free; deeper items and files beside the entry folders keep theirs.
TEST_F(DataImporterTest, OnlyAnEntryFoldersOwnFilesTakeTheStoreNames) {
    // The plain text comes under both names, so the current one is taken and the older file has to
    // stay beside it. The rich text has only its older name and is free to move.
    const QString archive = archiveOf({
        zf::file("J/20240305 140709.1234 +0100/diary_data.txt", "old name"),
        zf::file("J/20240305 140709.1234 +0100/Diary_TEXT.txt", "current name"),
        zf::file("J/20240305 140709.1234 +0100/diary_data.rtf", "{\\rtf1 x}"),
        zf::file("J/20240305 140709.1234 +0100/Attachments/diary_data.txt", "deeper"),
        zf::file("J/loose.txt", "beside"),
    });
    const DataImporter::Result result = DataImporter::importFromZip(archive);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    const QString journal = base + QStringLiteral("/J - ") + kImportID;
    QStringList items = itemsOf(journal);
    ASSERT_EQ(items.size(), 2) << items.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(testsupport::readFile(journal + QStringLiteral("/loose.txt")), "beside");
    items.removeAll(QStringLiteral("loose.txt"));
    // With loose.txt taken out, the entry folder is the only item left.
    const QString entry = journal + QLatin1Char('/') + items.value(0);
    QStringList files = itemsOf(entry);
    // This file holds the folder's date where it is present; it doesn't come from the archive and
    // would upset the comparison.
    files.removeAll(EntryV3::creationDateFileName);
    // Diary_INFO.json isn't in the archive: the import writes it to hold the date from the
    // folder's name. The order relies on a sort that puts capitals before small letters.
    EXPECT_EQ(files, (QStringList{QStringLiteral("Attachments"), QStringLiteral("Diary_INFO.json"),
                                  QStringLiteral("Diary_TEXT.rtf"), QStringLiteral("Diary_TEXT.txt"),
                                  QStringLiteral("diary_data.txt")}));
    EXPECT_EQ(testsupport::readFile(entry + QStringLiteral("/Diary_TEXT.txt")), "current name");
    EXPECT_EQ(testsupport::readFile(entry + QStringLiteral("/diary_data.txt")), "old name");
    EXPECT_EQ(testsupport::readFile(entry + QStringLiteral("/Attachments/diary_data.txt")), "deeper");
    const std::optional<double> date = FolderCreationDate::read(entry, EntryV3::creationDateFileName);
    ASSERT_TRUE(date.has_value());
    EXPECT_NEAR(*date, kMarch5 + 0.123, 0.002);
}

// Neither "x" nor "y" reads as a date. Their metadata must still reach the current file name,
// without a date being made up for it.
TEST_F(DataImporterTest, UndatedFoldersKeepTheirMetadataUnderTheCurrentName) {
    const QString archive = archiveOf({
        zf::file("Photos/x/diary_settings.json", "{\"mood\": \"😀\", \"tags\": [\"a\"]}"),
        zf::file("Photos/x/picture.png", "png"),
        zf::file("Photos/y/Diary_INFO.json", "{\"dateSecFrom1970\": 5}"),
        zf::file("Photos/y/diary_settings.json", "{\"dateSecFrom1970\": 6}"),
    });
    ASSERT_TRUE(DataImporter::importFromZip(archive).success);
    const QString journal = QStringLiteral("Photos - ") + kImportID;
    const QStringList entries = itemsOf(base + QLatin1Char('/') + journal);
    ASSERT_EQ(entries.size(), 2);
    for (const QString& id : entries) {
        // "y" gets the Unknown prefix too, although its metadata holds a date: the prefix goes by
        // the folder's name.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Unknown_ENTRY_") + kUuid + QStringLiteral("$")).match(id).hasMatch());
        const QString folder = base + QLatin1Char('/') + journal + QLatin1Char('/') + id;
        const QByteArray metadata = testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json"));
        if (QFileInfo::exists(folder + QStringLiteral("/picture.png"))) {
            EXPECT_EQ(metadata, "{\"mood\": \"😀\", \"tags\": [\"a\"]}");
        } else {
            // A folder holding metadata of its own keeps it.
            EXPECT_EQ(metadata, "{\"dateSecFrom1970\": 5}");
            // The older file isn't dropped when its name can't be changed; it stays beside the
            // current one with the date 6 that lost.
            EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/diary_settings.json")));
        }
    }
}

TEST_F(DataImporterTest, NamesThatAreTakenOrForbiddenStillImport) {
    // The colon isn't allowed in a journal's name and becomes an underscore, as "a_b" below shows.
    const QString archive = archiveOf({zf::file("Travel/20240305 140709/diary_data.txt", "t"),
                                       zf::file("a:b/20240305 140709/diary_data.txt", "ab")});
    ASSERT_TRUE(DataImporter::importFromZip(archive).success);
    // Twice in one second: the second takes the next free name.
    const DataImporter::Result second = DataImporter::importFromZip(archive);
    ASSERT_TRUE(second.success);
    // Both journals of the second import meet a taken name, and each gets its own number.
    EXPECT_EQ(second.journals, (QStringList{QStringLiteral("Travel - ") + kImportID + QStringLiteral(" (2)"),
                                            QStringLiteral("a_b - ") + kImportID + QStringLiteral(" (2)")}));
    EXPECT_EQ(journals(), (QStringList{QStringLiteral("Travel - ") + kImportID,
                                       QStringLiteral("Travel - ") + kImportID + QStringLiteral(" (2)"),
                                       QStringLiteral("a_b - ") + kImportID,
                                       QStringLiteral("a_b - ") + kImportID + QStringLiteral(" (2)")}));
    // The names made by the import must satisfy the store's own rule for journal names, not just
    // look right here.
    for (const QString& journal : journals()) EXPECT_TRUE(EntryV3::isValidGroupName(journal)) << journal.toStdString();
}

// Calls journalName directly with the folder's name, the ID and a number. Number 1 adds nothing,
// while 12 adds " (12)". The line break and the zero-width character become one underscore each,
// and an emoji is kept.
TEST_F(DataImporterTest, JournalNamesAreCleanedAndCutToFit) {
    const struct {
        QString folder;
        QString expected;
    } cases[] = {
        {QStringLiteral("Travel"), QStringLiteral("Travel - 1")},
        {QStringLiteral("a.b/c\\d'e\"f"), QStringLiteral("a_b_c_d_e_f - 1")},
        {QStringLiteral("line\nbreak\u200b"), QStringLiteral("line_break_ - 1")},
        {QStringLiteral("🙂 Ferien"), QStringLiteral("🙂 Ferien - 1")},
    };
    for (const auto& c : cases) EXPECT_EQ(DataImporter::journalName(c.folder, QStringLiteral("1"), 1), c.expected);
    // Cut at a character, never inside one, to fit 255 bytes with the suffix.
    const QString accents = QStringLiteral("é").repeated(200);  // 2 bytes each
    // The suffix takes 3 + 14 + 5 = 22 bytes, so 233 are left for the name. That holds 116 times
    // "é", or 232 bytes, and makes 254 in all; the emoji at the end fall away.
    const QString cut = DataImporter::journalName(accents + QStringLiteral("🙂🙂"), kImportID, 12);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(" - ") + kImportID + QStringLiteral(" (12)")));
    // A cut through the bytes of one character would show up as a replacement character.
    EXPECT_FALSE(cut.contains(QChar(QChar::ReplacementCharacter)));
    EXPECT_EQ(cut.toUtf8().size(), 254);  // one more "é" would not fit
    EXPECT_TRUE(EntryV3::isValidGroupName(cut));
}

TEST_F(DataImporterTest, SkipsTopLevelFilesAndHiddenItemsAndLeftovers) {
    // A killed import's leftovers are never imported with the next one.
    testsupport::writeFile(DataImporter::importFolder() + QStringLiteral("/Old/E/diary_data.txt"), "old");
    // The archive has just a file at its top, so a journal appearing now could only come from the
    // leftovers laid out above.
    const DataImporter::Result onlyFile = DataImporter::importFromZip(archiveOf({zf::file("notes.txt", "top")}));
    EXPECT_FALSE(onlyFile.success);
    // Only the start is compared, as a sentence on the expected layout follows it.
    EXPECT_TRUE(onlyFile.reason.startsWith(QStringLiteral("The archive holds no journal entries; at its top level: “notes.txt”.")))
        << onlyFile.reason.toStdString();
    EXPECT_TRUE(journals().isEmpty());
    // The leftovers are cleared away even though the import itself failed.
    EXPECT_FALSE(QFileInfo::exists(DataImporter::importFolder()));

    // The hidden folder is built like a journal with an entry and would be imported if its name
    // didn't begin with a dot.
    const DataImporter::Result mixed = DataImporter::importFromZip(
        archiveOf({zf::file("notes.txt", "top"), zf::file(".hidden/E/diary_data.txt"), zf::file("J/E/diary_data.txt")}));
    ASSERT_TRUE(mixed.success);
    EXPECT_EQ(journals(), QStringList{QStringLiteral("J - ") + kImportID});
}

// An archive without entries where a backup keeps them imports nothing and
// says what it holds; a journal of none is never made.
TEST_F(DataImporterTest, ArchivesOfAnotherLayoutImportNothingAndSayWhatTheyHold) {
    // Begins with a blank because it is joined to the end of the reasons; the one for an empty
    // archive goes without it.
    const QString layout = QStringLiteral(
        " A Penmoor backup holds a folder for each journal at its top level, with the entry folders inside it.");
    // Each layout has its own message. Of the five dated folders at the top, three are named and
    // the rest counted, hence "2 more". In the list of top-level items, folders come before files.
    // The last case shows that a dated folder without files doesn't count as an entry.
    const struct {
        const char* what;
        QList<zf::Entry> entries;
        QString reason;
    } cases[] = {
        {"empty", {}, QStringLiteral("The archive is empty: it holds nothing to import.")},
        {"entry folders at the top",
         {zf::file("20240305 140709.1234 +0100/diary_data.txt"), zf::file("20240305 140709.1234 +0100/photo.jpg"),
          zf::file("20240306 090000.0000 +0100/diary_settings.json", "{}"),
          zf::file("20240307 090000.0000 +0100/diary_data.rtf"), zf::file("20240308 090000.0000 +0100/diary_data.rtf"),
          zf::file("20240309 090000.0000 +0100/diary_data.rtf")},
         QStringLiteral("The archive holds entry folders at its top level (“20240305 140709.1234 +0100”, "
                        "“20240306 090000.0000 +0100”, “20240307 090000.0000 +0100” and 2 more), outside any "
                        "journal folder.") + layout},
        {"a wrapper folder",
         {zf::file("Backup/Travel/20240305 140709.1234 +0100/diary_data.txt"),
          zf::file("Backup/Work/20240306 090000.0000 +0100/Diary_INFO.json", "{}")},
         QStringLiteral("The archive's entry folders lie a level too deep, inside “Backup”.") + layout},
        {"no journal folder",
         {zf::file("Photos/2024/a.png"), zf::file("notes.txt"), zf::folder("Travel")},
         QStringLiteral("The archive holds no journal entries; at its top level: “Photos”, “Travel” and “notes.txt”.") +
             layout},
        {"a journal folder without entries", {zf::folder("Travel"), zf::folder("Travel/20240305 140709")},
         QStringLiteral("The archive holds no journal entries; at its top level: “Travel”.") + layout},
    };
    // Taken before the first import, so the comparison in the loop would reveal a working folder
    // left in Documents. The archives themselves are written to a temporary folder and don't
    // disturb it.
    const QStringList before = documents();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataImporter::Result result = DataImporter::importFromZip(archiveOf(c.entries));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_TRUE(journals().isEmpty());
        EXPECT_EQ(documents(), before);
    }

    // Beside a journal of entries, a folder without any is left out, and named.
    const DataImporter::Result mixed = DataImporter::importFromZip(
        archiveOf({zf::file("Travel/20240305 140709.1234 +0100/diary_data.txt"), zf::file("Photos/2024/a.png")}));
    ASSERT_TRUE(mixed.success) << mixed.reason.toStdString();
    EXPECT_EQ(journals(), QStringList{QStringLiteral("Travel - ") + kImportID});
    // The import still succeeds; the folder that was left out is reported in the result, not as a
    // failure.
    EXPECT_EQ(mixed.withoutEntries, QStringList{QStringLiteral("Photos")});
}

// Refused archives must leave no journal and no change in Documents, even where a harmless entry
// comes before the refused item. The reason names the item exactly as the archive spells it.
TEST_F(DataImporterTest, RefusedArchivesLeaveNothingBehind) {
    zf::Entry encrypted = zf::file("Travel/E/diary_data.txt", "secret");
    // Bit 0 of a ZIP entry's flags marks it as encrypted; the bytes themselves are plain here, so
    // the flag alone must lead to the refusal.
    encrypted.extraFlags = 1;
    const struct {
        const char* what;
        QList<zf::Entry> entries;
        QString reason;
    } cases[] = {
        {"zip slip", {zf::file("Travel/E/diary_data.txt"), zf::file("Travel/../../x")},
         QStringLiteral("The archive holds an item whose name could lead outside the import folder: “Travel/../../x”.")},
        {"link", {zf::link("Travel/E/l", "/etc"), zf::file("Travel/E/l/x")},
         QStringLiteral("The archive holds a link or a special file: “Travel/E/l”.")},
        {"encrypted", {encrypted}, QStringLiteral("The archive is password-protected.")},
    };
    const QStringList before = documents();
    const int failedLines = exporttest::logCount(QStringLiteral("Failed to Import."));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataImporter::Result result = DataImporter::importFromZip(archiveOf(c.entries));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_TRUE(journals().isEmpty());
        EXPECT_EQ(documents(), before);
    }
    testsupport::writeFile(archives + QStringLiteral("/text.zip"), "Dear diary");
    EXPECT_EQ(DataImporter::importFromZip(archives + QStringLiteral("/text.zip")).reason,
              QStringLiteral("The file is not a ZIP archive, or it is damaged or incomplete."));
    EXPECT_EQ(documents(), before);
    // Four lines: one for each of the three cases and one for the text file. The import without
    // enough space comes after this count.
    EXPECT_EQ(exporttest::logCount(QStringLiteral("Failed to Import.")), failedLines + 4);

    ZipExtractor::Limits small;
    // The free space equals the margin that must stay free, so there is no room even for the
    // entry's single byte.
    small.freeSpace = [](const QString&) { return std::optional<quint64>(1'100'000'000); };
    small.freeSpaceMargin = 1'100'000'000;
    const DataImporter::Result full =
        DataImporter::importFromZip(archiveOf({zf::file("Travel/E/diary_data.txt", "x")}), {}, nullptr, small);
    EXPECT_FALSE(full.success);
    EXPECT_EQ(documents(), before);
    // The sentence is checked on a result filled in by hand, which needs no archive of several
    // gigabytes. Sizes are shown in decimal units: 3,200,000,000 bytes are 3.2 GB.
    ZipExtractor::Result space;
    space.failure = ZipExtractor::Failure::notEnoughSpace;
    space.bytes = 3'200'000'000;
    space.available = 1'100'000'000;
    EXPECT_EQ(DataImporter::reasonFor(space, {}), QStringLiteral("The archive would unpack to 3.2 GB; 1.1 GB is free."));
}

TEST_F(DataImporterTest, MakesTheJournalsFolderWhenMissingAndRunsOneAtATime) {
    // The fixture removed the folder; if it existed already, the check of its permissions below
    // would say nothing about the import.
    ASSERT_FALSE(QFileInfo::exists(base));
    std::atomic<bool> cancel{false};
    std::optional<DataImporter::Result> nested;
    // Three million bytes give the import enough to unpack that it reports progress, which the
    // nested call depends on.
    const QString archive = archiveOf({zf::file("J/E/diary_data.txt", QByteArray(3'000'000, 'j'))});
    const DataImporter::Result result = DataImporter::importFromZip(
        archive, [&](quint64, quint64) {
            // Starts a second import from inside the first one's progress report, and only once,
            // as nested is set afterwards. It must be refused without waiting, since the first
            // can't go on until this call returns.
            if (!nested) nested = DataImporter::importFromZip(archive);
        },
        &cancel);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    ASSERT_TRUE(nested.has_value());
    EXPECT_FALSE(nested->success);
    // The refused import must neither add a journal nor clear away the files the running one is
    // working on.
    EXPECT_EQ(journals(), QStringList{QStringLiteral("J - ") + kImportID});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(base).constData(), &st), 0);
    // The mask leaves just the permission bits: the owner may do everything, others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A cancelled import changes nothing.
    cancel = true;
    // The flag is already set when the import begins, so this covers a cancel before the first
    // step.
    EXPECT_EQ(DataImporter::importFromZip(archive, {}, &cancel).reason, QStringLiteral("The import was cancelled."));
    EXPECT_EQ(journals(), QStringList{QStringLiteral("J - ") + kImportID});
    EXPECT_FALSE(QFileInfo::exists(DataImporter::importFolder()));
}

// Entries of every kind exported as a backup and read back in beside the
// journal they came from: every file the same, every folder dated as its
// entry, every entry loading.
TEST_F(DataImporterTest, ABackupReadsBackTheJournalItWasMadeOf) {
    // The journal lives where the export reads and the import writes.
    root = EntryV3::localRootURL();
    // The group's folder has to exist before the entries are written into it.
    ASSERT_TRUE(QDir().mkpath(groupFolder()));
    DataExporter::setSpaceProbe({[] { return std::optional<qint64>(qint64(1) << 50); }, {}});
    // The kinds differ on purpose: rich and plain text, attachments with names beyond ASCII, three
    // time zones, and twins whose equal dates collide in the export's folder names.
    const struct {
        const char* id;
        double date;
        const char* zone;
        QByteArray text;
        bool rtf;
        QList<exporttest::Attachment> attachments;
        QJsonObject extra;
    } entries[] = {
        {"ENTRY_RICH", 1700000000.25, "Europe/Berlin", "{\\rtf1\\ansi {\\b Bold} day}", true,
         {{QStringLiteral("Straße am Meer.jpg"), "jpeg bytes"}, {QStringLiteral("日記.pdf"), "%PDF"}},
         {{EntryV3::Key::mood, QStringLiteral("😀")}, {EntryV3::Key::tags, QJsonArray{QStringLiteral("sea")}}}},
        {"ENTRY_PLAIN", 1700003600.5, "America/New_York", "Plain words", false, {},
         {{EntryV3::Key::mood, QStringLiteral("😢")}, {EntryV3::Key::weather, QStringLiteral("☀️")}}},
        // Two in one millisecond: the second is named by its date and its old name.
        {"ENTRY_TWIN_A", 1700007200.001, "Asia/Tokyo", "first twin", false, {}, {}},
        {"ENTRY_TWIN_B", 1700007200.001, "Asia/Tokyo", "second twin", false, {}, {}},
    };
    for (const auto& e : entries) {
        QJsonObject metadata = dated(e.date, QString::fromLatin1(e.zone));
        for (auto it = e.extra.begin(); it != e.extra.end(); ++it) metadata.insert(it.key(), it.value());
        loaded(QString::fromLatin1(e.id), metadata, e.text, e.attachments, e.rtf);
    }
    const std::optional<QString> exported = DataExporter::exportRawData(entrytest::kGroup, std::nullopt);
    // Put back before the assertion, which would leave the test on failure.
    DataExporter::setSpaceProbe({});
    ASSERT_TRUE(exported.has_value());
    // The export first saves entries in their current form, so the journal is compared as it is now.
    const auto textFileOf = [](const QString& folder) {
        // Rich text is preferred when a folder has both files, so source and import are matched by
        // the same rule.
        return QFileInfo::exists(folder + QStringLiteral("/Diary_TEXT.rtf")) ? folder + QStringLiteral("/Diary_TEXT.rtf")
                                                                              : folder + QStringLiteral("/Diary_TEXT.txt");
    };
    // Imported entries get new folder names, so the text is the key that leads back to the source.
    QHash<QByteArray, QString> sourceByText;
    for (const auto& e : entries) {
        const QString source = folder(QString::fromLatin1(e.id));
        sourceByText.insert(testsupport::readFile(textFileOf(source)), source);
    }
    // Equal texts would overwrite one another in the hash and leave fewer keys than entries.
    ASSERT_EQ(sourceByText.size(), qsizetype(std::size(entries)));
    const QString archive = archives + QStringLiteral("/Penmoor Export Journal.zip");
    ASSERT_TRUE(QFile::rename(*exported, archive));

    const DataImporter::Result result = DataImporter::importFromZip(archive);
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    ASSERT_EQ(result.journals, QStringList{QStringLiteral("Journal - ") + kImportID});
    EXPECT_EQ(journals(), (QStringList{entrytest::kGroup, result.journals.first()}));
    const QString journal = base + QLatin1Char('/') + result.journals.first();
    const QStringList imported = itemsOf(journal);
    ASSERT_EQ(imported.size(), 4) << imported.join(QLatin1Char(',')).toStdString();
    for (const QString& id : imported) {
        SCOPED_TRACE(id.toStdString());
        // Had a name not been read as a date, its folder would begin with "Unknown_ENTRY_"
        // instead.
        EXPECT_TRUE(id.startsWith(QStringLiteral("ENTRY_")));
        const QString folder = journal + QLatin1Char('/') + id;
        const QString source = sourceByText.value(testsupport::readFile(textFileOf(folder)));
        // An empty path means that no source has this text, so the text was changed on the way.
        ASSERT_FALSE(source.isEmpty());
        QStringList sourceFiles = itemsOf(source);
        // The file with the folder's date belongs to the place where the folder lies, so its
        // presence isn't compared.
        sourceFiles.removeAll(EntryV3::creationDateFileName);
        QStringList importedFiles = itemsOf(folder);
        importedFiles.removeAll(EntryV3::creationDateFileName);
        EXPECT_EQ(importedFiles, sourceFiles);
        for (const QString& name : sourceFiles)
            EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + name),
                      testsupport::readFile(source + QLatin1Char('/') + name))
                << name.toStdString();
        const double date = QJsonDocument::fromJson(testsupport::readFile(folder + QStringLiteral("/Diary_INFO.json")))
                                .object()
                                .value(EntryV3::Key::dateSecFrom1970)
                                .toDouble();
        const std::optional<double> folderDate = FolderCreationDate::read(folder, EntryV3::creationDateFileName);
        ASSERT_TRUE(folderDate.has_value());
        // Compared without a tolerance: the folder's date has to agree with the entry's own
        // metadata, or the store would see the two as out of step.
        EXPECT_DOUBLE_EQ(*folderDate, date);
    }
    // The store lists and loads them all, none needing a repair of its date.
    const QList<EntryV3::Ptr> listed = EntryV3::retrieveEntries(result.journals.first(), false);
    // Compared with the original journal, so an entry that only one of the two lists would be
    // noticed.
    ASSERT_EQ(listed.size(), EntryV3::retrieveEntries(entrytest::kGroup, false).size());
    for (const EntryV3::Ptr& entry : listed) {
        EXPECT_TRUE(entry->queryData(true, false));
        EXPECT_TRUE(entry->available());
        EXPECT_FALSE(entry->isDateUnsyncedWithFilesystemMetadata());
    }
}

// A journal large enough to be converted by several workers: every entry
// folder once, under its own name, with its files and date.
TEST_F(DataImporterTest, ALargeJournalConvertsEveryEntryOnce) {
    constexpr int kEntries = 1200;
    QList<zf::Entry> files;
    QHash<QByteArray, double> dateByText;
    for (int i = 0; i < kEntries; ++i) {
        // Steps of an hour and a quarter second give each entry a folder name of its own: entry 1
        // lies at 1600003600.25, entry 2 at 1600007200.5.
        const double date = 1600000000.0 + i * 3600.25;
        const QByteArray folder = "Big/" + DataExporter::archiveFolderDateName(date).toUtf8();
        const QByteArray text = "entry " + QByteArray::number(i);
        files.append(zf::file(folder + "/diary_data.txt", text));
        // Every third without metadata: its date then comes from the name alone, to the millisecond.
        if (i % 3 != 0)
            files.append(zf::file(folder + "/diary_settings.json",
                                  QJsonDocument(QJsonObject{{EntryV3::Key::dateSecFrom1970, date}}).toJson()));
        // The text is unique and serves as the key, since the folder names change on import.
        dateByText.insert(text, i % 3 != 0 ? date : std::floor(date * 1000) / 1000);
    }
    const DataImporter::Result result = DataImporter::importFromZip(archiveOf(files));
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    const QString journal = base + QLatin1Char('/') + result.journals.value(0);
    const QStringList imported = itemsOf(journal);
    ASSERT_EQ(imported.size(), kEntries);
    // The right number of folders could still hide one entry twice and another lost. Known texts,
    // none seen before, and the final count together rule that out.
    QSet<QByteArray> seen;
    for (const QString& id : imported) {
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^ENTRY_") + kUuid + QLatin1Char('$')).match(id).hasMatch())
            << id.toStdString();
        const QString folder = journal + QLatin1Char('/') + id;
        const QByteArray text = testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt"));
        ASSERT_TRUE(dateByText.contains(text)) << id.toStdString();
        EXPECT_FALSE(seen.contains(text));
        seen.insert(text);
        QStringList items = itemsOf(folder);
        items.removeAll(EntryV3::creationDateFileName);
        // The 400 entries that came without metadata have the JSON file as well, because the
        // import writes the date into one.
        EXPECT_EQ(items, (QStringList{QStringLiteral("Diary_INFO.json"), QStringLiteral("Diary_TEXT.txt")}))
            << id.toStdString();
        const std::optional<double> folderDate = FolderCreationDate::read(folder, EntryV3::creationDateFileName);
        ASSERT_TRUE(folderDate.has_value());
        EXPECT_DOUBLE_EQ(*folderDate, dateByText.value(text)) << id.toStdString();
    }
    EXPECT_EQ(seen.size(), kEntries);
}

// The date parser's answer for a backup's entry-folder name: the export's
// form, then the older short one, each also without a trailing old name.
std::optional<double> importerTestParserDate(const QString& name) {
    // Takes a text only if one of the two patterns covers it to its end. The fixed locale keeps
    // the device's language out of the parsing, while the default time zone fills in for the short
    // form, which names no offset.
    const auto parseWhole = [](const QString& text) -> std::optional<double> {
        const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        for (const char* pattern : {"yyyyMMdd HHmmss.SSSS ZZZ", "yyyyMMdd HHmmss"}) {
            UErrorCode status = U_ZERO_ERROR;
            const icu::Locale posix("en_US_POSIX");
            icu::SimpleDateFormat format(icu::UnicodeString(pattern), posix, status);
            // The formatter takes ownership of the calendar, so it isn't deleted here.
            format.adoptCalendar(new icu::GregorianCalendar(icu::TimeZone::createDefault(), posix, status));
            // Otherwise 29 February 2023 would roll over into March instead of being refused.
            format.setLenient(false);
            if (U_FAILURE(status)) return std::nullopt;
            icu::ParsePosition position(0);
            const UDate date = format.parse(source, position);
            // The parser is content with a matching beginning: in "20240305 140709 ENTRY_X" the
            // short pattern stops at 15 of 23 characters, so the length has to be compared too.
            // ICU counts in milliseconds, hence the division.
            if (position.getErrorIndex() < 0 && position.getIndex() == source.length()) return date / 1000.0;
        }
        return std::nullopt;
    };
    if (const std::optional<double> date = parseWhole(name)) return date;
    QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    // Without its last piece, "20240305 140709.1234 +0100 ENTRY_X" is the plain date again. A name
    // of one piece, such as "Photos", has been turned away before this.
    pieces.removeLast();
    return parseWhole(pieces.join(QLatin1Char(' ')));
}

// Entry-folder names read exactly as the date parser reads them: the names
// the export writes in zones of every kind of offset over four centuries,
// and names the parser refuses or reads otherwise.
TEST_F(DataImporterTest, EntryFolderNamesReadAsTheDateParserReadsThem) {
    // Chosen for their offsets: half an hour off in St John's, 45 minutes in Kathmandu, 14 hours
    // ahead in Kiritimati, plus zones behind UTC and UTC itself.
    const char* zones[] = {"Europe/Berlin", "America/St_Johns", "Asia/Kathmandu", "Pacific/Kiritimati",
                           "America/Los_Angeles", "UTC"};
    // No expected values stand here, as the parser's answer decides. A name it refuses has to be
    // refused by the importer too.
    const QStringList handWritten = {
        QStringLiteral("20240229 120000.0000 +0100"),  // a leap day
        QStringLiteral("20230229 120000.0000 +0100"),  // no such day
        QStringLiteral("21000229 120000.0000 +0000"),
        QStringLiteral("20240431 120000.0000 +0000"),
        QStringLiteral("20241301 120000.0000 +0000"),
        QStringLiteral("20240101 240000.0000 +0000"),
        QStringLiteral("20240101 126000.0000 +0000"),
        QStringLiteral("20240101 120060.0000 +0000"),
        QStringLiteral("20240101 120000.9999 -0000"),
        QStringLiteral("20240101 120000.0000 +1500"),
        QStringLiteral("20240101 120000.0000 -1400"),
        QStringLiteral("20240101 120000.0000 +0560"),
        QStringLiteral("20240101 120000.0000 GMT+01:00"),
        QStringLiteral("20240101 120000.0000 +01:00"),
        QStringLiteral("15991231 235959.9990 +0000"),
        QStringLiteral("16000101 000000.0000 +0000"),
        QStringLiteral("99991231 235959.9999 -1200"),
        QStringLiteral("2024010a 120000.0000 +0000"),
        QStringLiteral("20240305 140709"),
        QStringLiteral("20240305 140709.1234 +0100 ENTRY_X"),
        QStringLiteral("20240305 140709 ENTRY_X"),
        QStringLiteral("20240305 140709.1234 +0100 (2)"),
        QStringLiteral("Photos"),
    };
    // The fixed seed gives the same run of numbers each time, so a name that fails can be met
    // again. The generator runs on from zone to zone, which gives each zone other moments.
    std::mt19937_64 random(47);
    std::uniform_real_distribution<double> seconds(-11'676'096'000.0, 253'402'300'799.0);  // 1600 to 9999
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        // Needed before the next line: an assignment alone would build the new scope first and
        // destroy the old one after it, so the old one's destructor would have the last word on
        // the settings.
        locale.reset();
        locale = std::make_unique<IcuLocaleScope>("en_US", zone);
        QStringList names = handWritten;
        // The epoch, the millisecond before it, a time with more digits than a name keeps, and
        // 1711846800, the moment Berlin went over to summer time in 2024.
        for (const double when : {0.0, -0.001, 1709644029.1234, 1711846800.0, 1730595600.5})
            names.append(DataExporter::archiveFolderDateName(when));
        // The times are cut down to whole milliseconds. With the 23 names written by hand and the
        // five above, this makes 428 names for each zone.
        for (int i = 0; i < 400; ++i)
            names.append(DataExporter::archiveFolderDateName(std::floor(seconds(random) * 1000) / 1000));
        // Compares exactly, with no tolerance, and a missing date equals only a missing date.
        for (const QString& name : names)
            EXPECT_EQ(DataImporter::entryFolderDate(name), importerTestParserDate(name)) << name.toStdString();
    }
}

}  // namespace
