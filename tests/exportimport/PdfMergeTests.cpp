/*
 * Checks joining several PDFs into one, both as a job that writes a file and reports back through
 * callbacks and as a direct call on byte arrays. Tests draw small labelled sources into a
 * temporary folder, run the merge, and read the result back with pdftotext, pdfinfo and PdfFile.
 * MergeRun starts the file merge and turns the event loop until the completion arrives, so its
 * lists can be checked as soon as run returns. Folder listings then show which sources were
 * deleted and that no temporary file stayed behind.
 */
#include "exportimport/PDFGenerator.h"
#include "exportimport/PdfFile.h"
#include "platform/Paths.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// The defaults let PageSpec{} stand for an A4 portrait page, and a list made from a size alone for
// that many of them.
struct PageSpec {
    QPageSize size = QPageSize(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
};

// A PDF whose page i shows "<label> page <i+1>".
void writePdf(const QString& path, const QString& label, const QList<PageSpec>& pages) {
    QPdfWriter writer(path);
    // The first page takes its layout from the writer when the painter begins, so this comes
    // before the painter. The list must not be empty, because first() needs an element.
    writer.setPageLayout(QPageLayout(pages.first().size, pages.first().orientation, QMarginsF()));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            // A new layout applies from the next page on, so it is set before newPage; the other
            // way round each size would land one page late.
            writer.setPageLayout(QPageLayout(pages[i].size, pages[i].orientation, QMarginsF()));
            writer.newPage();
        }
        painter.drawText(QPointF(200, 400), label + QStringLiteral(" page ") + QString::number(i + 1));
    }
    painter.end();
}

void writePdf(const QString& path, const QString& label, int pageCount) {
    // The parentheses pick the list's size constructor, giving pageCount default pages. A count of
    // 0 would break the other overload's call to first().
    writePdf(path, label, QList<PageSpec>(pageCount));
}

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start or runs past 60 seconds is recorded as a failure here, and the
    // function still returns whatever output there is, often none. An ASSERT could not be used,
    // since the function returns a value.
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of each page, as pdftotext reads it.
QStringList pageTexts(const QString& path) {
    QStringList pages = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so two pages split into three pieces, the last
    // one empty. Just one piece is dropped: a blank last page still counts as a page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    for (QString& page : pages) page = page.simplified();
    return pages;
}

// Each page's size in points as pdfinfo reports it ("595.28 x 841.89").
QStringList pageSizes(const QString& path) {
    // With a page range pdfinfo prints a numbered size line for each page, which is the form the
    // pattern needs. Pages past 100 would not be listed.
    const QString info = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                             QStringLiteral("100"), path});
    QStringList sizes;
    static const QRegularExpression line(QStringLiteral(R"(Page\s+\d+ size:\s+([\d.]+ x [\d.]+) pts)"));
    for (auto it = line.globalMatch(info); it.hasNext();) sizes << it.next().captured(1);
    return sizes;
}

int pageCountOf(const QString& path) {
    const std::unique_ptr<PdfFile> file = PdfFile::open(path);
    // -1 tells a file that could not be opened from a valid one with 0 pages.
    return file ? file->pageCount() : -1;
}

// One merge, waited for: the reports, the completions and their order.
struct MergeRun {
    QList<double> reports;
    QList<PDFGenerator::MergeResult> completions;
    bool reportAfterCompletion = false;

    // Use a MergeRun for one merge: the lists are not cleared, so a second run would find the old
    // completion and not wait. The callbacks hold this, so the object must also outlive the merge.
    void run(const QStringList& sources, bool deleteOriginals, const QString& output,
             PDFGenerator::CancelCheck isCancelled = {}) {
        PDFGenerator::merge(
            sources, deleteOriginals, output,
            [this](const PDFGenerator::Progress& p) {
                EXPECT_EQ(p.message, QStringLiteral("Merging PDFs"));
                reportAfterCompletion |= !completions.isEmpty();
                // A report without a progress value is stored as -1, which no expected list
                // contains, so it shows up as a mismatch.
                reports.append(p.progress.value_or(-1));
            },
            [this](const PDFGenerator::MergeResult& result) { completions.append(result); }, std::move(isCancelled));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !completions.isEmpty(); }, 120000));
        // Anything queued behind it would run now.
        QCoreApplication::processEvents();
        EXPECT_EQ(completions.size(), 1);
        EXPECT_FALSE(reportAfterCompletion);
    }
};

}  // namespace

