// A journal leaves Penmoor as a person exports it: Ctrl+E on the cover, the
// export options, a ZIP and a PDF saved through the save dialog, one entry's
// PDF from its page; then File > Import Backup... brings the ZIP back as a
// new journal holding both texts.

#include "ExportFlowSupport.h"

#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/Paths.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/MainMenuBar.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QUuid>

namespace {

using namespace appflow;

// Runs one long round trip in a single test: two entries written straight to disk are exported,
// saved through the file dialog, and read back from the ZIP. The steps share state, so their order
// matters. The options screen found after the first Ctrl+E is used again for the PDF, and the path
// the ZIP was saved to feeds the import at the end. Screens come and go by themselves, so the
// steps poll for a state instead of assuming it. These two texts are what the fixture writes and
// what the final loop looks for.
const QStringList kExportFlowTexts{QStringLiteral("Walked along the river"), QStringLiteral("Rain all afternoon")};

// Builds the path and creates nothing; the test makes the folder before the first save.
QString exportFlowSaveFolder() { return testsupport::sandboxRoot() + QStringLiteral("/Private exports"); }

class ExportFlowTest : public ExportSteps<AppFlow> {
protected:
    // Two entries of "Default" on disk, a day apart.
    void writeJournal() {
        // The test waits for exactly two rows, so entries left from before would break the count.
        removeAllJournals();
        // The time is 10:00 UTC, far enough from midnight that most time zones show the same date.
        // The second entry gets 1717322400, 2 June at the same hour.
        double seconds = 1717236000.0;  // 1 June 2024
        for (const QString& text : kExportFlowTexts) {
            // A fresh UUID for each entry keeps the two from sharing a folder and overwriting each
            // other.
            const QString folder = journalFolder(QStringLiteral("Default")) + QStringLiteral("/ENTRY_") +
                                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            ASSERT_TRUE(QDir().mkpath(folder));
            testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), text.toUtf8());
            testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"), seconds}}).toJson());
            seconds += 86400.0;
        }
        // The files were written without going through EntryV3, so what it has cached is dropped
        // before the program reads the journal.
        EntryV3::resetCaches();
    }
    // Gives null while no visible row matches, so a wait can poll it. A prefix is enough for a row
    // whose full name is not known beforehand.
    static TableViewCell* rowStartingWith(const QString& prefix) {
        for (TableViewCell* cell : visibleWidgets<TableViewCell>())
            if (accessibleName(cell).startsWith(prefix)) return cell;
        return nullptr;
    }
};

