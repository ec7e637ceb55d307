// One Ctrl+Q, typed on the X display, ends Penmoor whatever an export or an
// import shows in front: a failed export's alert, "PDF Export Unavailable",
// the export that is ready, an import at work or failed. Where words wait
// for their folder, the quit asks first, and ends on the answer.

#include "ExportFlowSupport.h"
#include "PrivateDisplay.h"
#include "XChildPhase.h"

#include "exportimport/ui/ExportProgressPanel.h"
#include "exportimport/ui/ImportTableViewControllerV3.h"
#include "exportimport/ui/PdfExportViewController.h"
#include "exportimport/ui/ZipExportViewController.h"
#include "platform/FolderCloudDrive.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

namespace {
namespace quitover {

using namespace appflow;
using Step = XTestKeyboard::Step;

const QString kQuitPhase = QStringLiteral("QuitOverExportAlertChildPhase.OneCtrlQEndsTheProgram");
const char* const kCaseVariable = "PENMOOR_QUIT_OVER";

enum class Road { pdfExport, zipExport, import, heldWordsEntryPdfExport };
// What stands in for a part of the program to bring the alert.
enum class StandIn { none, failingRenderer, noWebModule, failingZipExporter, busyImporter, failingImporter };

// What is in front when Ctrl+Q comes.
struct Front {
    const char* name;
    Road road;
    StandIn standIn;
    const char* alert;  // the alert's title; null: the export's screen itself, ready
};

void PrintTo(const Front& front, std::ostream* os) { *os << front.name; }

const Front kFronts[] = {
    {"PdfExportFailed", Road::pdfExport, StandIn::failingRenderer, "Error"},
    {"PdfExportUnavailable", Road::pdfExport, StandIn::noWebModule, "PDF Export Unavailable"},
    {"PdfExportReady", Road::pdfExport, StandIn::none, nullptr},
    {"ZipExportFailed", Road::zipExport, StandIn::failingZipExporter, "Error"},
    {"ZipExportReady", Road::zipExport, StandIn::none, nullptr},
    {"ImportAtWork", Road::import, StandIn::busyImporter, "Importing..."},
    {"ImportFailed", Road::import, StandIn::failingImporter, "Error"},
    {"EntryPdfExportFailedWithWordsHeld", Road::heldWordsEntryPdfExport, StandIn::failingRenderer, "Error"},
};

const QString kReady = QStringLiteral("Your Export is Ready!");
const std::string kHeldBefore = "Letters to answer before Friday.";
const std::string kHeldAway = " The river rose past the mark.";
constexpr int kKeyGapMs = 40;

class QuitOverExportAlertChildPhase : public ExportSteps<XChildPhase> {
protected:
    static void standIn(StandIn part) {
        switch (part) {
        case StandIn::none: break;
        case StandIn::failingRenderer: standInRendererFolder("exit 1\n"); break;
        case StandIn::noWebModule:
            WebModule::setSearchFolders({testsupport::makeTempDir(QStringLiteral("no-web-module"))});
            break;
        case StandIn::failingZipExporter:
            ZipExportViewController::setExporter([](const QString&, const std::optional<DataExporter::DateRange>&,
                                                    const DataExporter::RawProgress&, const std::atomic<bool>*) {
                return DataExporter::RawExport{std::nullopt, QStringLiteral("The disk is full.")};
            });
            break;
        case StandIn::busyImporter:
        case StandIn::failingImporter:
            // Works until the program stops it, or fails at once.
            ImportTableViewControllerV3::setImporter([busy = part == StandIn::busyImporter](
                                                         const QString&, const ZipExtractor::Progress&,
                                                         const std::atomic<bool>* cancel) {
                for (int waited = 0; busy && !cancel->load() && waited < 120000; waited += 20) QThread::msleep(20);
                return DataImporter::Result{false, QStringLiteral("The archive is damaged."), {}, {}, {}};
            });
            break;
        }
    }

    // The window with `front` in it; null when it never comes.
    QWidget* bringForward(const Front& front) {
        standIn(front.standIn);
        if (front.road == Road::heldWordsEntryPdfExport) {
            if (!writeUntilWordsAreHeld()) return nullptr;
        } else {
            writeTwoEntryJournal();
            start();
            if (!waitForTimeline()) return nullptr;
            activateFront();
        }
        if (front.road == Road::import) {
            startImport();
        } else if (front.road == Road::heldWordsEntryPdfExport) {
            // Ctrl+E over the open entry exports that entry.
            play({Step{Step::Kind::chord, 'e', 0, 0, 0}});
            answerAlert(QStringLiteral("Export Entry as PDF?"), QStringLiteral("Export!"), 30000);
        } else {
            startExportByKeys(front.road == Road::pdfExport ? ExportTableViewController::PDF_EX
                                                            : ExportTableViewController::ZIP_EX);
        }
        if (::testing::Test::HasFatalFailure()) return nullptr;
        if (front.alert) {
            AlertController* alert = waitForAlert(QString::fromLatin1(front.alert), 120000);
            return alert ? alert->window() : nullptr;
        }
        ExportProgressPanel* ready = nullptr;
        waitUntil(
            [&] {
                for (ExportProgressPanel* panel : visibleWidgets<ExportProgressPanel>())
                    if (panel->messageLabel()->text() == kReady) ready = panel;
                return ready != nullptr;
            },
            120000);
        return ready ? ready->window() : nullptr;
    }

