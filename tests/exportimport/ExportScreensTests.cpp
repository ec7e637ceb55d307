// The export screens over real folders: the options with their check, the
// ZIP and PDF progress screens, saving through the file dialog, printing to a
// file, and what is left on disk after each way out.

#include "DataExporterTestSupport.h"
#include "core/FileManager.h"
#include "core/ui/MyNavigationController.h"
#include "exportimport/PDFExportRun.h"
#include "exportimport/ui/ExportHandOff.h"
#include "exportimport/ui/ExportImportStoryboard.h"
#include "exportimport/ui/ExportTableViewController.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/IdleInhibitor.h"
#include "platform/ui/FileDialogs.h"
#include "SheetScreenshots.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "shell/LockServiceTestSupport.h"
#include "support/SaveDialog.h"
#include "webmodule/RendererProcess.h"

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>

#include <semaphore>

namespace {

using namespace exportertest;

// 1700000000 is 22:13:20 UTC, and the failed-export test at the end expects 11:13 PM for it, so
// these tests count on a zone one hour ahead of UTC. The second moment is 200000 seconds later,
// more than two days, so the two entries fall on different days in every zone.
const double kExportScreensDay1 = 1700000000.0;  // 14 Nov 2023
const double kExportScreensDay2 = 1700200000.0;  // 17 Nov 2023

// The day in the user's calendar and zone.
QDate exportScreensDay(const Date& date) {
    // Reducing the moment to a QDate drops the time of day, so a date picker's day can be compared
    // directly with the day of an entry.
    const Date::Components c = date.dateComponents();
    return QDate(c.year, c.month, c.day);
}

// The options screen of "Travel" (two entries) in a sheet over a stand-in
// launch screen, as the settings show it.
class ExportScreensTest : public DataExporterTest {
protected:
    // The base fixture goes first because the steps below write entries into the journal it
    // prepares. The window is shown and its events are pumped before any test presents a sheet
    // over the launch screen.
    void SetUp() override {
        DataExporterTest::SetUp();
        UserDefaults::standard().removeAll();
        VCManager::registerServices();
        delegate = std::make_unique<AppDelegate>();
        window = std::make_unique<Window>();
        launch = new StandInLaunch;
        window->setRootViewController(launch);
        window->resize(900, 720);
        window->show();
        pumpEvents();
        VCManager::setLaunchViewController(launch);
        VCManager::setAppLocked(false);
        // Whatever is still registered under this storyboard name is cleared before the export
        // screens are added. openOptions() creates its screen through the same name, so the two
        // have to agree.
        Storyboard::removeAll(QStringLiteral("MainV3"));
        ExportImportStoryboard::registerScreens();
        // ENTRY_A is the earlier one. Two entries on separate days give the date range two
        // different ends, so a swapped start and end would show.
        writeEntry(QStringLiteral("ENTRY_A"), dated(kExportScreensDay1), "Packed the bags");
        writeEntry(QStringLiteral("ENTRY_B"), dated(kExportScreensDay2), "Night train to Lyon");
        EntryV3::setCurrentDiaryGroup(kTravel);
        // The folder lies inside the sandbox, so the search for leftovers covers it too. It is
        // emptied here because savedFiles() is compared with exact lists.
        saveFolder = QDir(testsupport::sandboxRoot()).filePath(QStringLiteral("Saved"));
        QDir(saveFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(saveFolder));
    }
    // Runs even when an ASSERT ended the test early, so dialogs and sheets may still be open at
    // this point. The order is roughly SetUp() backwards, with the base fixture last.
    void TearDown() override {
        // These hooks are static and outlive the fixture object. The lambdas that tests install
        // refer to semaphores and flags on the test's own stack, so they have to be gone before
        // the next test opens a screen.
        ExportTableViewController::setCheckHook({});
        ZipExportViewController::setExporter({});
        ExportHandOff::setPrinterPreset({});
        // Open dialogs are rejected before the sheet under them is dismissed, and the events
        // pumped afterwards let both finish closing while the window still exists.
        for (QDialog* dialog : window->findChildren<QDialog*>()) dialog->reject();
        if (launch->presentedViewController()) launch->dismiss(false);
        pumpEvents(6);
        Storyboard::removeAll(QStringLiteral("MainV3"));
        // The registered pointer is cleared before the window is reset, so VCManager is not left
        // with a launch screen whose window is gone.
        VCManager::setLaunchViewController(nullptr);
        window.reset();
        delegate.reset();
        ShellServices::uninstall();
        pumpEvents();
        DataExporterTest::TearDown();
    }

