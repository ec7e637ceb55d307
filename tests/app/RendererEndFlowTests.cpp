// The web engine's renderer, or Penmoor's renderer program it runs in, killed
// from outside while a journal's PDF export prints or loads one of its pages, in two exports one after the other: each
// time the export's alert says the renderer stopped and the program lives on,
// the next export in the same window holds every entry, and the next start is
// an ordinary one.

#include "ExportFlowSupport.h"

#include "exportimport/ui/PdfExportViewController.h"
#include "platform/Paths.h"
#include "support/RendererProcesses.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>

namespace {

using namespace appflow;

constexpr int kRendererEndMonths = 5;
constexpr int kRendererEndEntriesPerMonth = 3;
// The exports the renderer is killed in, before the one that must be whole.
constexpr int kRendererEndKilledExports = 2;
// The exports of the journal on a busy machine.
constexpr int kRendererEndExportMs = 240000;

// The word that closes an entry's text: the PDF holds the entry when it holds this.
QString rendererEndMark(int month, int entry) { return QStringLiteral("Closingmark%1x%2").arg(month).arg(entry); }

QString rendererEndSaveFolder() { return testsupport::sandboxRoot() + QStringLiteral("/Private exports"); }

// A journal of some months, each month's page several sheets long, so that
// printing it takes a while.
void writeRendererEndJournal() {
    QDir(EntryV3::localRootURL() + QStringLiteral("/Penmoor")).removeRecursively();
    for (int month = 0; month < kRendererEndMonths; ++month) {
        for (int entry = 0; entry < kRendererEndEntriesPerMonth; ++entry) {
            QByteArray text;
            for (int w = 0; w < 1500; ++w) text += "word" + QByteArray::number(w) + (w % 12 == 11 ? ".\n" : " ");
            text += rendererEndMark(month, entry).toUtf8();
            const QString folder = EntryV3::localRootURL() + QStringLiteral("/Penmoor/Default/ENTRY_%1_%2")
                                                                 .arg(month)
                                                                 .arg(entry);
            testsupport::writeFile(folder + QStringLiteral("/Diary_TEXT.txt"), text);
            const double seconds = 1609495200.0 + month * 31 * 86400.0 + entry * 5 * 86400.0;  // from 1 January 2021
            testsupport::writeFile(folder + QStringLiteral("/Diary_INFO.json"),
                                   QJsonDocument(QJsonObject{{QStringLiteral("dateSecFrom1970"), seconds}}).toJson());
        }
    }
    EntryV3::resetCaches();
}

class RendererEndChildPhase : public ExportSteps<ChildPhase> {
protected:
    // Opens the export options, picks PDF and starts; the options screen.
    ExportTableViewController* startPdfExport() {
        ExportTableViewController* options = visibleWidgets<ExportTableViewController>().value(0);
        if (!options) {
            activateFront();
            press(QKeySequence(Qt::CTRL | Qt::Key_E));
            options = waitForScreen<ExportTableViewController>();
        }
        EXPECT_NE(options, nullptr) << "no export options";
        if (!options) return nullptr;
        activate(options);
        EXPECT_TRUE(waitUntil([&] { return options->dataChecked(); }, 30000));
        chooseOption(options, ExportTableViewController::PDF_EX);
        exportAndStart(options);
        return options;
    }
};

// The outside kills the renderer while this runs (see the flow below).
TEST_F(RendererEndChildPhase, ExportUntilTheRendererEndsThenExportAgain) {
    start();
    ASSERT_NE(waitForTimeline(), nullptr);
    ExportTableViewController* options = nullptr;
    for (int killed = 0; killed < kRendererEndKilledExports; ++killed) {
        ExportTableViewController* started = startPdfExport();
        ASSERT_NE(started, nullptr);
        ASSERT_TRUE(!options || started == options) << "the same window's options export again";
        options = started;
        AlertController* alert = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (AlertController* shown : visibleWidgets<AlertController>())
                    if (shown->title() == QStringLiteral("Error")) alert = shown;
                return alert != nullptr;
            },
            kRendererEndExportMs))
            << "export " << killed + 1 << " never failed";
        EXPECT_TRUE(alert->message().contains(QStringLiteral(": its renderer stopped unexpectedly.")))
            << alert->message().toStdString();
        answerAlert(QStringLiteral("Error"), QStringLiteral("OK"));
        // Close leads from the failed export back to the options.
        click(QStringLiteral("Close"));
        ASSERT_TRUE(
            waitUntil([&] { return visibleWidgets<PdfExportViewController>().isEmpty() && options->isVisible(); }))
            << "Close did not leave the failed export";
    }
    ASSERT_EQ(startPdfExport(), options);
    PdfExportViewController* again = waitForScreen<PdfExportViewController>();
    ASSERT_NE(again, nullptr);
    const QString target = rendererEndSaveFolder() + QStringLiteral("/journal.pdf");
    saveThrough(again->panel()->manageExportButton(), target, kRendererEndExportMs);
    ASSERT_TRUE(waitUntil([&] { return visibleWidgets<PdfExportViewController>().isEmpty(); }, 30000))
        << "the PDF screen did not close after Done!";

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (int month = 0; month < kRendererEndMonths; ++month)
        for (int entry = 0; entry < kRendererEndEntriesPerMonth; ++entry)
            EXPECT_TRUE(words.contains(rendererEndMark(month, entry)))
                << rendererEndMark(month, entry).toStdString() << " is missing from the last export";
}

