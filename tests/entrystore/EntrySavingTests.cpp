/*
 * Checks what saving and deleting an entry do on disk: which files remain, what is returned and
 * logged, and which dates and roots are recorded. Tests write an entry's files, load it, change
 * it, and compare the folder afterwards, some loading it again to show that the result came from
 * disk. The last two run a second thread that saves while the main thread deletes the entry or
 * sets its text, and judge the folder only after that thread has been joined.
 */
#include "EntryTestSupport.h"

#include "core/Log.h"
#include "platform/FolderCreationDate.h"

#include <QFile>

#include <atomic>
#include <thread>

using namespace entrytest;

namespace {

const QByteArray kJson = R"({"dateSecFrom1970": 1700000000})";

// Callers take this before and after a save and cut the new part out with mid(before.size()),
// which works as long as the log only grows at its end.
QString logText() {
    writeLog(std::nullopt);
    return QString::fromUtf8(testsupport::readFile(logURL()));
}

// A single run is enough to need the RTF file here, because its face is not a regular one.
AttributedString boldText(const QString& text) {
    TextAttributes bold;
    bold.font = FontDescriptor{QStringLiteral("Helvetica-Bold"), 12};
    return AttributedString(text, bold);
}

// Hidden files are listed too, so a leftover dot file fails the exact comparisons, and sorting by
// name gives them a fixed order.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class EntrySaving : public EntryStoreTest {};

TEST_F(EntrySaving, TextFormDecidesWhichTextFileRemains) {
    const QString id = QStringLiteral("ENTRY_A");
    writeEntry(id, "plain", kJson);
    // A legacy metadata file lying beside the JSON one. The first save has to remove it, while
    // photo.jpg, which is not one of the entry's own files, must survive both saves.
    testsupport::writeFile(file(id, EntryV3::legacyMetadataFileName), "xay");
    testsupport::writeFile(file(id, QStringLiteral("photo.jpg")), "jpeg");
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));

    e->setAttributedText(boldText(QStringLiteral("now rich")));
    ASSERT_TRUE(e->save(true, false));
    // Diary_TEXT.txt is gone: a save leaves one text file, in the form last set. The second half
    // goes the other way and expects the .rtf file to go.
    EXPECT_EQ(filesIn(folder(id)), (QStringList{"Diary_INFO.json", "Diary_TEXT.rtf", "photo.jpg"}));

    e->setPlainText(QStringLiteral("plain again"));
    ASSERT_TRUE(e->save(true, false));
    EXPECT_EQ(filesIn(folder(id)), (QStringList{"Diary_INFO.json", "Diary_TEXT.txt", "photo.jpg"}));
    EXPECT_EQ(testsupport::readFile(file(id, EntryV3::plainTextFileName)), QByteArray("plain again"));
    EXPECT_FALSE(e->hasModifications());
    EXPECT_TRUE(e->metadataUsesJSONStorage());

    // Reloading shows that the saved files alone are enough, and that text and metadata files are
    // not taken for attachments.
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_EQ(e->plainText(), QStringLiteral("plain again"));
    EXPECT_EQ(e->attachmentNames(), QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(EntrySaving, SaveOutcomesAndTheirLogLines) {
    struct Case {
        const char* name;
        std::function<EntryV3::Ptr()> make;
        bool onlyIfModified;
        bool printAppLogs;
        bool result;
        const char* logged;  // nullptr: nothing new in the log
    };
    // The first row shows the order of the checks: ENTRY_NONE cannot be saved, yet with
    // onlyIfModified the call returns true because there is nothing to do. The second row drops
    // that flag, and the same entry gives false and an error line.
    const Case cases[] = {
        {"unmodified, only if modified: nothing touched", [&] { return entry(QStringLiteral("ENTRY_NONE")); }, true,
         true, true, nullptr},
        {"unavailable", [&] { return entry(QStringLiteral("ENTRY_NONE")); }, false, true, false,
         "Error: Cannot save unavailable entry."},
        {"unavailable, quiet", [&] { return entry(QStringLiteral("ENTRY_NONE")); }, false, false, false, nullptr},
        {"unmodified, forced", [&] { return loadedEntry(QStringLiteral("ENTRY_B")); }, false, true, true,
         "Save Successful"},
        {"success, quiet",
         [&] {
             auto e = loadedEntry(QStringLiteral("ENTRY_C"));
             e->setPlainText(QStringLiteral("x"));
             return e;
         },
         true, false, true, nullptr},
        {"journal folder gone, logged even when quiet",
         [&] {
             auto e = loadedEntry(QStringLiteral("ENTRY_D"));
             // Removed after loading, so the entry itself is available and the save fails only at
             // creating its folder. This error is logged although printAppLogs is false, unlike
             // the one for an unavailable entry.
             EXPECT_TRUE(QDir(groupFolder()).removeRecursively());
             return e;
         },
         false, false, false, "Save Error: Could not create directory to save entry - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the journal folder, so a row placed after the one that deletes it still works.
        QDir().mkpath(groupFolder());
        EntryV3::Ptr e = c.make();
        // Taken after make(), so that lines logged while loading do not count as the save's.
        const QString before = logText();
        EXPECT_EQ(e->save(c.onlyIfModified, c.printAppLogs), c.result);
        const QString added = logText().mid(before.size());
        if (c.logged)
            EXPECT_TRUE(added.contains(QString::fromUtf8(c.logged))) << added.toStdString();
        else
            EXPECT_TRUE(added.isEmpty()) << added.toStdString();
    }
    EXPECT_FALSE(QFile::exists(folder(QStringLiteral("ENTRY_NONE"))));
}

TEST_F(EntrySaving, FirstSaveFillsTheStorageRoot) {
    const QString base = EntryV3::diaryBaseURL();
    testsupport::writeFile(base + QStringLiteral("/Journal/ENTRY_A/Diary_TEXT.txt"), "x");
    testsupport::writeFile(base + QStringLiteral("/Journal/ENTRY_A/Diary_INFO.json"), kJson);
    auto e = std::make_shared<EntryV3>(std::nullopt, kGroup, QStringLiteral("ENTRY_A"));
    ASSERT_TRUE(e->queryData(false, false));
    // Loading finds the files through the default root but leaves the entry's own root unset; the
    // save is what fills it in.
    EXPECT_EQ(e->storageRootURL(), std::nullopt);
    ASSERT_TRUE(e->save(false, false));
    EXPECT_EQ(e->storageRootURL(), EntryV3::defaultRootURL());
}

TEST_F(EntrySaving, SaveRecordsTheEntryDateAsFolderDate) {
    const QString id = QStringLiteral("ENTRY_A");
    writeEntry(id, "x", R"({"dateSecFrom1970": 1500000000.5})");
    // The folder says 1600000000 and the metadata 1500000000.5, so the entry starts out of step.
    // Saving takes the entry's date as the right one and keeps the half second.
    ASSERT_TRUE(FolderCreationDate::write(folder(id), 1600000000, EntryV3::creationDateFileName));
    EntryV3::Ptr e = entry(id);
    ASSERT_TRUE(e->queryData(false, false));
    EXPECT_TRUE(e->isDateUnsyncedWithFilesystemMetadata());
    ASSERT_TRUE(e->save(false, false));
    EXPECT_FALSE(e->isDateUnsyncedWithFilesystemMetadata());
    EXPECT_EQ(FolderCreationDate::read(folder(id), EntryV3::creationDateFileName), 1500000000.5);
    // Reads both dates from disk again, so agreement held only in memory would not pass.
    ASSERT_TRUE(e->queryData(true, false));
    EXPECT_FALSE(e->isDateUnsyncedWithFilesystemMetadata());
}

// Deleting succeeds whether or not there is a folder to remove. In each case the entry ends up
// invalidated and out of the cache, so a later lookup cannot return it.
TEST_F(EntrySaving, DeleteRemovesTheFolderAndRetiresTheEntry) {
    struct Case {
        const char* name;
        std::function<void(const QString& id)> prepare;
    };
    const Case cases[] = {
        {"folder with files", [&](const QString& id) { testsupport::writeFile(file(id, "a.png"), "a"); }},
        {"no folder", [&](const QString& id) { QDir(folder(id)).removeRecursively(); }},
        {"plain file instead of folder",
         [&](const QString& id) {
             QDir(folder(id)).removeRecursively();
             testsupport::writeFile(folder(id), "not a folder");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("ENTRY_%1").arg(n++);
        EntryV3::Ptr e = loadedEntry(id);
        EntryV3::addToCache(e);
        c.prepare(id);
        EXPECT_TRUE(e->deleteEntry());
        EXPECT_TRUE(e->invalidated());
        EXPECT_EQ(EntryV3::cachedEntry(EntryV3::getEntryRootURL(root, kGroup, id)), nullptr);
        EXPECT_FALSE(QFileInfo(folder(id)).isDir());
        EXPECT_TRUE(e->deleteEntry()) << "a second delete does nothing";
    }
    // ENTRY_2 is the third row, the plain file: only a folder is deleted, and a file in its place
    // stays. The id follows the order of the rows.
    EXPECT_TRUE(QFileInfo(folder(QStringLiteral("ENTRY_2"))).isFile());
}

TEST_F(EntrySaving, DeleteNeverRacesASaveIntoTheFolder) {
    for (int round = 0; round < 20; ++round) {
        const QString id = QStringLiteral("ENTRY_%1").arg(round);
        EntryV3::Ptr e = loadedEntry(id);
        std::atomic<bool> go{false};
        // Waits for go so that saving and deleting start close together. The result of save() is
        // ignored, since the entry may be deleted at any point of the loop.
        std::thread saver([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 50; ++i) {
                e->setPlainText(QStringLiteral("text %1").arg(i));
                e->save(true, false);
            }
        });
        go = true;
        // Grows from 0 to 1900 microseconds over the 20 rounds, so the delete meets the saves at
        // different points.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        EXPECT_TRUE(e->deleteEntry());
        saver.join();
        // Checked only after the join: a save still running, or one begun after the delete, must
        // not bring the folder back.
        EXPECT_FALSE(QFileInfo::exists(folder(id))) << "round " << round;
    }
}

TEST_F(EntrySaving, ChangesMadeDuringASaveStayPending) {
    // Every save sees either the state before or after each change, never
    // loses one: after the last save the file holds the last text.
    EntryV3::Ptr e = loadedEntry(QStringLiteral("ENTRY_A"));
    std::atomic<bool> stop{false};
    std::thread saver([&] {
        while (!stop) e->save(true, false);
    });
    for (int i = 0; i < 300; ++i) e->setPlainText(QStringLiteral("text %1").arg(i));
    stop = true;
    saver.join();
    // If the thread already wrote "text 299", nothing is modified and this returns true without
    // writing; otherwise it writes the text now. An earlier save that cleared the flag of a change
    // it had not written would leave an older text in the file.
    ASSERT_TRUE(e->save(true, false));
    EXPECT_FALSE(e->hasModifications());
    EXPECT_EQ(testsupport::readFile(file(QStringLiteral("ENTRY_A"), EntryV3::plainTextFileName)),
              QByteArray("text 299"));
}