    // Sets `stack` and `options` anew on each call, so a test that loops dismisses the previous
    // sheet first. A failed ASSERT in this helper returns from the helper alone; the calling test
    // goes on.
    void openOptions() {
        options = qobject_cast<ExportTableViewController*>(
            Storyboard(QStringLiteral("MainV3")).instantiateViewController(ExportTableViewController::kStoryboardIdentifier));
        ASSERT_NE(options, nullptr);
        // Over a stand-in for the settings home, as the settings push it.
        stack = new MyNavigationController(new ViewController);
        stack->setPreferredContentSize(QSize(560, 640));
        launch->present(stack, false);
        stack->pushViewController(options, false);
        ASSERT_TRUE(waitUntil([&] { return options->isAppeared(); }, 10000));
    }
    // An export asked for before this point goes through the "Validating data..." alert. Tests
    // that want "Start export?" directly, or that read the days taken from the entries, wait here
    // first.
    void waitForCheck() { ASSERT_TRUE(waitUntil([&] { return options->dataChecked(); }, 20000)); }
    // Chooses a kind with the keyboard: focus on the row, then Space. The pumped events let the
    // screen react before the caller looks at the check mark or the Export button.
    void choose(const QString& option) {
        TableViewCell* row = options->optionCell(option);
        ASSERT_NE(row, nullptr);
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Space);
        pumpEvents();
    }
    // Export by its shortcut, as the keyboard does.
    void pressExport() {
        // The sheet in front takes the keys, as the window manager gives them.
        stack->window()->activateWindow();
        // The keys below go to QApplication::focusWidget(), which exists only while one of the
        // application's windows is active. Without the activation and the pumped events there
        // would be no receiver inside the sheet.
        QApplication::setActiveWindow(stack->window());
        pumpEvents();
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        pumpEvents();
    }
    // What is in front: presented screens, also those a screen inside a stack presents.
    ViewController* top() const {
        // Walks from the launch screen to the frontmost one. With an alert over the options the
        // path is launch, stack, then the alert presented by the stack or by its top screen. With
        // no alert the walk ends at the stack itself, which is why tests wait for top() == stack
        // to see that an alert has closed.
        ViewController* shown = launch;
        for (;;) {
            if (ViewController* next = shown->presentedViewController()) {
                shown = next;
                continue;
            }
            auto* navigation = qobject_cast<NavigationController*>(shown);
            ViewController* inner = navigation ? navigation->topViewController() : nullptr;
            if (inner && inner->presentedViewController()) {
                shown = inner->presentedViewController();
                continue;
            }
            return shown;
        }
    }
    // Polls until an alert with exactly this title is in front and has finished appearing. Returns
    // null when the time runs out, so callers check the pointer before they trigger an action.
    AlertController* alertTitled(const QString& title, int timeoutMs = 20000) {
        AlertController* found = nullptr;
        waitUntil(
            [&] {
                auto* alert = qobject_cast<AlertController*>(top());
                if (alert && alert->title() == title && alert->isAppeared()) found = alert;
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }
    // Export, then Start in "Start export?"; the screen pushed.
    template <class Screen>
    Screen* startExport() {
        // In "Start export?" action 0 starts and action 1 cancels. The checks here use EXPECT with
        // a plain return, because ASSERT can only be used in functions that return void.
        pressExport();
        AlertController* start = alertTitled(QStringLiteral("Start export?"));
        EXPECT_NE(start, nullptr);
        if (!start) return nullptr;
        start->triggerAction(0);
        Screen* pushed = nullptr;
        // The stack's top screen is cast again at each poll, since the options stay on top until
        // the push has happened. A screen of another class gives null and the wait goes on.
        waitUntil([&] { return (pushed = qobject_cast<Screen*>(stack->topViewController())) && pushed->isAppeared(); },
                  10000);
        return pushed;
    }
    // A ZIP export of the whole journal, ended and offering its archive; none when it never got there.
    ZipExportViewController* zipReady() {
        // Runs the whole way from opening the options to the visible save button with the exporter
        // currently set. It presents a new sheet, so a caller that loops has to dismiss the old
        // one between rounds.
        openOptions();
        if (!waitUntil([&] { return options->dataChecked(); }, 20000)) return nullptr;
        choose(ExportTableViewController::ZIP_EX);
        auto* zip = startExport<ZipExportViewController>();
        if (!zip || !waitUntil([&] { return zip->manageExportButton()->isVisible(); }, 30000)) return nullptr;
        return zip;
    }
    // Answers the save dialog: the path typed, then Save.
    void saveAs(QPushButton* button, const QString& path) {
        // The click has to return with the dialog open, because the dialog is then found among the
        // window's children and answered from here. The path is typed as given, so a test can
        // leave out the suffix to see it added.
        QTest::mouseClick(button, Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<QFileDialog*>()) && dialog->isVisible(); }));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_TRUE(FileDialogs::namesKindsByFileName(dialog));
        testsupport::saveInDialog(dialog, path);
    }
    void cancelSaveDialog(QPushButton* button) {
        // Opens the dialog with the same button as saveAs() and rejects it. On the ZIP screen this
        // also ends the screen, so a caller that needs to know watches it through a QPointer taken
        // beforehand.
        QTest::mouseClick(button, Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<QFileDialog*>()) && dialog->isVisible(); }));
        dialog->reject();
        pumpEvents();
    }
    // What the exports leave: nothing named "Penmoor Export…" in the data
    // folder, no working files anywhere in the sandbox.
    void expectNoExportLeftovers(const char* where) {
        // Two searches with different reach: this one matches by prefix, directly in the data
        // folder; the walk below compares two exact names at every depth of the sandbox. Hidden
        // entries count in both, so a working file with a leading dot in the data folder would
        // need the prefix right after the dot to escape neither rule.
        const QStringList left = QDir(documents).entryList({QStringLiteral("Penmoor Export*")},
                                                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << where << ": " << left.join('|').toStdString();
        QDirIterator it(testsupport::sandboxRoot(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            EXPECT_NE(name, QStringLiteral("export_tmp.html")) << where << ": " << it.filePath().toStdString();
            EXPECT_NE(name, QStringLiteral("Penmoor Export PDF tmp")) << where << ": " << it.filePath().toStdString();
        }
    }
    // Hidden files are listed as well, so a half-written file under a hidden name would break a
    // comparison with the expected list.
    QStringList savedFiles() const { return QDir(saveFolder).entryList(QDir::Files | QDir::Hidden); }

    void saveScreenshots(const QString& name) {
        // The alert is handed over as a function, so it is looked up when the screenshot code asks
        // for it. The cast gives null when no alert is in front.
        saveSheetScreenshots(*window, stack->window(), [this] { return qobject_cast<AlertController*>(top()); }, name);
    }

    // The fixture owns the delegate and the window. The three plain pointers below own nothing:
    // `launch` is used until the window is reset, and `options` and `stack` may point to deleted
    // screens once a sheet has closed, so tests that wait for a deletion hold a QPointer.
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<Window> window;
    StandInLaunch* launch = nullptr;
    ExportTableViewController* options = nullptr;
    MyNavigationController* stack = nullptr;
    QString saveFolder;
};

// ---- Options

TEST_F(ExportScreensTest, EachKindLeadsToItsScreenWithTheChosenOptions) {
    // The real ZIP writer is not needed to see where ZIP leads.
    ZipExportViewController::setExporter(
        [](const QString&, const std::optional<DataExporter::DateRange>&, const DataExporter::RawProgress&,
           const std::atomic<bool>*) { return DataExporter::RawExport{std::nullopt, QStringLiteral("Held back.")}; });
    // The exporter set above returns no file and a reason. The ZIP round below therefore ends in
    // the failure alert, where that reason is expected word for word.
    openOptions();
    // These first expectations are made without waiting for the check: the journal's name, the
    // title and the disabled button must be right as soon as the screen has appeared.
    EXPECT_EQ(options->journalIndicatorCell()->detailTextLabel()->text(), kTravel);
    EXPECT_EQ(options->coverPageTitle(), kTravel) << "a journal's own name titles its front page";
    EXPECT_FALSE(options->exportButton()->isEnabled()) << "nothing chosen yet";
    waitForCheck();
    EXPECT_TRUE(options->startDatePicker()->isEnabled());
    // The range offered after the check runs from the day of the first entry to the day of the
    // last, here 14 to 17 November.
    EXPECT_EQ(options->startDay(), exportScreensDay(Date(kExportScreensDay1)));
    EXPECT_EQ(options->endDay(), exportScreensDay(Date(kExportScreensDay2)));
    saveScreenshots(QStringLiteral("export-options"));

    // `pdf` tells which screen class to expect, and `printing` which of its two uses: both PDF
    // kinds push the same class and differ in performPrintingInstead and the title.
    struct Case {
        QString option;
        bool pdf;
        bool printing;
    };
    for (const Case& c : {Case{ExportTableViewController::PDF_PT, true, true},
                          Case{ExportTableViewController::PDF_EX, true, false},
                          Case{ExportTableViewController::ZIP_EX, false, false}}) {
        SCOPED_TRACE(c.option.toStdString());
        choose(c.option);
        EXPECT_TRUE(options->exportButton()->isEnabled());
        EXPECT_EQ(options->optionCell(c.option)->accessoryType(), TableViewCell::AccessoryType::Checkmark);
        // One day only: its first to its last millisecond.
        const QDate day = options->endDay();
        // In the first round this narrows the range from 14 to 17 November down to the 17th alone,
        // so ENTRY_B is the one entry inside it. The same day at both ends is a valid range.
        options->setDays(day, day);
        if (c.pdf) {
            auto* pdf = startExport<PdfExportViewController>();
            ASSERT_NE(pdf, nullptr);
            EXPECT_EQ(pdf->performPrintingInstead, c.printing);
            EXPECT_EQ(pdf->title(), c.printing ? QStringLiteral("Print") : QStringLiteral("PDF Export"));
            ASSERT_TRUE(pdf->exportRange());
            const Date start = pdf->exportRange()->first;
            const Date end = pdf->exportRange()->second;
            // Start and end are tied to each other: the start must equal its own start of day, and
            // the end must be the end of that same day. A range that ran into a second day would
            // fail here.
            EXPECT_EQ(start, start.startOfDay());
            EXPECT_EQ(end, start.endOfDay());
            EXPECT_EQ(exportScreensDay(start), day);
            // Nothing but the kind and the days was changed, so these are the defaults: one part
            // per month, page numbers, and a front page titled with the journal's name.
            EXPECT_EQ(pdf->splitType(), PDFGenerator::PDFSplitType::month);
            EXPECT_TRUE(pdf->pageNumbers());
            EXPECT_TRUE(pdf->coverPage());
            EXPECT_EQ(pdf->coverPageTitle(), kTravel);
            // Let it end before going back: no half-made export behind.
            ASSERT_TRUE(waitUntil([&] { return pdf->exportEnded(); }, 60000));
            if (c.printing) {
                QPrintDialog* print = nullptr;
                // For printing, the end of the export opens the print dialog by itself. Rejecting
                // it is enough to get back to the options; no panel has to be closed.
                ASSERT_TRUE(waitUntil([&] { return (print = window->findChild<QPrintDialog*>()) && print->isVisible(); }));
                print->reject();
            } else {
                pdf->closePanel();
                AlertController* ask = alertTitled(QStringLiteral("Close Export Panel?"));
                ASSERT_NE(ask, nullptr);
                ask->triggerAction(0);  // Discard & Close
            }
        } else {
            auto* zip = startExport<ZipExportViewController>();
            ASSERT_NE(zip, nullptr);
            ASSERT_TRUE(zip->exportRange);
            EXPECT_EQ(zip->exportRange->second, zip->exportRange->first.endOfDay());
            // The held-back exporter leads here. The message is the general sentence, an empty
            // line and then the exporter's own reason.
            AlertController* failed = alertTitled(QStringLiteral("Error"));
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->message(), QStringLiteral("Something went wrong. Export failed.\n\nHeld back."));
            failed->triggerAction(0);
            // The back button returns once the failure has been acknowledged. The ZIP screen stays
            // in front after its alert, so the test pops it itself.
            ASSERT_TRUE(waitUntil([&] { return !zip->navigationItem()->hidesBackButton(); }));
            stack->popViewController(false);
        }
        // All three rounds share one options screen, so each round has to end with it in front and
        // its check finished before the next kind is chosen.
        ASSERT_TRUE(waitUntil([&] { return stack->topViewController() == options && options->isAppeared(); }, 20000));
        waitForCheck();
        EXPECT_EQ(options->selectedOption(), c.option) << "the kind stays after coming back";
        expectNoExportLeftovers("after coming back");
    }
}

