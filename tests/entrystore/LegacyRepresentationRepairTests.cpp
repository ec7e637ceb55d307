/*
 * Runs the repair of stored journal entries against real folders and checks what each run logs and
 * which files it leaves, in places down to their exact bytes. An entry is written as files with a
 * recorded folder date, then loaded, and only then handed to fixEntryRepresentations. The repairs
 * covered are old text metadata turned into JSON, marked rich text moved to its own file, and a
 * folder date that disagrees with the entry's date. Process-wide entry state is reset before and
 * after each test.
 */
#include "core/Log.h"
#include "support/LogMessages.h"
#include "entrystore/EntryV3.h"
#include "entrystore/LegacyDataConversion.h"
#include "platform/FolderCreationDate.h"
#include "platform/TestCloudDrive.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using testsupport::logMessages;

const QString kJournal = QStringLiteral("Journal");
// DATE is a placeholder and not valid JSON, so json() has to fill it in before the bytes are
// written. Tests compare the file with this exact text, which makes a re-save in another layout
// visible.
const QByteArray kCompactJson = R"({"dateSecFrom1970":DATE,"mood":"😀","weather":"☀️"})";
// Rich text kept inside the plain text file: a marker line, then the RTF source. Non-strict repair
// leaves it there, while strict repair replaces it with an .rtf file.
const QByteArray kRtfInText = "#{RichTextFormat}#\n{\\rtf1\\ansi{\\fonttbl\\f0 Arial;}\\f0\\fs28 Hello "
                              "{\\b bold} text}";

class RepresentationRepairTest : public ::testing::Test {
protected:
    void SetUp() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(std::make_shared<TestCloudDrive>());
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without its
        // journal folder.
        ASSERT_TRUE(QDir().mkpath(journalFolder()));
    }
    void TearDown() override {
        EntryV3::resetProcessState();
        CloudDrive::setCurrent(nullptr);
    }

    // Uses the same nullopt and journal name as the EntryV3::get call in entryOnDisk, so the files
    // land where the entry is looked up.
    static QString journalFolder() { return EntryV3::getEntryGroupURL(std::nullopt, kJournal); }
    static QString folder(const QString& id) { return journalFolder() + '/' + id; }

    // Writes an entry folder whose creation date is recorded as `created`,
    // then loads it as the data source does.
    static EntryV3::Ptr entryOnDisk(const QString& id, const QByteArray& text, const QString& metadataName,
                                    const QByteArray& metadata, double created = 1700000000) {
        writeFile(folder(id) + '/' + EntryV3::plainTextFileName, text);
        writeFile(folder(id) + '/' + metadataName, metadata);
        // Has to come before the load. The default of 1700000000 agrees with json(1700000000); a
        // test that needs the two dates to differ passes other values. EXPECT is used because
        // ASSERT needs a function that returns void.
        EXPECT_TRUE(FolderCreationDate::write(folder(id), created, EntryV3::creationDateFileName));
        EntryV3::Ptr entry = EntryV3::get(kJournal, id, std::nullopt);
        EXPECT_TRUE(entry->queryData(true, true));
        return entry;
    }
    static QByteArray json(double date) {
        // Format 'f' with one decimal turns 1700000000 into 1700000000.0. The default format keeps
        // six digits and would write 1.7e+09, losing the seconds of other dates.
        return QByteArray(kCompactJson).replace("DATE", QByteArray::number(date, 'f', 1));
    }
};

TEST_F(RepresentationRepairTest, LegacyMetadataIsResavedAsJson) {
    EntryV3::Ptr entry = entryOnDisk("ENTRY_A", "Hello", EntryV3::legacyMetadataFileName, "😀a☀️");
    ASSERT_TRUE(entry->available());
    ASSERT_FALSE(entry->metadataUsesJSONStorage());
    // Counted after the load, so mid(before) holds only what the repair itself logs.
    const qsizetype before = logMessages().size();

    fixEntryRepresentations({entry}, false);

    EXPECT_EQ(logMessages().mid(before),
              (QStringList{"Entry Repr Requires Fixing...", "Updated Entry Repr Success (count: 1, strict: false)"}));
    EXPECT_TRUE(QFileInfo::exists(folder("ENTRY_A") + "/Diary_INFO.json"));
    EXPECT_FALSE(QFileInfo::exists(folder("ENTRY_A") + "/Diary_INFO.txt"));
    EXPECT_EQ(readFile(folder("ENTRY_A") + "/Diary_TEXT.txt"), "Hello");
}

