// A journal's backup imported through File > Import Backup...: the picker then
// lists the dated copy beside the untouched original, and the copy opens with
// its entries.

#include "AppFlowSupport.h"

#include "exportimport/DataExporter.h"
#include "platform/ZipFixtures.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/MainMenuBar.h"

#include <QMenu>

namespace {

using namespace appflow;

const QString kImportFlowJournal = QStringLiteral("Travel");
const QStringList kImportFlowTexts{QStringLiteral("Packed the bags"), QStringLiteral("Night train to Lyon")};

QString importFlowDownloads() { return testsupport::sandboxRoot() + QStringLiteral("/Downloads"); }
QString importFlowArchive() { return importFlowDownloads() + QStringLiteral("/Penmoor Export Travel.zip"); }

// Compares what is on disk with the wanted texts, both sorted, since the folders need not come in
// the order of writing: "Night train to Lyon" sorts before "Packed the bags". The match is exact,
// so a missing, extra or doubled entry makes it false.
bool importFlowJournalHolds(const QString& journal, const QStringList& texts) {
    QStringList found;
    for (const QString& folder : entryFolders(journal))
        found.append(QString::fromUtf8(testsupport::readFile(folder + QStringLiteral("/Diary_TEXT.txt"))));
    found.sort();
    QStringList wanted = texts;
    wanted.sort();
    return found == wanted;
}

class ImportChildPhase : public ChildPhase {};

// The only journal is Travel, so it opens at start.
TEST_F(ImportChildPhase, WriteTwoEntriesInTravelAndBackThemUp) {
    EntryV3::createGroup(kImportFlowJournal);
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_EQ(VCEntryDataSource::shared().group(), kImportFlowJournal);
    QStringList written;
    for (const QString& text : kImportFlowTexts) {
        // Ctrl+N, then the new entry's empty page; asked afresh each time,
        // since the previous entry's page goes away meanwhile.
        press(QKeySequence(Qt::CTRL | Qt::Key_N));
        // An empty text tells the new page from the previous one, which still holds what was typed
        // there; without the focus check the typing could begin too early.
        ASSERT_TRUE(waitUntil([&] {
            QTextEdit* editor = entryText();
            return editor && editor->toPlainText().isEmpty() && editor->hasFocus();
        })) << "no empty entry page with the keyboard for " << text.toStdString();
        type(text);
        written.append(text);
        // The expected list grows with the loop: one text after the first round, both after the
        // second. Each entry is on disk before the next Ctrl+N.
        ASSERT_TRUE(waitUntil([&] { return importFlowJournalHolds(kImportFlowJournal, written); }, 10000))
            << "the autosave never wrote " << text.toStdString();
    }
    quit();
    // The journal's own backup, as the export writes it, then saved to Downloads.
    const std::optional<QString> exported = DataExporter::exportRawData(kImportFlowJournal, std::nullopt);
    // Must stop the test here, as the optional is dereferenced below.
    ASSERT_TRUE(exported.has_value());
    ASSERT_TRUE(QDir().mkpath(importFlowDownloads()));
    // QFile::rename does not overwrite, so an archive left by an earlier run would make it fail.
    QFile::remove(importFlowArchive());
    ASSERT_TRUE(QFile::rename(*exported, importFlowArchive()));
}

class ImportFlowTest : public AppFlow {
protected:
    // The picker's rows as a screen reader reads them.
    static QStringList pickerRows() {
        QStringList rows;
        for (TableViewCell* cell : visibleWidgets<TableViewCell>()) rows.append(accessibleName(cell));
        return rows;
    }
    // The first match wins, and null means no such row. Callers put the separator into the prefix,
    // because "Travel" alone would match the original and its copy alike.
    static TableViewCell* rowStartingWith(const QString& prefix) {
        for (TableViewCell* cell : visibleWidgets<TableViewCell>())
            if (accessibleName(cell).startsWith(prefix)) return cell;
        return nullptr;
    }
};

TEST_F(ImportFlowTest, ABackupComesBackBesideTheOriginal) {
    // The child process leaves the journal and its archive on disk, and everything below builds on
    // both.
    ASSERT_TRUE(runChildPhase(QStringLiteral("ImportChildPhase.WriteTwoEntriesInTravelAndBackThemUp")));
    ASSERT_TRUE(QFileInfo::exists(importFlowArchive()));

    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(waitUntil([this] { return timelineRows().size() == 2; }));
    screenshots(QStringLiteral("import-1-travel"));

    chooseMenuItem(QStringLiteral("fileMenu"), QStringLiteral("importBackupAction"));
    TableViewCell* row = waitForVisible<TableViewCell>(QStringLiteral("Import from ZIP Backup..."));
    ASSERT_NE(row, nullptr) << "no import screen after File > Import Backup...";
    // The result is ignored on purpose: focus only settles the picture, and a row without it does
    // not fail the test.
    waitUntil([&] { return row->hasFocus(); }, 3000);
    screenshots(QStringLiteral("import-2-screen"));
    // Found afresh: the table made its rows anew as the window changed size.
    click(QStringLiteral("Import from ZIP Backup..."));

    openInFileDialog(importFlowArchive());

    // The picker comes up and lists the copy beside the original.
    const QString copyPrefix = kImportFlowJournal + QStringLiteral(" - ");
    TableViewCell* copy = nullptr;
    // The assignment inside the condition keeps the row that ended the wait, for the name and the
    // click below.
    ASSERT_TRUE(waitUntil([&] { return (copy = rowStartingWith(copyPrefix)) != nullptr; }, 30000))
        << "the picker lists no imported journal among: " << pickerRows().join('|').toStdString();
    // "Travel, " can only be the original, since the copy's row begins with "Travel - ".
    EXPECT_NE(rowStartingWith(kImportFlowJournal + QStringLiteral(", ")), nullptr) << pickerRows().join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(EntryV3::localRootURL() + QStringLiteral("/Penmoor Import")));
    EXPECT_TRUE(importFlowJournalHolds(kImportFlowJournal, kImportFlowTexts)) << "the original changed";
    screenshots(QStringLiteral("import-3-picker"));