// Goes through the choices the options screen refuses or ignores, then through the title prompt
// and a toggle, all on one open screen.
TEST_F(ExportScreensTest, InvalidChoicesAreToldAndTheTitleKeepsItsText) {
    openOptions();
    waitForCheck();
    pressExport();
    // No kind chosen: the button is off, so the shortcut says nothing.
    EXPECT_EQ(qobject_cast<AlertController*>(top()), nullptr);
    choose(ExportTableViewController::PDF_EX);
    // setDays() takes the start first, so this asks for 17 November to 13 November. Taking one
    // more day off the old start keeps the end earlier than the start even if both entries shared
    // a day.
    options->setDays(options->endDay(), options->startDay().addDays(-1));
    pressExport();
    AlertController* invalid = alertTitled(QStringLiteral("Export Date Range Invalid"));
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->message(), QStringLiteral("You can't have a start date that's later than the end date."));
    invalid->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return top() == stack; }));

    // The title prompt: an emptied field keeps the title, a new text replaces it.
    for (const auto& [typed, expected] : {std::pair{QString(), kTravel}, std::pair{QStringLiteral("Summer"), QStringLiteral("Summer")}}) {
        // The first round submits an empty field and expects "Travel" to stay; the second submits
        // "Summer" and expects it to take over. The cell is fetched anew in each round and again
        // after the prompt, so no row from before a change is relied on.
        TableViewCell* title = options->coverPageTitleCell();
        title->setFocus();
        QTest::keyClick(title, Qt::Key_Return);
        AlertController* prompt = alertTitled(QStringLiteral("Change Title"));
        ASSERT_NE(prompt, nullptr);
        ASSERT_EQ(prompt->textFields().size(), 1);
        EXPECT_EQ(prompt->textFields()[0]->placeholderText(), QStringLiteral("Cover Page Title"));
        prompt->textFields()[0]->setText(typed);
        prompt->triggerAction(0);
        // Waits for both the closed prompt and the title, because the events that close the one
        // and set the other need not be handled at the same moment.
        ASSERT_TRUE(waitUntil([&] { return top() == stack && options->coverPageTitle() == expected; }))
            << options->coverPageTitle().toStdString();
        EXPECT_EQ(options->coverPageTitleCell()->detailTextLabel()->text(), expected);
    }
    // The toggles turn with Space.
    TableViewCell* numbers = options->pageNumberToggleCell();
    // Page numbers are on by default, so a single Space has to remove the check mark.
    numbers->setFocus();
    QTest::keyClick(numbers, Qt::Key_Space);
    pumpEvents();
    EXPECT_EQ(options->pageNumberToggleCell()->accessoryType(), TableViewCell::AccessoryType::None);
}

