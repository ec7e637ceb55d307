// The web engine's renderer killed in the middle of a journal's export: the
// export ends at once, saying which entries' page was not printed and that
// its renderer stopped, and the next export prints with a new renderer. And
// the renderer, though its page has no view, is not demoted to background
// work the export would wait on.
#include "PdfRenderingTestSupport.h"
#include "support/RendererProcesses.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace pdfrendering {

using namespace exporttest;

namespace {

using testsupport::niceOf;

// The web engine's renderer processes started from this one.
QList<pid_t> ownRenderers() { return testsupport::renderersUnder(::getpid()); }

}  // namespace

class PdfRendererEnd : public ExportTest {
protected:
    // Entries over three months, enough text that each month's page takes a while.
    QList<EntryV3::Ptr> threeMonths() {
        constexpr double kMarch2021 = 1614592800;  // 2021-03-01 10:00 UTC
        QList<EntryV3::Ptr> entries;
        QByteArray text;
        for (int w = 0; w < 1500; ++w) text += "word" + QByteArray::number(w) + ' ';
        for (int i = 0; i < 24; ++i)
            entries << loaded(QStringLiteral("ENTRY_%1").arg(i), dated(kMarch2021 + i * 3.5 * 86400.0), text);
        return entries;
    }

    static void start(PDFGenerator& generator, ExportOutcome& outcome,
                      std::function<void(const PDFGenerator::Progress&)> onReport = {}) {
        generator.generatePDFfileFromEntriesAndGetURL(
            QStringLiteral("Penmoor Export Renderer.pdf"), false, QString(), true, PDFGenerator::PDFSplitType::month,
            std::nullopt, {},
            [&outcome, onReport](const PDFGenerator::Progress& report) {
                outcome.reports.append(report);
                if (onReport) onReport(report);
            },
            [&outcome](const std::optional<QString>& result) {
                ++outcome.completions;
                outcome.result = result;
            });
    }
};

TEST_F(PdfRendererEnd, AKilledRendererIsToldAtOnceAndTheNextExportWorks) {
    const QList<EntryV3::Ptr> entries = threeMonths();
    const QString result = Paths::documentsDirectory() + QStringLiteral("/Penmoor Export Renderer.pdf");

    // Killed while the first month's page renders, as soon as its renderer is there.
    PDFGenerator first(entries);
    ExportOutcome outcome;
    bool rendering = false;
    QList<pid_t> killed;
    QElapsedTimer sinceKill;
    QTimer killer;
    killer.setInterval(20);
    QObject::connect(&killer, &QTimer::timeout, [&] {
        if (!rendering || !killed.isEmpty()) return;
        for (pid_t pid : ownRenderers())
            if (::kill(pid, SIGKILL) == 0) killed << pid;
        if (!killed.isEmpty()) sinceKill.start();
    });
    killer.start();
    start(first, outcome, [&](const PDFGenerator::Progress& report) {
        if (report.message == QLatin1String("Rendering contents")) rendering = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.completions > 0; }, kExportTimeoutMs));
    const qint64 killToEnd = sinceKill.isValid() ? sinceKill.elapsed() : -1;
    ASSERT_TRUE(waitForCompletion(outcome));
    killer.stop();
    ASSERT_FALSE(killed.isEmpty()) << "no renderer was found to kill";
    std::cout << "From the kill to the end of the export: " << killToEnd / 1000.0 << " s" << std::endl;
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(first.failureReason(), PDFGenerator::FailureReason::render);
    const QString detail = first.failureDetail();
    EXPECT_TRUE(detail.startsWith(QLatin1String("The page of the entries of March 2021 was not printed: ")))
        << detail.toStdString();
    EXPECT_TRUE(detail.endsWith(QLatin1String(": its renderer stopped unexpectedly."))) << detail.toStdString();
    EXPECT_FALSE(QFileInfo::exists(result));
    EXPECT_FALSE(QFileInfo::exists(PDFGenerator::workingFolderPath()));

    // The next export, from the same window's next generator, prints whole.
    PDFGenerator second(entries);
    ExportOutcome again;
    start(second, again);
    ASSERT_TRUE(waitForCompletion(again));
    ASSERT_TRUE(again.result) << second.failureDetail().toStdString();
    const QList<Page> pages = readPages(*again.result);
    ASSERT_GE(pages.size(), 3);
    QString all;
    for (const Page& page : pages) all += page.text() + QLatin1Char(' ');
    EXPECT_TRUE(all.contains(QLatin1String("word1499")));
    QFile::remove(*again.result);
}

// A renderer demoted to background work gets a share of a busy machine's time
// a fraction of the program's own, and an export of some pages then takes
// minutes.
TEST_F(PdfRendererEnd, TheRendererKeepsTheProgramsPriority) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    QSet<int> seen;
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        for (pid_t pid : ownRenderers())
            if (const auto nice = niceOf(pid)) seen << *nice;
    });
    sampler.start();
    PDFGenerator generator(threeMonths());
    ExportOutcome outcome;
    start(generator, outcome);
    ASSERT_TRUE(waitForCompletion(outcome));
    sampler.stop();
    ASSERT_TRUE(outcome.result) << generator.failureDetail().toStdString();
    ASSERT_FALSE(seen.isEmpty()) << "no renderer was seen";
    QStringList values;
    for (int nice : seen) values << QString::number(nice);
    EXPECT_EQ(seen, QSet<int>{own}) << "the program's nice value " << own << ", its renderers' "
                                    << values.join(QStringLiteral(", ")).toStdString();
    QFile::remove(*outcome.result);
}

}  // namespace pdfrendering