// What is killed: the engine's renderer, or the renderer program it runs in.
enum class Killed { engineRenderer, rendererProgram };

// Where the renderer is killed: once the given page's work reaches the line
// `after` of the program's output; `proof` is what the program then says
// when the renderer ended at that point.
struct RendererKill {
    const char* name;
    int page;
    const char* after;
    const char* proof;
    Killed killed = Killed::engineRenderer;
};

constexpr char kPrinting[] = "Drawing PDF...";
constexpr char kPrintProof[] = "PDF rendering: the page's renderer ended while it printed.";
constexpr char kLoading[] = "webView didStartProvisionalNavigation";
constexpr char kLoadProof[] = "The page's renderer ended while the page loaded.";

const RendererKill kRendererKills[] = {
    {"FirstPagePrinting", 1, kPrinting, kPrintProof},
    {"MiddlePagePrinting", 3, kPrinting, kPrintProof},
    {"LastPagePrinting", kRendererEndMonths, kPrinting, kPrintProof},
    {"FirstPageLoading", 1, kLoading, kLoadProof},
    {"LaterPageLoading", 4, kLoading, kLoadProof},
    {"ProgramFirstPagePrinting", 1, kPrinting, kPrintProof, Killed::rendererProgram},
    {"ProgramMiddlePagePrinting", 3, kPrinting, kPrintProof, Killed::rendererProgram},
    {"ProgramLaterPageLoading", 2, kLoading, kLoadProof, Killed::rendererProgram},
};

class RendererEndFlowTest : public AppFlow, public ::testing::WithParamInterface<RendererKill> {};