// The hook stops the check at its start, which leaves time to ask for an export while the check is
// certainly unfinished. The test goes on meanwhile, so the check has to run on another thread than
// the screens; hence the atomic flag and the semaphore.
TEST_F(ExportScreensTest, AnExportAskedDuringTheCheckGoesOnWhenTheCheckEnds) {
    std::binary_semaphore release(0);
    std::atomic<bool> held{false};
    ExportTableViewController::setCheckHook([&] {
        held = true;
        release.acquire();
    });
    openOptions();
    // Without this wait the test could choose and press before the check has begun, and would no
    // longer show what happens during it.
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    choose(ExportTableViewController::ZIP_EX);
    pressExport();
    AlertController* waiting = alertTitled(QStringLiteral("Validating data..."));
    ASSERT_NE(waiting, nullptr);
    // The waiting alert has no buttons; it goes away when the check ends, whatever the result.
    EXPECT_TRUE(waiting->actions().isEmpty());
    // The hook is removed before the release. The semaphore is released once, so a further check
    // that still met the hook would block for good.
    ExportTableViewController::setCheckHook({});
    release.release();
    // Export is not pressed a second time: the first request is kept through the wait and leads
    // here by itself. All entries are present, so the message has no warning.
    AlertController* start = alertTitled(QStringLiteral("Start export?"));
    ASSERT_NE(start, nullptr) << "the wait did not give way by itself";
    EXPECT_FALSE(start->message().contains(QStringLiteral("WARNING")));
    start->triggerAction(1);  // Cancel
    ASSERT_TRUE(waitUntil([&] { return top() == stack; }));
    expectNoExportLeftovers("after Cancel");
}