    // The part before the first ", " is the journal's name, which also finds its entry folders and
    // is compared with the open group. It is taken before the click, so the waits that follow
    // don't depend on the row.
    const QString copyName = accessibleName(copy).section(QStringLiteral(", "), 0, 0);
    EXPECT_TRUE(importFlowJournalHolds(copyName, kImportFlowTexts)) << copyName.toStdString();
    QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, copy->rect().center());
    pumpEvents();
    // The row count alone proves nothing, as the original Travel has two rows as well; the group's
    // name tells which journal is open.
    ASSERT_TRUE(waitUntil([&] {
        return waitForTimeline(1000) && VCEntryDataSource::shared().group() == copyName && timelineRows().size() == 2;
    }, 20000)) << "the imported journal did not open";
    for (const QString& text : kImportFlowTexts) {
        bool shown = false;
        // Rows hold more than the entry's text and may come in either order, so each text is
        // looked for inside every row.
        for (const QString& rowText : timelineRows()) shown = shown || rowText.contains(text);
        EXPECT_TRUE(shown) << text.toStdString() << " is not among " << timelineRows().join('|').toStdString();
    }
    screenshots(QStringLiteral("import-4-copy"));
}

// Entry folders zipped without their journal folder: the error says what the
// archive holds, and no journal is added.
TEST_F(ImportFlowTest, EntryFoldersWithoutTheirJournalSayWhatTheArchiveHolds) {
    // One journal, so the timeline opens at start.
    removeAllJournals();
    const QString archive = importFlowDownloads() + QStringLiteral("/entries.zip");
    // This test runs no child phase, so it can't count on the folder being there; mkpath also
    // succeeds when it is.
    QDir().mkpath(importFlowDownloads());
    // Both paths begin with the entry's own folder, where a complete backup would have the
    // journal's folder above it.
    ASSERT_TRUE(zipfixtures::write(archive, {zipfixtures::file("20240305 140709.1234 +0100/diary_data.txt", "Lyon"),
                                             zipfixtures::file("20240306 090000.0000 +0100/diary_data.txt", "Nice")}));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    // Taken once the timeline is up, so a journal made during the start is already in the list and
    // can't look like an imported one. QDir sorts by name, which lets the two lists be compared
    // directly.
    const QStringList before = QDir(EntryV3::diaryBaseURL()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    chooseMenuItem(QStringLiteral("fileMenu"), QStringLiteral("importBackupAction"));
    click(QStringLiteral("Import from ZIP Backup..."));
    openInFileDialog(archive);
    AlertController* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (AlertController* shown : visibleWidgets<AlertController>())
            if (shown->title() == QLatin1String("Error")) alert = shown;
        return alert != nullptr;
    }, 30000)) << "no error alert";
    EXPECT_TRUE(alert->message().contains(QStringLiteral("entry folders at its top level"))) << alert->message().toStdString();
    screenshots(QStringLiteral("import-5-entries-without-journal"));
    // A fatal failure inside a helper leaves only that helper; the macro makes it end this test
    // too.
    ASSERT_NO_FATAL_FAILURE(answerAlert(QStringLiteral("Error"), QStringLiteral("Dismiss")));
    EXPECT_EQ(QDir(EntryV3::diaryBaseURL()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

}  // namespace