TEST_P(RendererEndFlowTest, TheProgramLivesOnAndExportsAgain) {
    const RendererKill kill = GetParam();
    writeRendererEndJournal();
    // Empty: a file left by an earlier row would bring the save dialog's question.
    QDir(rendererEndSaveFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(rendererEndSaveFolder()));

    const std::unique_ptr<QProcess> child =
        startChildPhase(QStringLiteral("RendererEndChildPhase.ExportUntilTheRendererEndsThenExportAgain"));
    const QString pageLine = QStringLiteral("full entry tmp html %1 of %2.").arg(kill.page).arg(kRendererEndMonths);
    QByteArray output;
    qsizetype read = 0;
    bool onPage = false;
    // From the moment on, every renderer there is, as soon as there is one.
    bool armed = false;
    int killedExports = 0;
    QElapsedTimer waited;
    waited.start();
    while (killedExports < kRendererEndKilledExports && child->state() != QProcess::NotRunning &&
           waited.elapsed() < kRendererEndExportMs) {
        child->waitForReadyRead(armed ? 5 : 50);
        output += child->readAll();
        for (qsizetype end; !armed && (end = output.indexOf('\n', read)) >= 0; read = end + 1) {
            const QString line = QString::fromUtf8(output.mid(read, end - read)).trimmed();
            if (line == pageLine) onPage = true;
            armed = onPage && line == QLatin1String(kill.after);
        }
        if (!armed) continue;
        bool killed = false;
        const pid_t program = pid_t(child->processId());
        for (const pid_t pid : kill.killed == Killed::engineRenderer ? testsupport::renderersUnder(program)
                                                                     : testsupport::rendererProgramsUnder(program))
            killed = ::kill(pid, SIGKILL) == 0 || killed;
        if (!killed) continue;
        ++killedExports;
        onPage = armed = false;
    }
    EXPECT_EQ(killedExports, kRendererEndKilledExports) << "renderers killed at " << kill.name;
    output = expectChildPassed(*child, kRendererEndExportMs, output);
    EXPECT_EQ(output.count(kill.proof), kRendererEndKilledExports)
        << "the renderer did not end where it was meant to:\n" << output.toStdString();
    EXPECT_TRUE(QDir(Paths::documentsDirectory())
                    .entryList({QStringLiteral("Penmoor Export*")}, QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "the exports left files behind";

    // The next start is an ordinary one.
    start();
    QWidget* crashPrompt = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (crashPrompt = visibleNamed(QStringLiteral("Launch app normally"))) != nullptr || timeline() != nullptr;
    }));
    EXPECT_EQ(crashPrompt, nullptr) << "the next start asks about a crash";
    EXPECT_NE(waitForTimeline(), nullptr);
}

// Penmoor killed while a page prints: its renderer program and the engine's
// processes under it end with it, none is left behind.
TEST_F(AppFlow, PenmoorKilledMidPrintLeavesNoRendererBehind) {
    writeRendererEndJournal();
    const std::unique_ptr<QProcess> child =
        startChildPhase(QStringLiteral("RendererEndChildPhase.ExportUntilTheRendererEndsThenExportAgain"));
    const pid_t penmoor = pid_t(child->processId());
    const auto engineOrRenderer = [](const QByteArray& line) {
        return line.contains("QtWebEngineProcess") || line.contains("penmoor-renderer");
    };
    QByteArray output;
    QList<pid_t> left;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += child->readAll();
            if (output.contains(kPrinting)) left = testsupport::processesUnder(penmoor, engineOrRenderer);
            return !left.isEmpty() || child->state() == QProcess::NotRunning;
        },
        kRendererEndExportMs))
        << "no page printed:\n" << output.toStdString();
    ASSERT_FALSE(left.isEmpty()) << output.toStdString();
    ASSERT_FALSE(testsupport::rendererProgramsUnder(penmoor).isEmpty()) << "no renderer program prints";
    ::kill(penmoor, SIGKILL);
    ASSERT_TRUE(child->waitForFinished(30000));
    // Gone, or ended and waiting only to be reaped by whoever took it in.
    const auto gone = [](pid_t pid) {
        const QList<QByteArray> fields = testsupport::statFields(pid);
        return fields.isEmpty() || fields.first() == "Z";
    };
    EXPECT_TRUE(waitUntil([&] { return std::all_of(left.cbegin(), left.cend(), gone); }, 60000))
        << "left behind: " << QDebug::toString(left).toStdString();
}

INSTANTIATE_TEST_SUITE_P(KillPoints, RendererEndFlowTest, ::testing::ValuesIn(kRendererKills),
                         [](const ::testing::TestParamInfo<RendererKill>& info) { return std::string(info.param.name); });

}  // namespace