class PdfMerge : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::makeTempDir(QStringLiteral("merge")); }
    QString path(const QString& name) const { return dir + QLatin1Char('/') + name; }
    // Hidden and system entries are included so that a leftover temporary file with a leading dot
    // is seen too. The names come sorted, so expected lists are alphabetical.
    QStringList filesInDir() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QString dir;
};

TEST_F(PdfMerge, PagesInOrderWithAReportPerPage) {
    writePdf(path(QStringLiteral("a.pdf")), QStringLiteral("A"), 2);
    writePdf(path(QStringLiteral("b.pdf")), QStringLiteral("B"), 4);
    MergeRun merge;
    merge.run({path(QStringLiteral("a.pdf")), path(QStringLiteral("b.pdf"))}, false, path(QStringLiteral("out.pdf")));
    // Each source has an equal share of the progress, divided among its pages. A's two pages
    // advance by 0.5 / 2 = 0.25 each, B's four by 0.5 / 4 = 0.125 each.
    EXPECT_EQ(merge.reports, (QList<double>{0.25, 0.5, 0.625, 0.75, 0.875, 1.0}));
    EXPECT_EQ(merge.completions.value(0), (PDFGenerator::MergeResult{true, {}}));
    EXPECT_EQ(pageTexts(path(QStringLiteral("out.pdf"))),
              (QStringList{"A page 1", "A page 2", "B page 1", "B page 2", "B page 3", "B page 4"}));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.pdf")))) << "kept without deleteOriginals";
}

TEST_F(PdfMerge, PageSizesAreKept) {
    writePdf(path(QStringLiteral("a4.pdf")), QStringLiteral("A4"), {PageSpec{}});
    writePdf(path(QStringLiteral("letter.pdf")), QStringLiteral("Letter"), {PageSpec{QPageSize(QPageSize::Letter)}});
    writePdf(path(QStringLiteral("a5.pdf")), QStringLiteral("A5"),
             {PageSpec{QPageSize(QPageSize::A5), QPageLayout::Landscape}});
    const QStringList sources{path(QStringLiteral("a4.pdf")), path(QStringLiteral("letter.pdf")), path(QStringLiteral("a5.pdf"))};
    QStringList expected;
    // The expectation is read from the sources with the same tool, so rounding in pdfinfo's output
    // cannot cause a difference.
    for (const QString& source : sources) expected += pageSizes(source);
    ASSERT_EQ(expected.size(), 3);
    // Portrait A5 is about 420 wide, so this makes sure that the source really is landscape before
    // the merged file is compared with it.
    EXPECT_TRUE(expected[2].startsWith(QStringLiteral("595"))) << "A5 landscape is 595 wide";
    MergeRun merge;
    merge.run(sources, false, path(QStringLiteral("out.pdf")));
    EXPECT_EQ(pageSizes(path(QStringLiteral("out.pdf"))), expected);
    QList<QRectF> boxes;
    for (const QString& source : sources) boxes += PdfFile::open(source)->mediaBoxes();
    EXPECT_EQ(PdfFile::open(path(QStringLiteral("out.pdf")))->mediaBoxes(), boxes);
    // Letter is 8.5 inches wide, and 8.5 * 72 = 612 points. This ties the boxes to a known size,
    // as two equally wrong lists would also match each other.
    EXPECT_NEAR(boxes.value(1).width(), 612, 0.5) << "Letter";
}

