// Penmoor's renderer program through an export's life: missing or broken, the
// export says to reinstall; silent, it is ended and told so; a cancelled export
// ends it; it serves one export after the other; and what it logs reaches
// Penmoor's log in measure, however much it says.
#include "PdfRenderingTestSupport.h"
#include "StandInRenderer.h"
#include "exportimport/RenderingPage.h"
#include "support/RendererProcesses.h"
#include "webmodule/RendererFrames.h"

#include <QCborMap>

#include <cstdio>

#include <unistd.h>

namespace pdfrendering {

using namespace exporttest;

namespace {

// A program started and ended on a busy machine.
constexpr int kProgramMs = 60000;

// Bytes no machine runs, with the mark of a program at their start.
QString brokenRenderer() {
    const QString folder = testsupport::makeTempDir(QStringLiteral("renderer"));
    const QString program = folder + QLatin1Char('/') + RendererProcess::kFileName;
    testsupport::writeFile(program, QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\x5a'));
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RendererProcess::setBuildFolder(folder);
    return folder;
}

QString missingRenderer() {
    const QString folder = testsupport::makeTempDir(QStringLiteral("no-renderer"));
    RendererProcess::setBuildFolder(folder);
    return folder;
}

QString lockedRenderer() { return standin::rendererRunning("exec sleep 600\n", false); }

}  // namespace

class RendererProgramLife : public ExportTest {
protected:
    EntryV3::Ptr anEntry() {
        return loaded(QStringLiteral("ENTRY_A"), dated(kJanuary15), "A walk along the harbour");
    }
    static void start(PDFGenerator& generator, ExportOutcome& outcome) { startEntryExport(generator, outcome); }
};

struct BrokenRenderer {
    const char* name;
    QString (*make)();
};

const BrokenRenderer kBrokenRenderers[] = {
    {"Missing", missingRenderer},
    {"NotExecutable", lockedRenderer},
    {"NotAProgram", brokenRenderer},
};

class RendererProgramBroken : public RendererProgramLife, public ::testing::WithParamInterface<BrokenRenderer> {};

TEST_P(RendererProgramBroken, TheExportSaysToReinstall) {
    GetParam().make();
    PDFGenerator generator(anEntry());
    expectEntryExportFails(generator, PDFGenerator::FailureReason::unavailable);
    EXPECT_EQ(generator.unavailableReason(), RendererProcess::damagedText());
}

INSTANTIATE_TEST_SUITE_P(Programs, RendererProgramBroken, ::testing::ValuesIn(kBrokenRenderers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererProgramLife, ARendererThatSendsNothingIsEndedAndToldSo) {
    RendererProcess::setSilenceLimit(2000);
    const QString folder = standin::rendererRunning("exec sleep 600\n");
    PDFGenerator generator(anEntry());
    ExportOutcome outcome;
    start(generator, outcome);
    ASSERT_TRUE(waitForCompletion(outcome)) << "the export waits for good";
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(generator.failureReason(), PDFGenerator::FailureReason::render);
    EXPECT_TRUE(generator.failureDetail().contains(QStringLiteral("its renderer sent nothing for 2 seconds")))
        << generator.failureDetail().toStdString();
    const pid_t pid = standin::pidIn(folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return standin::gone(pid); }, kProgramMs)) << "still there: " << pid;
}

TEST_F(RendererProgramLife, ACancelledExportEndsItsRenderer) {
    const QString folder = standin::rendererRunning("exec sleep 600\n");
    PDFGenerator generator(anEntry());
    ExportOutcome outcome;
    start(generator, outcome);
    // The page is loading: the renderer has it and never answers.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return standin::pidIn(folder) > 0 &&
                   testsupport::logMessages().contains(QStringLiteral("tmp html saved: true"));
        },
        kExportTimeoutMs));
    const pid_t pid = standin::pidIn(folder);
    generator.cancel();
    ASSERT_TRUE(waitForCompletion(outcome));
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(generator.failureReason(), PDFGenerator::FailureReason::cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return standin::gone(pid); }, kProgramMs)) << "still there: " << pid;
    EXPECT_FALSE(QFileInfo::exists(PDFGenerator::workingFolderPath()));
}

// As the export screen does it: the page's preview shown while it prints,
// taken out when the export ended, the generator gone.
TEST_F(RendererProgramLife, TwoExportsInARowStartOneRendererProgram) {
    const EntryV3::Ptr entry = anEntry();
    const auto starts = [] {
        const QStringList messages = testsupport::logMessages();
        return std::count_if(messages.cbegin(), messages.cend(), [](const QString& message) {
            return message.startsWith(QStringLiteral("PDF rendering: started "));
        });
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PDFGenerator generator(entry);
        RenderingPage* page = generator.getRenderingWebView();
        ASSERT_NE(page, nullptr);
        std::unique_ptr<QWidget> preview(page->newPreview(nullptr));
        preview->resize(300, 250);
        preview->show();
        ExportOutcome outcome;
        start(generator, outcome);
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result) << generator.failureDetail().toStdString();
        preview.reset();
        // A person reads "Your Export is Ready!" before the next.
        QTest::qWait(2000);
    }
    EXPECT_EQ(starts(), 1) << "renderer programs started";
    EXPECT_EQ(testsupport::rendererProgramsUnder(::getpid()).size(), 1) << "a renderer program serves";
}

TEST_F(RendererProgramLife, AFloodOfLogLinesLeavesTheLogSmall) {
    constexpr int kLinesInFile = 10000;
    constexpr int kTimes = 100;  // a million lines in all
    const QString folder = standin::rendererRunning(
        "i=0\nwhile [ $i -lt " + QByteArray::number(kTimes) +
        " ]; do cat \"${0%/*}/flood\"; i=$((i+1)); done\ncat \"${0%/*}/end\"\nexec sleep 600\n");
    const QByteArray line = RendererFrames::encode(
        {{QStringLiteral("ev"), QStringLiteral("log")},
         {QStringLiteral("line"), QStringLiteral("js: a line of the page's console, one of very many")}});
    testsupport::writeFile(folder + QStringLiteral("/flood"), line.repeated(kLinesInFile));
    // Then the page's first word, so the flood is known to be read.
    testsupport::writeFile(folder + QStringLiteral("/end"),
                           RendererFrames::encode({{QStringLiteral("ev"), QStringLiteral("loadStarted")},
                                                   {QStringLiteral("page"), 1}}));
    writeLog(std::nullopt, true);
    const qint64 before = QFileInfo(logURL()).size();

    QString reason;
    RenderingPage* page = RenderingPage::create(&reason);
    ASSERT_NE(page, nullptr) << reason.toStdString();
    bool started = false;
    QObject::connect(page, &RenderingPage::loadStarted, [&] { started = true; });
    page->load(QUrl::fromLocalFile(folder + QStringLiteral("/page.html")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return started; }, 300000)) << "the flood never ended";
    // The count of what was dropped is told once the flood is over.
    QTest::qWait(1500);
    const QStringList messages = testsupport::logMessages();
    const qint64 grown = QFileInfo(logURL()).size() - before;
    std::printf("diagnostics.log grew by %lld bytes over the flood\n", static_cast<long long>(grown));
    EXPECT_LT(grown, 1000000) << "the log grew by " << grown << " bytes";
    EXPECT_TRUE(std::any_of(messages.cbegin(), messages.cend(), [](const QString& message) {
        return message.startsWith(QStringLiteral("Renderer: ")) && message.contains(QStringLiteral("lines of its log dropped"));
    })) << "no line says what was dropped";
    RenderingPage::dispose(page);
}

}  // namespace pdfrendering