// Two ways for the check to fail while an export waits for it. They differ in what OK does
// afterwards: too little space leaves the options screen, an unreadable journal keeps it.
TEST_F(ExportScreensTest, ACheckThatFailsEndsTheWaitWithItsAlert) {
    struct Case {
        // `arrange` runs before the screen opens; `onCheck` runs inside the hook, after the
        // release and thus on the check's thread. `leaves` tells whether OK is expected to close
        // the options screen.
        const char* name;
        std::function<void()> arrange;
        std::function<void()> onCheck;  // runs as the check starts
        QString title;
        QString messagePart;
        bool leaves;
    };
    // The expected amount is formatted by FileManager's own function, so the comparison holds
    // whatever units and separators that function uses. It is the same 900,000,000 bytes the probe
    // returns first in the case below.
    const QString required = FileManager::fileStyleByteCount(900000000);
    const Case cases[] = {
        {"no space",
         [] {
             DataExporter::setSpaceProbe({[] { return std::optional<qint64>(900000000); },
                                          [](const QString&) { return qint64(400000000); }});
         },
         {},
         QStringLiteral("Insufficient space available."), required + QStringLiteral(" of free space is needed"), true},
        {"unreadable",
         [] {
             // 1 << 50 bytes is 1,125,899,906,842,624, far more than any test needs, so this case
             // cannot end in the space alert in place of its own.
             DataExporter::setSpaceProbe({[] { return std::optional<qint64>(qint64(1) << 50); },
                                          [](const QString&) { return qint64(0); }});
         },
         // The journal turns into a file as the check starts.
         [folder = journalFolder()] {
             // The folder's path was copied into the lambda when the table was built, so this
             // thread does not have to ask the fixture for it. A plain file then stands under the
             // folder's name: the path exists, but it has no entries to list.
             QDir(folder).removeRecursively();
             testsupport::writeFile(folder, "not a folder");
         },
         QStringLiteral("Export Unavailable"),
         QStringLiteral("The entries of 'Travel' could not be read, so it cannot be exported."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::binary_semaphore release(0);
        std::atomic<bool> held{false};
        // The probe and the hook have to be in place before openOptions(), because the check
        // starts when the screen opens and would otherwise run past them.
        c.arrange();
        ExportTableViewController::setCheckHook([&] {
            held = true;
            release.acquire();
            if (c.onCheck) c.onCheck();
        });
        // Dropping the caches makes each round read the journal from disk again and not from what
        // an earlier round loaded.
        EntryV3::resetCaches();
        openOptions();
        ASSERT_TRUE(waitUntil([&] { return held.load(); }));
        choose(ExportTableViewController::PDF_EX);
        pressExport();
        ASSERT_NE(alertTitled(QStringLiteral("Validating data...")), nullptr);
        ExportTableViewController::setCheckHook({});
        release.release();
        // The waiting alert must give way to this one without further input, just as it gives way
        // to "Start export?" when the check succeeds.
        AlertController* alert = alertTitled(c.title);
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->message().contains(c.messagePart)) << alert->message().toStdString();
        ASSERT_EQ(alert->actions().size(), 1);
        EXPECT_EQ(alert->actions()[0].title(), QStringLiteral("OK"));
        if (c.leaves) saveScreenshots(QStringLiteral("export-options-no-space"));
        // Taken before OK, because OK may delete the screen. The QPointer then turns null, while
        // the plain `options` pointer keeps its old value and must not be used.
        QPointer<ExportTableViewController> guard(options);
        alert->triggerAction(0);
        ASSERT_TRUE(waitUntil([&] { return top() == stack; }));
        if (c.leaves) {
            ASSERT_TRUE(waitUntil([&] { return !guard; })) << "OK did not leave the options";
        } else {
            // The screen is kept but counts as unchecked, and its waiting alert is forgotten, so a
            // later export is not held up by the old wait.
            EXPECT_EQ(stack->topViewController(), options);
            EXPECT_FALSE(options->dataChecked());
            EXPECT_EQ(options->waitingAlert(), nullptr);
        }
        launch->dismiss(false);
        pumpEvents(4);
        // Puts back ample space and a usable journal folder for the next round. After the first
        // case the path is still a folder, which QFile::remove() does not delete, and mkpath()
        // succeeds on a folder that exists. After the second case the file goes and an empty
        // folder takes its place.
        DataExporter::setSpaceProbe({[] { return std::optional<qint64>(qint64(1) << 50); }, {}});
        QFile::remove(journalFolder());
        ASSERT_TRUE(QDir().mkpath(journalFolder()));
    }
}

// One entry's text is turned into a placeholder, as for a file that is not downloaded. The check
// must still end normally: missing data is reported through dataIncomplete() and a longer message,
// and the export can still be started.
TEST_F(ExportScreensTest, AnEntryStillInTheCloudAddsTheWarning) {
    ASSERT_TRUE(drive->leavePlaceholder(entryFolder(QStringLiteral("ENTRY_B")) + QLatin1Char('/') +
                                        EntryV3::plainTextFileName));
    openOptions();
    waitForCheck();
    EXPECT_TRUE(options->dataIncomplete());
    choose(ExportTableViewController::ZIP_EX);
    pressExport();
    AlertController* start = alertTitled(QStringLiteral("Start export?"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->message(),
              QStringLiteral("You'll need to leave the app open until the export process ends.\n\nWARNING: Some data "
                             "aren't downloaded or accessible, and will thus not be included in the export. The "
                             "provided dates may also not be accurate."));
    // Cancels; the test is about the warning and needs no archive.
    start->triggerAction(1);
}

// ---- ZIP

TEST_F(ExportScreensTest, ZipShowsItsProgressAndSavesACopyOfTheArchive) {
    // The text has one decimal, rounded: 1 of 3 is 33.33… and gives 33.3, 2 of 3 is 66.66… and
    // gives 66.7. A total of 0 gives no text at all, since there is no share to show.
    EXPECT_EQ(ZipExportViewController::progressText(1, 3), QStringLiteral("Zipping contents (33.3%)"));
    EXPECT_EQ(ZipExportViewController::progressText(2, 3), QStringLiteral("Zipping contents (66.7%)"));
    EXPECT_EQ(ZipExportViewController::progressText(3, 3), QStringLiteral("Zipping contents (100.0%)"));
    EXPECT_EQ(ZipExportViewController::progressText(0, 0), std::nullopt);

    // The real archive, written step by step as the test lets it.
    std::counting_semaphore<8> step(0);
    // Each acquire() waits for one release() from the test: three for the progress steps and a
    // fourth before the real archive is written. The real exporter gets an empty progress
    // function, so its own counts cannot replace the three texts the test waits for. The group,
    // range and cancel flag are passed on unchanged.
    ZipExportViewController::setExporter([&](const QString& group, const std::optional<DataExporter::DateRange>& range,
                                             const DataExporter::RawProgress& progress, const std::atomic<bool>* cancel) {
        for (quint64 done = 1; done <= 3; ++done) {
            step.acquire();
            progress(done, 3);
        }
        step.acquire();
        return DataExporter::exportRawDataWithReason(group, range, {}, cancel);
    });
    openOptions();
    waitForCheck();
    choose(ExportTableViewController::ZIP_EX);
    auto* zip = startExport<ZipExportViewController>();
    ASSERT_NE(zip, nullptr);
    // The exporter is still waiting for its first release, so no progress can have arrived and the
    // first text is certain to be showing.
    EXPECT_EQ(zip->messageLabel()->text(), QStringLiteral("Preparing..."));
    // While the export runs the user cannot go back or dismiss the sheet, and the computer is kept
    // from going idle. The first and the last of these are checked again once the export is over.
    EXPECT_TRUE(zip->navigationItem()->hidesBackButton());
    EXPECT_TRUE(stack->isModalInPresentation());
    EXPECT_GT(IdleInhibitor::holdCount(), 0);
    for (const QString& text : {QStringLiteral("Zipping contents (33.3%)"), QStringLiteral("Zipping contents (66.7%)"),
                                QStringLiteral("Zipping contents (100.0%)")}) {
        // One release lets exactly one progress call through, after which the exporter waits
        // again. Each text therefore stays long enough to be seen, and the save button must still
        // be hidden at 100.0%.
        step.release();
        ASSERT_TRUE(waitUntil([&] { return zip->messageLabel()->text() == text; })) << text.toStdString();
        EXPECT_TRUE(zip->navigationItem()->hidesBackButton());
        EXPECT_FALSE(zip->manageExportButton()->isVisible());
        if (text.contains(QStringLiteral("66.7"))) saveScreenshots(QStringLiteral("export-zipping"));
    }
    // The fourth release lets the real export run. The button is the sign of a finished archive;
    // reaching 100.0% was not.
    step.release();
    ASSERT_TRUE(waitUntil([&] { return zip->manageExportButton()->isVisible(); }, 30000));
    EXPECT_EQ(zip->messageLabel()->text(), QStringLiteral("Your Export is Ready!"));
    EXPECT_FALSE(zip->navigationItem()->hidesBackButton());
    ASSERT_TRUE(zip->exportURL());
    // The bytes are read before saving because the export's own file has to be gone afterwards,
    // and the saved copy is compared with them.
    const QByteArray archive = testsupport::readFile(*zip->exportURL());
    ASSERT_FALSE(archive.isEmpty());
    saveScreenshots(QStringLiteral("export-zip-ready"));

    QPointer<ZipExportViewController> guard(zip);
    const QString target = saveFolder + QStringLiteral("/Travel backup.zip");
    saveAs(zip->manageExportButton(), target);
    // A popped screen may already be deleted or may still be on its way out. Either a null guard
    // or the options on top counts as popped.
    ASSERT_TRUE(waitUntil([&] { return !guard || stack->topViewController() == options; }, 20000)) << "not popped";
    EXPECT_EQ(testsupport::readFile(target), archive);
    // Exactly one file under the typed name: this also rules out a partial or hidden file next to
    // it.
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("Travel backup.zip")});
    // The hold on the idle state may end a little after the pop, so the count is polled and not
    // read once.
    ASSERT_TRUE(waitUntil([&] { return IdleInhibitor::holdCount() == 0; }));
    expectNoExportLeftovers("after the save");
}

// Three ways to leave a finished ZIP export without a saved copy: cancelling the save dialog,
// going back, and cancelling after a refused folder. Each round makes its own archive and must end
// with the same empty result.
TEST_F(ExportScreensTest, ZipWaysOutLeaveNothingBehind) {
    enum class Way { cancelSave, backAfterResult, refusedThenCancel };
    for (const Way way : {Way::cancelSave, Way::backAfterResult, Way::refusedThenCancel}) {
        SCOPED_TRACE(int(way));
        ZipExportViewController* zip = zipReady();
        ASSERT_NE(zip, nullptr);
        ASSERT_TRUE(QFileInfo::exists(*zip->exportURL()));
        QPointer<ZipExportViewController> guard(zip);
        switch (way) {
        case Way::cancelSave: cancelSaveDialog(zip->manageExportButton()); break;
        case Way::backAfterResult: stack->popViewController(false); break;
        case Way::refusedThenCancel: {
            // Inside the data folder: refused, and the dialog opens again.
            saveAs(zip->manageExportButton(), documents + QStringLiteral("/mine.zip"));
            // A refusal does not end the screen. Once the alert is acknowledged the save dialog
            // opens again without another click on the button, and cancelling that second dialog
            // leaves as a first Cancel would.
            AlertController* refused = alertTitled(QStringLiteral("Choose Another Folder"));
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->message(), ExportHandOff::kRefusedFolderMessage);
            refused->triggerAction(0);
            QFileDialog* again = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (again = window->findChild<QFileDialog*>()) && again->isVisible(); }));
            again->reject();
            pumpEvents();
            ASSERT_TRUE(waitUntil([&] { return !guard || stack->topViewController() == options; }));
            break;
        }
        }
        // Stricter than the wait inside the last case: a screen that still exists must also be
        // hidden before the disk is searched for leftovers.
        ASSERT_TRUE(waitUntil([&] { return !guard || (stack->topViewController() == options && !guard->isVisible()); },
                              10000))
            << "the screen stayed";
        expectNoExportLeftovers("after leaving");
        EXPECT_TRUE(savedFiles().isEmpty());
        // The refused path must not have been written at all, not even before the refusal was
        // shown.
        EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/mine.zip")));
        // Closes this round's sheet, because zipReady() presents a new one from the launch screen.
        launch->dismiss(false);
        pumpEvents(4);
    }
}