TEST_F(PdfMerge, UnreadableSourcesAreSkippedAndKept) {
    testsupport::writeFile(path(QStringLiteral("x.pdf")), "just some text, not a PDF");
    testsupport::writeFile(path(QStringLiteral("empty.pdf")), "");
    writePdf(path(QStringLiteral("one.pdf")), QStringLiteral("One"), 1);
    writePdf(path(QStringLiteral("two.pdf")), QStringLiteral("Two"), 2);
    const QStringList sources{path(QStringLiteral("one.pdf")), path(QStringLiteral("x.pdf")), path(QStringLiteral("empty.pdf")),
                              path(QStringLiteral("two.pdf")), path(QStringLiteral("gone.pdf"))};
    MergeRun merge;
    merge.run(sources, true, path(QStringLiteral("out.pdf")));
    // Skipped sources do not make the merge fail: it still counts as written and lists them in the
    // order they were given, a missing file like a damaged one.
    EXPECT_EQ(merge.completions.value(0),
              (PDFGenerator::MergeResult{true, {path(QStringLiteral("x.pdf")), path(QStringLiteral("empty.pdf")),
                                                path(QStringLiteral("gone.pdf"))}}));
    EXPECT_EQ(pageTexts(path(QStringLiteral("out.pdf"))), (QStringList{"One page 1", "Two page 1", "Two page 2"}));
    // Although deletion was asked for, only the two sources that were joined are gone; the skipped
    // ones stay.
    EXPECT_EQ(filesInDir(), (QStringList{"empty.pdf", "out.pdf", "x.pdf"}));
    // The last page of the last readable source ends at 4/5.
    EXPECT_EQ(merge.reports, (QList<double>{0.2, 0.7, 0.8}));
}

TEST_F(PdfMerge, EmptyListGivesAPagelessFile) {
    MergeRun merge;
    merge.run({}, true, path(QStringLiteral("out.pdf")));
    EXPECT_TRUE(merge.reports.isEmpty());
    EXPECT_EQ(merge.completions.value(0), (PDFGenerator::MergeResult{true, {}}));
    // The count must be 0 and not -1: the output is a PDF that opens, just without pages.
    EXPECT_EQ(pageCountOf(path(QStringLiteral("out.pdf"))), 0);
}

// Before, a merge that could not open its output never completed, and the export waited forever.
TEST_F(PdfMerge, UnwritableOutputCompletesUnwritten) {
    writePdf(path(QStringLiteral("a.pdf")), QStringLiteral("A"), 2);
    // A plain file in the folder's place stops the output from being created even for root, whom
    // folder permissions would not stop.
    testsupport::writeFile(path(QStringLiteral("folder")), "a file where a folder should be");
    MergeRun merge;
    merge.run({path(QStringLiteral("a.pdf"))}, false, path(QStringLiteral("folder/out.pdf")));
    EXPECT_EQ(merge.completions.value(0), (PDFGenerator::MergeResult{false, {}}));
    EXPECT_EQ(filesInDir(), (QStringList{"a.pdf", "folder"})) << "nothing partial is left";
}

TEST_F(PdfMerge, CancelLeavesAnOlderOutputAsItWas) {
    writePdf(path(QStringLiteral("a.pdf")), QStringLiteral("A"), 2);
    writePdf(path(QStringLiteral("b.pdf")), QStringLiteral("B"), 2);
    testsupport::writeFile(path(QStringLiteral("out.pdf")), "the older export");
    // The count is atomic so that it stays right whichever thread asks the check.
    std::atomic<int> checks{0};
    MergeRun merge;
    // Asked before each page: the second answer, after page 1, cancels.
    merge.run({path(QStringLiteral("a.pdf")), path(QStringLiteral("b.pdf"))}, true, path(QStringLiteral("out.pdf")),
              [&checks] { return ++checks > 1; });
    EXPECT_EQ(merge.completions.value(0), (PDFGenerator::MergeResult{false, {}}));
    // Page 1 of 2 in the first of two sources gives 0.5 / 2 = 0.25; nothing is reported once the
    // cancel is seen.
    EXPECT_EQ(merge.reports, (QList<double>{0.25}));
    EXPECT_EQ(testsupport::readFile(path(QStringLiteral("out.pdf"))), QByteArray("the older export"));
    // Deletion was asked for here, so this also shows that a cancelled merge keeps its sources.
    EXPECT_EQ(filesInDir(), (QStringList{"a.pdf", "b.pdf", "out.pdf"})) << "no source was copied whole";
}

TEST_F(PdfMerge, CancelWhileWritingLeavesNoOutput) {
    writePdf(path(QStringLiteral("a.pdf")), QStringLiteral("A"), 3);
    std::atomic<int> checks{0};
    MergeRun merge;
    // The three page checks pass; the first check inside the write cancels.
    merge.run({path(QStringLiteral("a.pdf"))}, false, path(QStringLiteral("out.pdf")), [&] { return ++checks > 4; });
    EXPECT_EQ(merge.completions.value(0), (PDFGenerator::MergeResult{false, {}}));
    // One report for each page shows that the cancel came after the last page was joined, not
    // between pages.
    EXPECT_EQ(merge.reports.size(), 3);
    EXPECT_EQ(filesInDir(), (QStringList{"a.pdf"}));
}

