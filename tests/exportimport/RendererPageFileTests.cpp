// The export's pages travel from the renderer program as files it writes in
// Penmoor's own folder, never as bytes in its messages: an answer naming
// another file, a link or nothing is refused and the export fails saying so;
// whole answers give a whole PDF; and the pages' files never outlive the export.
#include "PdfRenderingTestSupport.h"
#include "StandInRenderer.h"
#include "exportimport/DataExporter.h"
#include "exportimport/PdfFile.h"

namespace pdfrendering {

using namespace exporttest;

namespace {

constexpr double kJanuary15 = 1705312800;  // 2024-01-15 10:00 UTC
constexpr int kProgramMs = 60000;

// The stand-in renderer program, answering each print as `answer` says (see its source).
QString standInAnswering(const QByteArray& answer) {
    const QString folder =
        standin::rendererRunning("exec '" PENMOOR_STANDIN_RENDERER "' \"${0%/*}\"\n");
    testsupport::writeFile(folder + QStringLiteral("/answer"), answer);
    return folder;
}

}  // namespace

class RendererPageFile : public ExportTest {
protected:
    QList<EntryV3::Ptr> twoEntries() {
        return {loaded(QStringLiteral("ENTRY_A"), dated(kJanuary15), "A walk along the harbour"),
                loaded(QStringLiteral("ENTRY_B"), dated(kJanuary15 + 86400), "Rain over the hills")};
    }
    static void exportJournal(PDFGenerator& generator, ExportOutcome& outcome) {
        generator.generatePDFfileFromEntriesAndGetURL(
            QStringLiteral("Penmoor Export Pages.pdf"), true, QStringLiteral("Pages"), true,
            PDFGenerator::PDFSplitType::day, std::nullopt, {}, {}, [&outcome](const std::optional<QString>& result) {
                ++outcome.completions;
                outcome.result = result;
            });
    }
    static bool pagesLeft() { return QFileInfo::exists(PDFGenerator::pagesFolderPath()); }
};

struct RefusedAnswer {
    const char* name;
    QByteArray answer;
    QString told;
};

const RefusedAnswer kRefusedAnswers[] = {
    {"AFileOutsideTheFolder", "outside",
     QStringLiteral("its renderer named a page file other than the one Penmoor gave it")},
    {"ALink", "symlink", QStringLiteral("the page file its renderer wrote is missing or not a plain file")},
    {"AMissingFile", "missing", QStringLiteral("the page file its renderer wrote is missing or not a plain file")},
};

class RendererPageFileRefused : public RendererPageFile, public ::testing::WithParamInterface<RefusedAnswer> {};

TEST_P(RendererPageFileRefused, TheExportFailsSayingWhyAndTheRendererEnds) {
    const QString folder = standInAnswering(GetParam().answer);
    PDFGenerator generator(twoEntries().first());
    expectEntryExportFails(generator, PDFGenerator::FailureReason::render);
    EXPECT_TRUE(generator.failureDetail().contains(GetParam().told)) << generator.failureDetail().toStdString();
    const pid_t pid = standin::pidIn(folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return standin::gone(pid); }, kProgramMs)) << "still there: " << pid;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pagesLeft(); }, kProgramMs))
        << "the pages' folder outlived the export";
    // What the renderer pointed at is its own: never taken, never removed.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/real.pdf")) || GetParam().answer == "missing");
}

INSTANTIATE_TEST_SUITE_P(Answers, RendererPageFileRefused, ::testing::ValuesIn(kRefusedAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Several pages to each print: the entry's file and the journal's hold them
// all, the journal's with its cover, and no page's file is left.
TEST_F(RendererPageFile, WholeAnswersGiveAWholePdf) {
    standInAnswering("pages 3");
    const QList<EntryV3::Ptr> entries = twoEntries();
    struct Case {
        const char* name;
        std::function<void(PDFGenerator&, ExportOutcome&)> run;
        std::unique_ptr<PDFGenerator> generator;
        int pages;
    };
    Case cases[] = {
        {"the entry", startEntryExport, std::make_unique<PDFGenerator>(entries.first()), 3},
        {"the journal, with its cover", exportJournal, std::make_unique<PDFGenerator>(entries), 3 + 2 * 3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportOutcome outcome;
        c.run(*c.generator, outcome);
        ASSERT_TRUE(waitForCompletion(outcome));
        ASSERT_TRUE(outcome.result) << c.generator->failureDetail().toStdString();
        const std::unique_ptr<PdfFile> pdf = PdfFile::open(*outcome.result);
        ASSERT_NE(pdf, nullptr);
        EXPECT_EQ(pdf->pageCount(), c.pages);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !pagesLeft(); }, kProgramMs))
            << "the pages' folder outlived the export";
    }
}

// A killed export's pages go at the next start.
TEST_F(RendererPageFile, PagesLeftByAKilledExportGoAtTheNextStart) {
    testsupport::writeFile(PDFGenerator::pagesFolderPath() + QStringLiteral("/pn000001.pdf"), "%PDF-1.7 partial");
    DataExporter::discardLeftoversOfEarlierRun();
    EXPECT_FALSE(pagesLeft());
}

}  // namespace pdfrendering