    // File > Import Backup..., then an archive chosen in the file dialog.
    void startImport() {
        const QString archive = testsupport::makeTempDir(QStringLiteral("downloads")) + QStringLiteral("/Backup.zip");
        testsupport::writeFile(archive, "PK");
        chooseMenuItem(QStringLiteral("fileMenu"), QStringLiteral("importBackupAction"));
        ASSERT_NE(waitForVisible<TableViewCell>(QStringLiteral("Import from ZIP Backup...")), nullptr);
        click(QStringLiteral("Import from ZIP Backup..."));
        openInFileDialog(archive);
    }

    // A diary in a cloud folder, a new entry's words typed into it, then the
    // folder gone away and more words typed: they are held on this computer.
    bool writeUntilWordsAreHeld() {
        const QString cloud = testsupport::makeTempDir(QStringLiteral("cloud"));
        removeAllJournals();
        UserDefaults::standard().set(FolderCloudDrive::folderKey(), cloud);
        UserDefaults::standard().set(QStringLiteral("useICloudIfPossible"), true);
        EXPECT_TRUE(UserDefaults::standard().synchronize());
        EntryV3::resetProcessState();
        start();
        if (!waitForTimeline()) return false;
        activateFront();
        keyboard->focus(window->winId());
        EXPECT_TRUE(waitUntil([&] { return window->isActiveWindow(); })) << "the window never took the keyboard";
        std::vector<Step> steps{Step{Step::Kind::chord, 'n', 0, 0, 0}};
        for (const Step& key : XTestKeyboard::typing(kHeldBefore, 300, kKeyGapMs)) steps.push_back(key);
        play(steps);
        const QString journal = cloud + QStringLiteral("/Penmoor/Default");
        const auto written = [&] {
            for (const QString& folder : QDir(journal).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (testsupport::readFile(journal + QLatin1Char('/') + folder + QStringLiteral("/Diary_TEXT.txt")) ==
                    QByteArray(kHeldBefore.c_str()))
                    return true;
            return false;
        };
        EXPECT_TRUE(waitUntil(written, 30000)) << "the first words never reached the folder";
        EXPECT_TRUE(QDir().rename(cloud, cloud + QStringLiteral(".away")));
        play(XTestKeyboard::typing(kHeldAway, 0, kKeyGapMs));
        const bool held = waitUntil([] { return anyVisibleTextContains(QStringLiteral("ERROR: Save Failed!")); }, 30000);
        EXPECT_TRUE(held) << "the save while away never failed";
        return held;
    }
};

TEST_F(QuitOverExportAlertChildPhase, OneCtrlQEndsTheProgram) {
    const Front* front = caseNamed(kFronts, qEnvironmentVariable(kCaseVariable));
    ASSERT_NE(front, nullptr);
    QWidget* shown = bringForward(*front);
    ASSERT_NE(shown, nullptr) << front->name << " never came: " << visibleTexts().join(QLatin1Char('|')).toStdString();
    keyboard->focus(shown->winId());
    ASSERT_TRUE(waitUntil([&] { return shown->isActiveWindow(); })) << "the keyboard never went to " << front->name;
    pumpEvents(6);

    // The question the quit asks while words wait, answered Close with a
    // click once it has stood a moment where a person sees it.
    const bool asks = front->road == Road::heldWordsEntryPdfExport;
    bool asked = false;
    QElapsedTimer standing;
    std::thread answer;
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        AlertController* question = visibleAlert(QStringLiteral("Words Kept"));
        if (!question) return;
        if (!std::exchange(asked, true)) standing.start();
        if (standing.elapsed() < 500) return;
        look.stop();
        for (QPushButton* button : question->buttons())
            if (button->accessibleName() == QStringLiteral("Close")) {
                const QPoint centre = button->mapToGlobal(button->rect().center());
                answer = std::thread([this, centre] { keyboard->play({Step{Step::Kind::click, 0, centre.x(), centre.y(), 0}}); });
            }
    });
    look.start();
    // Pressed once, while the program's own event loop runs, as for a person.
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    std::thread press([this] { keyboard->play({Step{Step::Kind::chord, 'q', 0, 0, 100}}); });
    const int code = runUntilTheProgramEnds(30000);
    press.join();
    if (answer.joinable()) answer.join();
    EXPECT_EQ(code, 0) << "one Ctrl+Q with " << front->name << " in front left the program running: "
                       << visibleTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(asked, asks) << (asks ? "the quit ended without asking about the held words"
                                    : "the quit asked about words");
    if (code != 0) return;
    // Its end waits for no work left behind.
    program.reset();
    window = nullptr;
    std::printf("Quit over %s: ended %.1f s after Ctrl+Q\n", front->name, sinceQuit.elapsed() / 1000.0);
    EXPECT_LT(sinceQuit.elapsed(), 30000) << "the program took that long to end";
}

class QuitOverExportAlertFlowTest : public ::testing::TestWithParam<Front> {};

TEST_P(QuitOverExportAlertFlowTest, OneCtrlQEndsTheProgram) {
    runCaseOnPrivateDisplay(kQuitPhase, kCaseVariable, GetParam().name, kQuitPhase, "Quit over");
}

INSTANTIATE_TEST_SUITE_P(Fronts, QuitOverExportAlertFlowTest, ::testing::ValuesIn(kFronts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace quitover
}  // namespace