TEST_F(ExportFlowTest, AJournalLeavesAsZipAndPdfAndComesBackByImport) {
    writeJournal();
    ASSERT_TRUE(QDir().mkpath(exportFlowSaveFolder()));
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ASSERT_TRUE(waitUntil([this] { return timelineRows().size() == 2; }));

    // File > Export... is off while the diary is locked.
    QAction* exportItem = MainMenuBar::of(window)->action(QStringLiteral("exportAction"));
    ASSERT_NE(exportItem, nullptr);
    EXPECT_EQ(exportItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(waitUntil([&] { return exportItem->isEnabled(); }));
    // The lock is set directly and the menu item is given time to follow, in both directions. It
    // must be unlocked again here, since the Ctrl+E below needs the item enabled.
    VCManager::setAppLocked(true);
    ASSERT_TRUE(waitUntil([&] { return !exportItem->isEnabled(); }));
    VCManager::setAppLocked(false);
    ASSERT_TRUE(waitUntil([&] { return exportItem->isEnabled(); }));

    // On the cover Ctrl+E opens the settings at Export Data.
    press(QKeySequence(Qt::CTRL | Qt::Key_E));
    ExportTableViewController* options = waitForScreen<ExportTableViewController>();
    ASSERT_NE(options, nullptr) << "Ctrl+E on the cover did not open the export options";
    activate(options);
    // The screen can show before its data check is done, so the option is picked after
    // dataChecked() turns true. The PDF round waits for the same thing.
    ASSERT_TRUE(waitUntil([&] { return options->dataChecked(); }, 30000));
    screenshots(QStringLiteral("export-1-options"));

    // ZIP.
    chooseOption(options, ExportTableViewController::ZIP_EX);
    exportAndStart(options);
    ZipExportViewController* zip = waitForScreen<ZipExportViewController>();
    ASSERT_NE(zip, nullptr);
    // saveThrough() waits for this button too; waiting here first makes the screenshot show the
    // finished export.
    ASSERT_TRUE(waitUntil([&] { return zip->manageExportButton()->isVisible(); }, 60000));
    screenshots(QStringLiteral("export-2-zip-ready"));
    const QString zipTarget = exportFlowSaveFolder() + QStringLiteral("/journal.zip");
    saveThrough(zip->manageExportButton(), zipTarget);
    // Both halves matter: the ZIP screen must be gone, and `options` must be in front again
    // because the PDF steps use the same pointer.
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<ZipExportViewController>().isEmpty() && options->isVisible(); },
                          30000))
        << "the ZIP screen did not go back to the options";
    // QFileInfo gives size 0 for a missing file, so this catches both an absent and an empty ZIP.
    ASSERT_TRUE(QFileInfo(zipTarget).size() > 0);

    // PDF: a front page and the entries.
    ASSERT_TRUE(waitUntil([&] { return options->dataChecked(); }, 30000));
    chooseOption(options, ExportTableViewController::PDF_EX);
    exportAndStart(options);
    PdfExportViewController* pdf = waitForScreen<PdfExportViewController>();
    ASSERT_NE(pdf, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pdf->panel()->manageExportButton()->isVisible(); }, 90000));
    screenshots(QStringLiteral("export-3-pdf-ready"));
    const QString pdfTarget = exportFlowSaveFolder() + QStringLiteral("/journal.pdf");
    saveThrough(pdf->panel()->manageExportButton(), pdfTarget);
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<PdfExportViewController>().isEmpty(); }, 30000))
        << "the PDF screen did not close after Done!";
    // pdfPages() gives -1 for a file that does not open, so an unreadable PDF fails here as well.
    EXPECT_GE(pdfPages(pdfTarget), 2) << "a front page and the entries";

    // Out of the settings, onto an entry's page: Ctrl+E exports that entry.
    activate(options);
    press(QKeySequence(Qt::Key_Escape));  // back to the settings home
    pumpEvents(6);
    // Looks for the first visible screen outside the main window and sends Escape to its sheet.
    // The loop stops there because closing the sheet can leave the remaining pointers in the list
    // stale.
    for (QWidget* sheet : visibleWidgets<ViewController>()) {
        if (sheet->window() == window) continue;
        activate(sheet);
        press(QKeySequence(Qt::Key_Escape));
        break;
    }
    // The inner wait is kept to one second so that the outer one can check both conditions again
    // and again.
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<ExportTableViewController>().isEmpty() && waitForTimeline(1000); },
                          20000));
    clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return entryText() != nullptr; })) << "no entry page";
    activateFront();
    press(QKeySequence(Qt::CTRL | Qt::Key_E));
    // A single entry asks a different question from the one exportAndStart() answers, so the alert
    // is answered directly.
    answerAlert(QStringLiteral("Export Entry as PDF?"), QStringLiteral("Export!"));
    PdfExportViewController* single = waitForScreen<PdfExportViewController>();
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->exportSingleTarget());
    // Either state will do: a short entry may be finished before the progress text is ever seen.
    ASSERT_TRUE(waitUntil([&] { return single->panel()->messageLabel()->text() == QStringLiteral("Generating file...") ||
                                       single->panel()->manageExportButton()->isVisible(); }));
    const QString entryTarget = exportFlowSaveFolder() + QStringLiteral("/one entry.pdf");
    saveThrough(single->panel()->manageExportButton(), entryTarget);
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<PdfExportViewController>().isEmpty(); }, 30000));
    // One page is enough here, where the whole journal needed two.
    EXPECT_GE(pdfPages(entryTarget), 1);

    // Nothing of the exports is left in the data folder.
    EXPECT_TRUE(QDir(Paths::documentsDirectory())
                    .entryList({QStringLiteral("Penmoor Export*")}, QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());

    // The ZIP comes back as a new journal with both texts.
    activateFront();
    chooseMenuItem(QStringLiteral("fileMenu"), QStringLiteral("importBackupAction"));
    ASSERT_NE(waitForVisible<TableViewCell>(QStringLiteral("Import from ZIP Backup...")), nullptr);
    click(QStringLiteral("Import from ZIP Backup..."));
    openInFileDialog(zipTarget);
    TableViewCell* copy = nullptr;
    // The first journal is plain "Default", which lacks the " - " and so cannot be taken for the
    // imported copy.
    ASSERT_TRUE(waitUntil([&] { return (copy = rowStartingWith(QStringLiteral("Default - "))) != nullptr; }, 30000))
        << "the picker lists no imported journal";
    QTest::mouseClick(copy, Qt::LeftButton, Qt::NoModifier, copy->rect().center());
    pumpEvents();
    ASSERT_TRUE(waitUntil([&] { return waitForTimeline(1000) && timelineRows().size() == 2; }, 20000));
    // Looks for each text in any row, so the order of the rows does not matter.
    for (const QString& text : kExportFlowTexts) {
        bool shown = false;
        for (const QString& row : timelineRows()) shown = shown || row.contains(text);
        EXPECT_TRUE(shown) << text.toStdString() << " is not among " << timelineRows().join('|').toStdString();
    }
}

}  // namespace