// A failed save must not cost the user the export: the archive and the save button remain, and
// leaving afterwards still cleans up.
TEST_F(ExportScreensTest, ASaveThatFailsKeepsTheExportForAnotherTry) {
    ZipExportViewController* zip = zipReady();
    ASSERT_NE(zip, nullptr);
    // The path is copied now, so the file can be checked later without asking the screen for it.
    const QString archive = *zip->exportURL();
    // /proc takes no new files, whoever asks.
    saveAs(zip->manageExportButton(), QStringLiteral("/proc/Penmoor.zip"));
    AlertController* failed = alertTitled(QStringLiteral("Export Not Saved"));
    ASSERT_NE(failed, nullptr);
    // The beginning with the path and the closing advice are fixed. The reason between them comes
    // from the failed write and is left open.
    EXPECT_TRUE(failed->message().startsWith(QStringLiteral("The file could not be saved to /proc/Penmoor.zip: ")))
        << failed->message().toStdString();
    EXPECT_TRUE(failed->message().endsWith(QStringLiteral("Your export is kept; choose another place.")));
    failed->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return top() == stack; }));
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_TRUE(zip->manageExportButton()->isVisible());
    EXPECT_TRUE(zip->manageExportButton()->isEnabled());
    QPointer<ZipExportViewController> guard(zip);
    // The button has to work a second time. This Cancel is an ordinary one, so it closes the
    // screen and takes the kept archive with it.
    cancelSaveDialog(zip->manageExportButton());
    ASSERT_TRUE(waitUntil([&] { return !guard; }, 10000));
    expectNoExportLeftovers("after the failed save and Cancel");
}

// ---- PDF and print

TEST_F(ExportScreensTest, PdfRendersInThePreviewThenSavesAndCloses) {
    // Follows one PDF export from start to saved file: the preview while it runs, the question
    // before discarding, and the closing after the save.
    openOptions();
    waitForCheck();
    choose(ExportTableViewController::PDF_EX);
    auto* pdf = startExport<PdfExportViewController>();
    ASSERT_NE(pdf, nullptr);
    EXPECT_FALSE(pdf->exportEnded());
    EXPECT_TRUE(pdf->closeButton()->isEnabled()) << "Close leaves the export while it runs";
    EXPECT_GT(IdleInhibitor::holdCount(), 0);
    // The preview exists only while pages are rendered. Waiting for the end as well keeps a very
    // quick export from running into the time limit, and the size check is then skipped.
    ASSERT_TRUE(waitUntil([&] { return pdf->renderingWebView() != nullptr || pdf->exportEnded(); }, 30000));
    if (pdf->renderingWebView()) {
        EXPECT_EQ(pdf->renderingWebView()->size(), QSize(300, 250));
        saveScreenshots(QStringLiteral("export-pdf-rendering"));
    }
    QPointer<PdfExportViewController> guard(pdf);
    ASSERT_TRUE(waitUntil([&] { return pdf->exportEnded(); }, 60000));
    EXPECT_EQ(pdf->panel()->messageLabel()->text(), QStringLiteral("Your Export is Ready!"));
    EXPECT_EQ(pdf->renderingWebView(), nullptr) << "the preview went with the result";
    ASSERT_TRUE(pdf->exportURL());
    QPdfDocument exported;
    ASSERT_EQ(exported.load(*pdf->exportURL()), QPdfDocument::Error::None);
    // The page count is kept for comparison with the saved copy, and the document is closed before
    // the export is saved.
    const int pages = exported.pageCount();
    exported.close();
    EXPECT_GE(pages, 2) << "a front page and the entries";

    saveScreenshots(QStringLiteral("export-pdf-ready"));
    // Close asks first while the file is held; Cancel keeps both.
    pdf->closePanel();
    AlertController* ask = alertTitled(QStringLiteral("Close Export Panel?"));
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->message(), QStringLiteral("Are you sure you want to discard your export and close the export panel?"));
    saveScreenshots(QStringLiteral("export-close-panel"));
    // Action 1 is Cancel, action 0 discards. After Cancel the panel is in front again and still
    // holds its file, which the save below needs.
    ask->triggerAction(1);
    ASSERT_TRUE(waitUntil([&] { return top() == stack; }));
    ASSERT_TRUE(pdf->exportURL());

    // The path is typed without a suffix. The saved file is expected as "Travel.pdf", so the
    // suffix has to be added on the way.
    const QString target = saveFolder + QStringLiteral("/Travel");
    saveAs(pdf->panel()->manageExportButton(), target);
    // `guard` is tested first, so `pdf` is used only while the screen still exists. No events run
    // between this wait and the next line, so the pointer is still good there.
    ASSERT_TRUE(waitUntil([&] { return guard && pdf->panel()->messageLabel()->text() == QStringLiteral("Done!"); }));
    // Once the copy is saved the screen gives up its file, so closing has nothing left to ask
    // about.
    EXPECT_FALSE(pdf->exportURL());
    ASSERT_TRUE(waitUntil([&] { return !guard; }, 10000)) << "not closed after Done!";
    QPdfDocument saved;
    ASSERT_EQ(saved.load(target + QStringLiteral(".pdf")), QPdfDocument::Error::None) << "the suffix was not added";
    EXPECT_EQ(saved.pageCount(), pages);
    ASSERT_TRUE(waitUntil([&] { return IdleInhibitor::holdCount() == 0; }));
    expectNoExportLeftovers("after the PDF save");
}