// The rich text case uses the same text that strict repair replaces in the next test, so here it
// pins down that the strict flag decides.
TEST_F(RepresentationRepairTest, CurrentEntriesAreLeftAsTheyAre) {
    const double date = 1700000000;
    struct Case {
        const char* name;
        QByteArray text;
        bool strict;
    } const cases[] = {
        {"plain text, synced date", "Hello", false},
        {"plain text, synced date, strict", "Hello", true},
        {"legacy rich text in the text file, not strict", kRtfInText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer difference is the index of the case, giving ENTRY_C0 to ENTRY_C2, so each
        // case works in its own folder.
        const QString id = QStringLiteral("ENTRY_C%1").arg(&c - cases);
        EntryV3::Ptr entry = entryOnDisk(id, c.text, EntryV3::metadataFileName, json(date), date);
        ASSERT_TRUE(entry->available());
        const qsizetype before = logMessages().size();

        fixEntryRepresentations({entry}, c.strict);

        // An empty list means that not even the "Requires Fixing" line may appear when there is
        // nothing to do.
        EXPECT_EQ(logMessages().mid(before), QStringList());
        EXPECT_EQ(readFile(folder(id) + "/Diary_INFO.json"), json(date));  // not rewritten
        EXPECT_EQ(readFile(folder(id) + "/Diary_TEXT.txt"), c.text);
    }
}

TEST_F(RepresentationRepairTest, StrictRepairReplacesLegacyRichText) {
    EntryV3::Ptr entry = entryOnDisk("ENTRY_R", kRtfInText, EntryV3::metadataFileName, json(1700000000));
    ASSERT_TRUE(entry->hasPendingRepresentationUpdate());
    const qsizetype before = logMessages().size();

    fixEntryRepresentations({entry}, true);

    EXPECT_EQ(logMessages().mid(before),
              (QStringList{"Entry Repr Requires Fixing...", "Updated Entry Repr Success (count: 1, strict: true)"}));
    EXPECT_TRUE(QFileInfo::exists(folder("ENTRY_R") + "/Diary_TEXT.rtf"));
    EXPECT_FALSE(QFileInfo::exists(folder("ENTRY_R") + "/Diary_TEXT.txt"));
}

// The folder says 1700000000 and the metadata 1600000000. The entry's date wins: the folder's
// record is changed and the JSON keeps its bytes.
TEST_F(RepresentationRepairTest, FolderDateIsBroughtInLineWithTheEntryDate) {
    const double entryDate = 1600000000;
    EntryV3::Ptr entry = entryOnDisk("ENTRY_D", "Hello", EntryV3::metadataFileName, json(entryDate), 1700000000);
    ASSERT_TRUE(entry->isDateUnsyncedWithFilesystemMetadata());
    const qsizetype before = logMessages().size();

    fixEntryRepresentations({entry}, false);

    EXPECT_EQ(logMessages().mid(before),
              (QStringList{"Entry Repr Requires Fixing...", "Updated Entry Repr Success (count: 1, strict: false)"}));
    EXPECT_EQ(FolderCreationDate::read(folder("ENTRY_D"), EntryV3::creationDateFileName), entryDate);
    EXPECT_FALSE(entry->isDateUnsyncedWithFilesystemMetadata());
    EXPECT_EQ(readFile(folder("ENTRY_D") + "/Diary_INFO.json"), json(entryDate));
}

// Entries 1 and 3 are re-saved, which gives the success count of 2. Entry 2 is already current;
// entry 4, entry 5 and the null pointer are passed over without being counted as failures. Only
// the entry whose folder is gone makes the failed count 1.
TEST_F(RepresentationRepairTest, CountsOverAListAndSkipsEntriesThatCannotBeRepaired) {
    QList<EntryV3::Ptr> entries;
    entries << entryOnDisk("ENTRY_1", "One", EntryV3::legacyMetadataFileName, "😀☀️");
    entries << entryOnDisk("ENTRY_2", "Two", EntryV3::metadataFileName, json(1700000000));
    entries << entryOnDisk("ENTRY_3", "Three", EntryV3::legacyMetadataFileName, "😢🌧");
    // Not loaded, and without text: never touched.
    writeFile(folder("ENTRY_4") + "/Diary_INFO.txt", "😀☀️");
    entries << EntryV3::get(kJournal, "ENTRY_4", std::nullopt);
    entries << entryOnDisk("ENTRY_5", "", EntryV3::legacyMetadataFileName, "😀☀️");
    QFile::remove(folder("ENTRY_5") + "/Diary_TEXT.txt");
    // Loaded a second time so that the entry notices its text file is gone; the assertion below
    // confirms it.
    entries.last()->queryData(true, true);
    ASSERT_FALSE(entries.last()->_plainText());
    entries << nullptr;
    // The journal folder of this one is gone, so its re-save fails.
    const QString other = EntryV3::getEntryGroupURL(std::nullopt, "Other");
    writeFile(other + "/ENTRY_6/Diary_TEXT.txt", "Six");
    writeFile(other + "/ENTRY_6/Diary_INFO.txt", "😀☀️");
    EntryV3::Ptr lost = EntryV3::get("Other", "ENTRY_6", std::nullopt);
    ASSERT_TRUE(lost->queryData(true, true));
    // Removed only after the load, so the entry is complete in memory and it is the save that
    // fails.
    ASSERT_TRUE(QDir(other).removeRecursively());
    entries << lost;
    const qsizetype before = logMessages().size();

    fixEntryRepresentations(entries, false);

    const QStringList logged = logMessages().mid(before);
    // Other lines may stand between the first and the last two, so only those fixed places are
    // compared. The size check also keeps first() from running on an empty list.
    ASSERT_GE(logged.size(), 3);
    EXPECT_EQ(logged.first(), "Entry Repr Requires Fixing...");
    EXPECT_EQ(logged.count("Entry Repr Requires Fixing..."), 1);
    EXPECT_EQ(logged.mid(logged.size() - 2),
              (QStringList{"Updated Entry Repr Success (count: 2, strict: false)",
                           "Updated Entry Repr Failed (count: 1, strict: false)"}));
    EXPECT_FALSE(QFileInfo::exists(folder("ENTRY_4") + "/Diary_INFO.json"));
    EXPECT_FALSE(QFileInfo::exists(folder("ENTRY_5") + "/Diary_INFO.json"));
    // A failed save must not bring the deleted journal folder back.
    EXPECT_FALSE(QFileInfo::exists(other));
}

}  // namespace