// Every source stays open until the write: past the descriptors there are,
// the merge joins batches through files beside the output.
TEST_F(PdfMerge, ManySourcesMergeInBatches) {
    constexpr int kSources = 90;
    QStringList sources;
    QStringList expected;
    for (int i = 0; i < kSources; ++i) {
        // The number is padded to three digits, as in s007.pdf.
        sources << path(QStringLiteral("s%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        writePdf(sources.last(), QStringLiteral("S%1").arg(i), 1);
        expected << QStringLiteral("S%1 page 1").arg(i);
    }
    // A first merge raises the soft limit to the hard one; then it is lowered for this test.
    MergeRun warmUp;
    warmUp.run({}, false, path(QStringLiteral("warm.pdf")));
    QFile::remove(path(QStringLiteral("warm.pdf")));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Each entry in this folder is one open descriptor of the process, including the one that
    // lists it. Some link to sockets or pipes, which the System filter keeps in the count.
    const qsizetype open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    rlimit low = saved;
    // With 40 descriptors open the limit becomes 102, which leaves 62 free, fewer than the 90
    // sources. Only the soft limit changes, so it can be raised again afterwards.
    low.rlim_cur = rlim_t(open + 32 + 30);  // room for about 30 sources a batch
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    MergeRun merge;
    merge.run(sources, true, path(QStringLiteral("out.pdf")));
    // The limit goes back before any check, because the checks start programs and open files. A
    // fatal failure inside run leaves only run, so this line is still reached.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(merge.completions.value(0), (PDFGenerator::MergeResult{true, {}}));
    // Joining the batch files adds no reports of its own: there is one for each source page.
    EXPECT_EQ(merge.reports.size(), kSources);
    EXPECT_DOUBLE_EQ(merge.reports.value(kSources - 1), 1.0);
    EXPECT_EQ(pageTexts(path(QStringLiteral("out.pdf"))), expected);
    EXPECT_EQ(filesInDir(), (QStringList{"out.pdf"})) << "sources and batch files are gone";
}

TEST_F(PdfMerge, InMemory) {
    writePdf(path(QStringLiteral("a.pdf")), QStringLiteral("A"), 1);
    writePdf(path(QStringLiteral("b.pdf")), QStringLiteral("B"), 2);
    const QByteArray a = testsupport::readFile(path(QStringLiteral("a.pdf")));
    const QByteArray b = testsupport::readFile(path(QStringLiteral("b.pdf")));

    const QByteArray none = PDFGenerator::merge(QList<QByteArray>{});
    ASSERT_TRUE(none.startsWith("%PDF-"));
    EXPECT_EQ(PdfFile::fromData(none)->pageCount(), 0);

    const QByteArray joined = PDFGenerator::merge(QList<QByteArray>{a, QByteArray("garbage"), b});
    testsupport::writeFile(path(QStringLiteral("joined.pdf")), joined);
    // The garbage between the two documents is left out without a blank page in its place.
    EXPECT_EQ(pageTexts(path(QStringLiteral("joined.pdf"))), (QStringList{"A page 1", "B page 1", "B page 2"}));

    struct Case {
        QString name;
        bool written;
    };
    // Only a plain file name is accepted. A name with a folder in it, the parent folder and an
    // empty name give no URL.
    const Case cases[] = {
        {QStringLiteral("merged.pdf"), true},        {QStringLiteral("../x.pdf"), false},
        {QStringLiteral("sub/x.pdf"), false},        {QStringLiteral(".."), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<QString> url = PDFGenerator::mergePDFAndGetURL(c.name, {a, b});
        EXPECT_EQ(url.has_value(), c.written);
        if (url) {
            EXPECT_EQ(*url, Paths::documentsDirectory() + QLatin1Char('/') + c.name);
            EXPECT_EQ(pageCountOf(*url), 3);
        }
    }
    // This is where "../x.pdf" would have landed, beside the documents folder.
    EXPECT_FALSE(QFile::exists(Paths::documentsDirectory() + QStringLiteral("/../x.pdf")));
}