// The journal's export with the renderer program missing: the sheet says
// so and what to do, in its alert and in its own text, and Close leaves it.
TEST_F(ExportScreensTest, AMissingRendererProgramIsToldInTheSheet) {
    // The new folder is empty, so no renderer program can be found in it. It has to be set before
    // the export starts.
    RendererProcess::setBuildFolder(testsupport::makeTempDir(QStringLiteral("no-renderer")));
    openOptions();
    waitForCheck();
    choose(ExportTableViewController::PDF_EX);
    auto* pdf = startExport<PdfExportViewController>();
    ASSERT_NE(pdf, nullptr);
    AlertController* alert = alertTitled(QStringLiteral("PDF Export Unavailable"), 120000);
    ASSERT_NE(alert, nullptr) << "no alert says the export cannot run";
    EXPECT_TRUE(alert->message().contains(RendererProcess::damagedText())) << alert->message().toStdString();
    alert->triggerAction(0);
    ASSERT_TRUE(waitUntil([&] { return pdf->exportEnded(); }));
    // The reason stays readable in the panel after the alert is gone, so the user can still see it
    // before pressing Close.
    EXPECT_TRUE(pdf->panel()->messageLabel()->text().contains(RendererProcess::damagedText()))
        << pdf->panel()->messageLabel()->text().toStdString();
    saveScreenshots(QStringLiteral("export-pdf-renderer-missing"));
    QPointer<PdfExportViewController> guard(pdf);
    // There is no file to discard after this failure, so Close leaves at once without the
    // question.
    pdf->closePanel();
    EXPECT_TRUE(waitUntil([&] { return !guard || !pdf->isVisible(); })) << "Close did not leave the failed export";
    expectNoExportLeftovers("after the missing renderer");
}

// Close while the pages print: the export stops and leaves nothing, and the
// options are in front again.
TEST_F(ExportScreensTest, ClosingARunningPdfExportCancelsIt) {
    openOptions();
    waitForCheck();
    choose(ExportTableViewController::PDF_EX);
    auto* pdf = startExport<PdfExportViewController>();
    ASSERT_NE(pdf, nullptr);
    // The preview is the sign that rendering has begun. The assertion after it makes sure that
    // Close meets a running export and not a finished one, which would ask first.
    ASSERT_TRUE(waitUntil([&] { return pdf->renderingWebView() != nullptr || pdf->exportEnded(); }, 60000));
    ASSERT_FALSE(pdf->exportEnded()) << "the export ended before Close";
    QPointer<PdfExportViewController> guard(pdf);
    pdf->closePanel();
    ASSERT_TRUE(waitUntil([&] { return top() == stack && stack->topViewController() == options; }))
        << "Close did not lead back to the options";
    // The screen goes away before the work behind it has stopped, so the end of the run is waited
    // for separately. Only then does looking for leftovers say anything.
    EXPECT_TRUE(waitUntil([&] { return !PDFExportRun::isAnyRunning(); }, 30000)) << "the export runs on";
    // No alert of an export that ended meanwhile.
    pumpEvents(10);
    // Gives a late result a second and a half to show up. If the cancelled export raised an alert,
    // top() would no longer be the stack.
    QTest::qWait(1500);
    EXPECT_EQ(top(), stack);
    expectNoExportLeftovers("after Close while printing");
}

// The printed file holds the export's own pages, their text still text,
// each laid on the chosen paper.
TEST_F(ExportScreensTest, PrintingKeepsEveryPageOrCancelsAndEndsDone) {
    const QString printed = saveFolder + QStringLiteral("/printed.pdf");
    QPageSize paper;
    // `paper` is captured by reference, so giving it a new value in each round changes the next
    // print without setting the preset again. The output is a PDF file, so no printer is needed.
    ExportHandOff::setPrinterPreset([printed, &paper](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        printer.setPageSize(paper);
    });
    // Two accepted prints on different paper, then a cancelled one on A4. The cancelled round
    // comes last and must leave no printed file.
    const std::pair<QPageSize::PageSizeId, bool> rounds[] = {
        {QPageSize::A4, true}, {QPageSize::Letter, true}, {QPageSize::A4, false}};
    for (const auto& [paperId, accept] : rounds) {
        paper = QPageSize(paperId);
        SCOPED_TRACE(accept ? paper.key().toStdString() : "cancelled");
        openOptions();
        waitForCheck();
        choose(ExportTableViewController::PDF_PT);
        auto* pdf = startExport<PdfExportViewController>();
        ASSERT_NE(pdf, nullptr);
        QPrintDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<QPrintDialog*>()) && dialog->isVisible(); }, 60000));
        EXPECT_GT(IdleInhibitor::holdCount(), 0);
        // The export behind the open print dialog is read here, before the dialog is answered,
        // because the file is gone once the screen has ended. Its page count is what the printed
        // file must match.
        const std::optional<QString> exportFile = DataExporter::lastExportURL();
        ASSERT_TRUE(exportFile);
        QPdfDocument exported;
        ASSERT_EQ(exported.load(*exportFile), QPdfDocument::Error::None);
        const int pages = exported.pageCount();
        exported.close();
        QPointer<PdfExportViewController> guard(pdf);
        if (accept) dialog->accept();
        else dialog->reject();
        // Accepting and rejecting both end with "Done!" and a screen that closes by itself. `pdf`
        // is used only while the guard still holds it.
        ASSERT_TRUE(waitUntil([&] { return !guard || pdf->panel()->messageLabel()->text() == QStringLiteral("Done!"); },
                              60000));
        ASSERT_TRUE(waitUntil([&] { return !guard; }, 10000));
        const QStringList log = testsupport::logMessages();
        EXPECT_TRUE(log.contains(QStringLiteral("Print Job complete? ") +
                                 (accept ? QStringLiteral("true") : QStringLiteral("false"))));
        if (accept) {
            QProcess info;
            info.start(QStringLiteral("pdfinfo"), {printed});
            ASSERT_TRUE(info.waitForFinished(30000));
            const QString out = QString::fromUtf8(info.readAllStandardOutput());
            // The line break in the pattern pins the whole number: with 3 pages, "Pages: 3"
            // matches and "Pages: 31" does not.
            EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) << out.toStdString();
            EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Title:\\s+Penmoor Print Job\\n"))))
                << out.toStdString();
            QProcess sizes;
            // With a last page given, pdfinfo lists the size of each page up to it and stops at
            // the real end. The limit of 1000 is far above what two entries need.
            sizes.start(QStringLiteral("pdfinfo"), {QStringLiteral("-l"), QStringLiteral("1000"), printed});
            ASSERT_TRUE(sizes.waitForFinished(30000));
            const QString perPage = QString::fromUtf8(sizes.readAllStandardOutput());
            // pdfinfo names a page's paper when it is that within a point.
            EXPECT_EQ(int(perPage.count(QRegularExpression(QStringLiteral("Page +\\d+ size: +[\\d.]+ x [\\d.]+ pts \\(%1\\)")
                                                               .arg(paperId == QPageSize::A4 ? QStringLiteral("A4")
                                                                                             : QStringLiteral("letter"))))),
                      pages)
                << perPage.toStdString();
            // The cover as printed, for people to look at.
            const QString artifacts = QStringLiteral(PENMOOR_TEST_OUTPUT_DIR) + QStringLiteral("/pdf");
            // The paper's key is part of the picture's name, so the A4 and Letter rounds do not
            // overwrite each other.
            QDir().mkpath(artifacts);
            QProcess picture;
            picture.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                       QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                       QStringLiteral("1"), QStringLiteral("-singlefile"), printed,
                                                       artifacts + QStringLiteral("/printed-cover-") + paper.key()});
            EXPECT_TRUE(picture.waitForFinished(30000));
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {printed, QStringLiteral("-")});
            ASSERT_TRUE(text.waitForFinished(30000));
            const QString words = QString::fromUtf8(text.readAllStandardOutput());
            // Text can be extracted only if the pages were printed as text and not as pictures.
            // One phrase from each entry shows that both reached the paper.
            EXPECT_TRUE(words.contains(QStringLiteral("Night train to Lyon"))) << words.toStdString();
            EXPECT_TRUE(words.contains(QStringLiteral("Packed the bags"))) << words.toStdString();
            // Removed so that the cancelled round can tell from the missing file that it printed
            // nothing.
            QFile::remove(printed);
        } else {
            EXPECT_FALSE(QFileInfo::exists(printed));
        }
        EXPECT_EQ(IdleInhibitor::holdCount(), 0);
        expectNoExportLeftovers("after printing");
        launch->dismiss(false);
        pumpEvents(4);
    }
}

// A generator whose page never loads, as when its file is gone.
class NeverLoads : public PDFGenerator {
public:
    using PDFGenerator::PDFGenerator;

protected:
    // Only the address is replaced; the base class still does the loading. The failure thus arises
    // in the generator's normal path, and its own message is what the test below reads.
    void loadWorkingFile(const QUrl&) override {
        PDFGenerator::loadWorkingFile(QUrl::fromLocalFile(testsupport::sandboxRoot() + QStringLiteral("/no such page.html")));
    }
};

// The failure alert says whose page failed and why, not only that something did.
TEST_F(ExportScreensTest, FailedExportNamesTheEntryAndTheReason) {
    // The factory replaces the generator for single-entry exports. The new object is given the
    // parent passed in, which deletes it as usual for QObject children.
    PdfExportViewController::setSingleEntryGeneratorFactory(
        [](const EntryV3::Ptr& entry, QObject* parent) { return new NeverLoads(entry, parent); });
    // The guard resets the factory on every way out, including an ASSERT that returns early.
    // TearDown() does not clear this hook.
    const auto restore = qScopeGuard([] { PdfExportViewController::setSingleEntryGeneratorFactory({}); });
    EntryV3::Ptr entry;
    for (const EntryV3::Ptr& e : EntryV3::retrieveEntries(kTravel, false))
        if (e->entryID() == QStringLiteral("ENTRY_A")) entry = e;
    ASSERT_TRUE(entry);
    // The entry's data is loaded before the screen is configured with it; the lookup above only
    // finds the entry by its ID.
    ASSERT_TRUE(entry->queryData(false, false));
    auto* pdf = new PdfExportViewController;
    pdf->configure(entry);
    // This screen is the root of its stack, with no options screen behind it, because a single
    // entry is exported without choosing a journal range.
    stack = new MyNavigationController(pdf);
    stack->setPreferredContentSize(QSize(560, 640));
    launch->present(stack, false);
    AlertController* alert = alertTitled(QStringLiteral("Error"), 60000);
    ASSERT_NE(alert, nullptr);
    // The day and time come from ENTRY_A: 1700000000 is 22:13:20 UTC, shown one hour ahead as
    // 11:13 PM. The character before PM is a narrow no-break space, so an ordinary space in its
    // place would not match.
    EXPECT_TRUE(alert->message().startsWith(QStringLiteral("Something went wrong. Export failed.\n\nThe page of the entry "
                                                            "of Tuesday, November 14, 2023 at 11:13\u202fPM was not "
                                                            "printed: it could not be loaded")))
        << alert->message().toStdString();
    saveScreenshots(QStringLiteral("pdf-export-failed-entry"));
    alert->dismiss(false);
    pumpEvents(4);
    launch->dismiss(false);
    pumpEvents(4);
}

// With no journal there is nothing to export. Both progress screens must then say so and let the
// user leave, without starting work or keeping the computer awake.
TEST_F(ExportScreensTest, ProgressScreensWithoutAJournalCanBeLeft) {
    EntryV3::setCurrentDiaryGroup(std::nullopt);
    QDir(journalFolder()).removeRecursively();
    // The process state is reset after the group is cleared and the folder removed, so nothing
    // remembered from SetUp() brings the journal back.
    EntryV3::resetProcessState();
    for (const bool pdfScreen : {false, true}) {
        SCOPED_TRACE(pdfScreen ? "PDF" : "ZIP");
        ViewController* screen = nullptr;
        if (pdfScreen) {
            auto* pdf = new PdfExportViewController;
            pdf->configure(std::nullopt, PDFGenerator::PDFSplitType::month, true, true, QStringLiteral("JOURNAL"));
            screen = pdf;
        } else {
            screen = new ZipExportViewController;
        }
        auto* root = new ViewController;
        stack = new MyNavigationController(root);
        launch->present(stack, false);
        stack->pushViewController(screen, false);
        ASSERT_TRUE(waitUntil([&] { return screen->isAppeared(); }));
        // Found by object name, since the two screens share no class here that offers the label.
        // The same wait then serves both rounds.
        auto* label = screen->findChild<QLabel*>(QStringLiteral("messageLabel"));
        ASSERT_TRUE(waitUntil([&] { return label->text() == QStringLiteral("No journal is open."); }));
        EXPECT_FALSE(screen->navigationItem()->hidesBackButton());
        // Close belongs to the PDF screen alone; the cast gives null for the ZIP screen and the
        // check is skipped.
        if (auto* pdf = qobject_cast<PdfExportViewController*>(screen)) { EXPECT_TRUE(pdf->closeButton()->isEnabled()); }
        stack->popViewController(false);
        pumpEvents(4);
        // Checked after the pop, so a hold taken by a screen that had nothing to export would show
        // up here.
        EXPECT_EQ(IdleInhibitor::holdCount(), 0);
        launch->dismiss(false);
        pumpEvents(4);
    }
}

}  // namespace
