// Journal and single-entry exports printed for real, read back with poppler.
#include "PdfRenderingTestSupport.h"

#include "exportimport/ExportPictures.h"
#include "exportimport/ExportTemplates.h"
#include "support/RendererProcesses.h"

#include <csignal>
#include <unistd.h>


namespace pdfrendering {

using namespace exporttest;
using Split = PDFGenerator::PDFSplitType;
using Reason = PDFGenerator::FailureReason;

namespace {

// 2024-01-15, -16 and -17 at 10:00 UTC.
constexpr double kDay1 = 1705312800;
// Whole days of 86400 seconds keep the three entries on three calendar days but in one month, so a
// day split makes three documents of them and a month split makes one.
constexpr double kDay2 = kDay1 + 86400;
constexpr double kDay3 = kDay2 + 86400;

// The footer band: the bottom 45 points of a 792-point page.
constexpr double kBandTop = 792 - 45;
// How far down the page the box of a content word may reach. It lies 4.8 points below the band's
// top at 747, so the tests sort words by where their box begins: one starting at 740 and ending at
// 751 is still content.
constexpr double kContentBottom = 751.8;

// Words that tell their entry: "alpha0001 alpha0002 ...", in paragraphs.
QByteArray bodyOf(const QString& stem, int words) {
    QString text;
    for (int i = 1; i <= words; ++i) {
        // Four padded digits are what stemOf() counts on to know these words again, so a body must
        // stay below 10000 words. Numbers start at 1, and a blank line after each sixtieth word
        // begins a new paragraph.
        text += stem + QString::asprintf("%04d", i);
        text += (i % 60 == 0) ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return text.toUtf8();
}

// Gives the stem when the word is that stem and exactly four more characters, as "alpha0001" is
// with 5 + 4, and an empty string for dates, titles and page numbers. The digits themselves are
// not checked. A new stem passed to bodyOf() must be added here too; "delta" is not listed, so its
// words count as none.
QString stemOf(const Word& word) {
    for (const char* stem : {"alpha", "bravo", "charlie"})
        if (word.text.startsWith(QLatin1String(stem)) && word.text.size() == qsizetype(strlen(stem)) + 4)
            return QString::fromLatin1(stem);
    return {};
}

// Picks the page counts out of the log, in the order they were logged. The log also holds those of
// earlier exports, so a test notes the list's size before its export and looks only at what was
// added.
QList<double> expectedPageCounts() {
    QList<double> counts;
    static const QString prefix = QStringLiteral("Expected number of PDF pages: ");
    for (const QString& message : testsupport::logMessages())
        if (message.startsWith(prefix)) counts << message.mid(prefix.size()).toDouble();
    return counts;
}

}  // namespace

// Fixture for exports that really print: it supplies a known three-day journal, a driver that runs
// one export to its end, and checks that the journal and the Documents folder are left as they
// should be.
class PdfExport : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        // Results of earlier cases go, so each case sees what it adds.
        QDir documents(Paths::documentsDirectory());
        for (const QString& name : documents.entryList({QStringLiteral("*.pdf")}, QDir::Files)) documents.remove(name);
    }
    void TearDown() override {
        // The template root is shared by the whole program, so one set by a test would otherwise
        // reach the tests after it.
        ExportTemplates::setRoot(QString());
        ExportTest::TearDown();
    }

    // Three entries on three days, the second with a photo and colour emoji in its title.
    QList<EntryV3::Ptr> threeEntries(int wordsEach = 1700) {
        // Built apart from the other two because its weather and mood take emoji, which puts
        // characters outside the text face into the printed heading.
        QJsonObject second = dated(kDay2);
        second.insert(EntryV3::Key::weather, QStringLiteral("☀️"));
        second.insert(EntryV3::Key::mood, QStringLiteral("😀"));
        // The order is that of the dates, and the tests rely on it: alpha, bravo, charlie. The
        // middle entry gets half the words, so 2000 gives bodies of 2000, 1000 and 2000 words.
        return {loaded(QStringLiteral("ENTRY_A"), dated(kDay1), bodyOf(QStringLiteral("alpha"), wordsEach)),
                loaded(QStringLiteral("ENTRY_B"), second, bodyOf(QStringLiteral("bravo"), wordsEach / 2),
                       {{QStringLiteral("photo.jpg"), jpegPicture(1600, 1200)}}),
                loaded(QStringLiteral("ENTRY_C"), dated(kDay3), bodyOf(QStringLiteral("charlie"), wordsEach))};
    }

    // Runs one export from start to completion and returns its result, its reports and how often
    // it completed. The checks on the journal and on Documents hold for failed and cancelled
    // exports as well, so a test need only look at what is special to its case.
    ExportOutcome exportJournal(PDFGenerator& generator, Split split, bool cover, bool numbers,
                                const std::optional<PDFGenerator::DateRange>& range = std::nullopt,
                                const std::function<void(const PDFGenerator::Progress&)>& onReport = {}) {
        // Both states are taken before the export starts, as they are what the folders are
        // compared with afterwards.
        const auto journal = snapshot(groupFolder());
        const QStringList documentsBefore = documentsItems();
        ExportOutcome outcome;
        generator.generatePDFfileFromEntriesAndGetURL(
            QStringLiteral("Penmoor Export Default.pdf"), cover, QStringLiteral("My <b>Journal</b> 📔"), numbers, split,
            range, {},
            [&outcome, onReport](const PDFGenerator::Progress& report) {
                // The report is stored before the caller's handler sees it, so a handler that
                // cancels the export still leaves the report that made it do so in the list.
                outcome.reports.append(report);
                if (onReport) onReport(report);
            },
            [&outcome](const std::optional<QString>& result) {
                ++outcome.completions;
                outcome.result = result;
            });
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand
        // in a function that returns the outcome.
        EXPECT_TRUE(waitForCompletion(outcome)) << "the export never completed";
        // Whatever the outcome, the journal is as it was and Documents gains the result alone.
        EXPECT_EQ(snapshot(groupFolder()), journal);
        // Documents may gain one name at most. Without a result the list must be unchanged, and a
        // result that replaces a file of the same name adds nothing either.
        QStringList expected = documentsBefore;
        if (outcome.result && !expected.contains(QFileInfo(*outcome.result).fileName()))
            expected.append(QFileInfo(*outcome.result).fileName());
        QStringList after = documentsItems();
        // Both lists are sorted so that only the names count, as the new one was appended at the
        // end.
        expected.sort();
        after.sort();
        EXPECT_EQ(after, expected);
        return outcome;
    }

    QString resultPath() const { return Paths::documentsDirectory() + QStringLiteral("/Penmoor Export Default.pdf"); }
    // The working folder, or the folder the pages print into: neither outlives an export.
    static bool workingFolderExists() {
        return QFileInfo::exists(PDFGenerator::workingFolderPath()) ||
               QFileInfo::exists(PDFGenerator::pagesFolderPath());
    }
};

// Numbers run on across the documents, centred in the footer band; the cover
// has none; every entry starts a page of its own.
TEST_F(PdfExport, DaySplitWithCoverAndNumbers) {
    // Long bodies, so that the numbered pages reach two digits; the check on the total below fails
    // if a change of layout makes them too few.
    const QList<EntryV3::Ptr> entries = threeEntries(2000);
    const int countsBefore = int(expectedPageCounts().size());

    PDFGenerator generator(entries);
    const ExportOutcome outcome = exportJournal(generator, Split::day, true, true);
    ASSERT_EQ(outcome.completions, 1);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(*outcome.result, resultPath());
    EXPECT_FALSE(generator.failureReason());

    const QList<double> counts = expectedPageCounts().mid(countsBefore);
    double drawn = 0;
    for (double c : counts) drawn += c;  // the three documents and the cover's one page
    const QList<Page> pages = readPages(*outcome.result);
    // One count for each day's document and one for the cover. The cover's comes last because it
    // is printed after the contents, though it ends up as the first page.
    ASSERT_EQ(counts.size(), 4);
    EXPECT_EQ(counts.last(), 1);
    // The counts logged while printing must add up to the pages in the merged file, so a page lost
    // or doubled in the merge shows here.
    ASSERT_EQ(pages.size(), int(drawn));
    const int total = int(pages.size());
    ASSERT_GE(total - 1, 10) << "the case needs two-digit numbers";
    for (const QSizeF& size : pageSizes(*outcome.result)) EXPECT_EQ(size, QSizeF(612, 792));
    // The numbers too are in a font the file carries, so every reader shows them alike.
    EXPECT_EQ(unembeddedFonts(*outcome.result), QStringList());

    // The cover: its title without angle brackets, nothing in the band.
    EXPECT_TRUE(pages[0].text().contains(QStringLiteral("bJournal/b"))) << pages[0].text().toStdString();
    for (const Word& w : pages[0].words) EXPECT_LT(w.yMax, kBandTop) << w.text.toStdString();

    QStringList stems;
    // Starts at 1 to pass over the cover. As the cover is page 0 of the list and has no number,
    // the page at index p carries exactly the number p.
    for (int p = 1; p < total; ++p) {
        const Page& page = pages[p];
        QList<Word> band;
        QSet<QString> pageStems;
        for (const Word& w : page.words) {
            // A word is in the band when its top edge is, whatever its lower edge does; the rest
            // is content and must end above the content's limit, with half a point allowed for
            // rounding.
            if (w.yMin >= kBandTop) {
                band << w;
                continue;
            }
            EXPECT_LE(w.yMax, kContentBottom + 0.5) << "page " << p + 1 << ": " << w.text.toStdString();
            if (!stemOf(w).isEmpty()) pageStems << stemOf(w);
        }
        // One word and no more: the page number. The assertion is fatal because the lines below
        // read band[0].
        ASSERT_EQ(band.size(), 1) << "page " << p + 1;
        EXPECT_EQ(band[0].text, QString::number(p));
        // The middle of the page is 612 / 2 = 306 across, and the middle of the 45-point band is
        // 792 - 22.5 = 769.5 down.
        EXPECT_NEAR(band[0].centreX(), 306, 1) << band[0].text.toStdString();
        EXPECT_NEAR(band[0].centreY(), 792 - 22.5, 1) << band[0].text.toStdString();
        // A page of the photo alone belongs to the entry before it.
        if (pageStems.isEmpty() && !stems.isEmpty()) pageStems << stems.last();
        ASSERT_EQ(pageStems.size(), 1) << "page " << p + 1 << " mixes entries";
        // One stem is added for each page after the cover, so stems[i] belongs to pages[i + 1].
        // The index sums further down follow from this.
        stems << *pageStems.begin();
        EXPECT_FALSE(page.text().contains(QStringLiteral("#HEADER#")) || page.text().contains(QStringLiteral("#HEADING#")));
    }
    // Each entry's pages follow one another, its title opening its first.
    const QStringList order{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie")};
    const QStringList dates{QStringLiteral("January 15, 2024"), QStringLiteral("January 16, 2024"),
                            QStringLiteral("January 17, 2024")};
    // The place in stems where the next entry has to begin. With 5, 3 and 5 pages it goes 0, 5, 8
    // and ends at 13, the number of pages without the cover, so no page is left between the
    // entries or after them.
    int from = 0;
    for (int e = 0; e < 3; ++e) {
        const int first = int(stems.indexOf(order[e]));
        ASSERT_EQ(first, from) << order[e].toStdString();
        // The extra 1 steps over the cover, which stems leaves out.
        EXPECT_TRUE(pages[first + 1].text().contains(dates[e])) << pages[first + 1].text().toStdString();
        from = int(stems.lastIndexOf(order[e])) + 1;
        // Looks at the whole stretch from the entry's first page to its last, since those two
        // alone would not show a page of another entry between them.
        for (int p = first; p < from; ++p) EXPECT_EQ(stems[p], order[e]);
    }
    EXPECT_EQ(from, total - 1);

    // The photo prints in the column.
    EXPECT_TRUE(runPdfTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), *outcome.result})
                    .contains(QStringLiteral("1600  1200")));

    // Reports, in order.
    const QList<PDFGenerator::Progress>& r = outcome.reports;
    ASSERT_GE(r.size(), 7);
    EXPECT_EQ(r[0], PDFGenerator::Progress(QStringLiteral("Converting to HTML for rendering")));
    EXPECT_EQ(r[1], PDFGenerator::Progress(QStringLiteral("Preparing to render contents")));
    // The number of documents, kept as a double so that the shares below are not cut to whole
    // numbers.
    const double n = 3;
    int document = 0;
    // Walks the reports once, from the third on. Each stage takes those with its own message and
    // leaves the index at the first of the next stage, so a report out of order fails a check
    // further down.
    qsizetype at = 2;
    for (; at < r.size() && r[at].message == QLatin1String("Rendering contents"); ++at) {
        ASSERT_TRUE(r[at].progress);
        const double v = *r[at].progress;
        // Each document has an equal share of the progress. While it renders, reports stay within
        // the first 0.8 of its share, and a report of the full share ends it. For the second of
        // three that is 0.333 to 0.6, then 0.667. The comparison allows a tiny difference because
        // thirds are not exact in a double.
        if (std::abs(v - (document + 1) / n) < 1e-9) {
            ++document;
            continue;
        }
        EXPECT_GE(v, document / n - 1e-9) << "document " << document;
        EXPECT_LE(v, (document + 0.8) / n + 1e-9) << "document " << document;
    }
    // Fewer than three would mean that a document never reported its full share.
    EXPECT_EQ(document, 3);
    ASSERT_LT(at, r.size());
    EXPECT_EQ(r[at++], PDFGenerator::Progress(QStringLiteral("Inserting front page")));
    // Merge progress may stand still but not go back, and has to end at 1. Starting from 0 also
    // makes the check below fail when no merge report came at all.
    double merged = 0;
    for (; at < r.size() && r[at].message == QLatin1String("Merging all pages"); ++at) {
        ASSERT_TRUE(r[at].progress);
        EXPECT_GE(*r[at].progress, merged);
        merged = *r[at].progress;
    }
    EXPECT_DOUBLE_EQ(merged, 1.0);
    // Exactly one report may be left, so the clean-up is announced once and nothing follows it.
    ASSERT_EQ(at, r.size() - 1);
    EXPECT_EQ(r[at], PDFGenerator::Progress(QStringLiteral("Cleaning up")));

    EXPECT_FALSE(workingFolderExists());

    savePagePicture(*outcome.result, 1, QStringLiteral("cover"));
    // savePagePicture() is given page numbers from 1. The first entry in stems is page 2 of the
    // file, after the cover, hence the 2 added to the index.
    savePagePicture(*outcome.result, stems.indexOf(QStringLiteral("bravo")) + 2, QStringLiteral("numbered-page"));
}

// Without numbers the bands stay empty; in one document the numbers start at 1.
TEST_F(PdfExport, NumbersOffAndOneDocument) {
    struct Case {
        Split split;
        bool numbers;
    };
    const QList<EntryV3::Ptr> entries = threeEntries(500);
    // All three days lie in January 2024, so the month split gives one document just as no split
    // does, and only the day split gives three.
    for (const Case& c : {Case{Split::day, false}, Case{Split::none, true}, Case{Split::month, true}}) {
        SCOPED_TRACE(int(c.split));
        PDFGenerator generator(entries);
        const int countsBefore = int(expectedPageCounts().size());
        const ExportOutcome outcome = exportJournal(generator, c.split, false, c.numbers);
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(expectedPageCounts().size() - countsBefore, c.split == Split::day ? 3 : 1);
        const QList<Page> pages = readPages(*outcome.result);
        ASSERT_FALSE(pages.isEmpty());
        for (int p = 0; p < pages.size(); ++p) {
            QStringList band;
            for (const Word& w : pages[p].words)
                if (w.yMin >= kBandTop) band << w.text;
            // There is no cover here, so the first page is number 1 and index p carries p + 1.
            // With numbers off the band must hold no word at all.
            EXPECT_EQ(band, c.numbers ? QStringList{QString::number(p + 1)} : QStringList()) << "page " << p + 1;
        }
        EXPECT_FALSE(workingFolderExists());
    }
}

TEST_F(PdfExport, SingleEntryNamedByItsDate) {
    // 1700000000 is 2023-11-14 22:13:20 UTC, while the name expected below says 23:13:20: file
    // names use local time, and the tests run an hour ahead of UTC.
    const EntryV3::Ptr dated1 = loaded(QStringLiteral("ENTRY_DATED"), dated(1700000000), bodyOf(QStringLiteral("alpha"), 900),
                                       {{QStringLiteral("photo one.jpg"), jpegPicture(1600, 1200)}});
    const auto journal = snapshot(groupFolder());
    const QString expected = Paths::documentsDirectory() + QStringLiteral("/Penmoor Export 20231114 231320.pdf");
    // An older export of the same name is replaced, and so is each run's file by the next.
    testsupport::writeFile(expected, "an older export");
    // Listed after the older export was written, so the comparison at the end shows that both runs
    // replaced that file and added none beside it.
    const QStringList documentsBefore = documentsItems();

    // Compared with the file's modification time to prove that a run wrote it anew. It is moved on
    // after each run, otherwise the second could pass with the file of the first.
    QDateTime started = QDateTime::currentDateTime();
    for (int run = 0; run < 2; ++run) {
        PDFGenerator generator(dated1);
        ExportOutcome outcome;
        generator.generatePDFfileFromEntryAndGetURL([&](const std::optional<QString>& result) {
            ++outcome.completions;
            outcome.result = result;
        });
        ASSERT_TRUE(waitForCompletion(outcome));
        EXPECT_EQ(outcome.completions, 1);
        // Comparing the optional itself also catches a failed export, as an empty optional equals
        // no path.
        ASSERT_EQ(outcome.result, expected);
        const QFileInfo written(expected);
        EXPECT_GE(written.lastModified(), started);
        started = QDateTime::currentDateTime();
        const QList<Page> pages = readPages(expected);
        ASSERT_GE(pages.size(), 2);
        for (int p = 0; p < pages.size(); ++p) {
            QStringList band;
            for (const Word& w : pages[p].words)
                if (w.yMin >= kBandTop) band << w.text;
            EXPECT_EQ(band, QStringList{QString::number(p + 1)});
        }
        EXPECT_TRUE(runPdfTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), expected})
                        .contains(QStringLiteral("1600  1200")));
        // No page file may be left in the entry's own folder, which is part of the journal.
        EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("ENTRY_DATED")) + QStringLiteral("/export_tmp.html")));
        EXPECT_FALSE(workingFolderExists());
        EXPECT_EQ(snapshot(groupFolder()), journal);
        if (run == 0) {
            savePagePicture(expected, 1, QStringLiteral("single-entry"));
            savePagePicture(expected, int(pages.size()), QStringLiteral("single-entry-photo"));
        }
    }
    EXPECT_EQ(documentsItems(), documentsBefore);

    // An available entry always has a date; the name of one without is made alone.
    EXPECT_EQ(PDFGenerator::singleEntryFileName(std::nullopt), QStringLiteral("Penmoor Export UnknownDate.pdf"));
}

// A seam that makes one document's load fail, as a missing file does.
class FailingSecondLoad : public PDFGenerator {
public:
    using PDFGenerator::PDFGenerator;
    // Counts for as long as the object lives and is never set back, so one object serves for one
    // export.
    int loads = 0;

protected:
    void loadWorkingFile(const QUrl& url) override {
        if (++loads == 2) {
            // The base class is still asked to load, only with a path that does not exist, so the
            // failure arrives the way a real one would instead of being made up here.
            PDFGenerator::loadWorkingFile(QUrl::fromLocalFile(testsupport::sandboxRoot() + QStringLiteral("/no such page.html")));
            return;
        }
        PDFGenerator::loadWorkingFile(url);
    }
};

// The renderer program killed from outside while the cover page loads.
class CoverRendererKilled : public PDFGenerator {
public:
    using PDFGenerator::PDFGenerator;

protected:
    // The load is started first and the renderers killed after it, so they end while the cover is
    // on its way. Other pages load undisturbed, which puts the failure after the contents have
    // been rendered.
    void loadWorkingFile(const QUrl& url) override {
        PDFGenerator::loadWorkingFile(url);
        if (!url.fileName().startsWith(QStringLiteral("front_page"))) return;
        for (const pid_t pid : testsupport::rendererProgramsUnder(::getpid())) ::kill(pid, SIGKILL);
    }
};

// Each case ends an export at a different stage, and one set of checks then asks the same of them
// all: one completion, no result, the right reason, and no trace in the journal, in Documents or
// in the working folders.
TEST_F(PdfExport, FailuresLeaveNothingBehind) {
    const QList<EntryV3::Ptr> entries = threeEntries(300);
    const auto journal = snapshot(groupFolder());
    const QStringList documentsBefore = documentsItems();

    struct Case {
        const char* name;
        std::function<ExportOutcome()> run;
        std::optional<Reason> reason;
        QString detail = {};  // what the user is told, when there is more than the reason
    };
    // Kept outside the cases because the checks after a run still ask it for the reason and the
    // detail, and because the cancelling handler must reach the generator that is running.
    std::unique_ptr<PDFGenerator> generator;
    const QString templates = testsupport::makeTempDir(QStringLiteral("templates"));
    // An export cancelled at the first report with this message.
    const auto cancelAt = [&](const QString& message) {
        // The message is copied, since the string passed in is a temporary that is gone by the
        // time the case runs. The entries and the generator outlive the cases and are taken by
        // reference.
        return [&, message] {
            generator = std::make_unique<PDFGenerator>(entries);
            bool cancelled = false;
            return exportJournal(*generator, Split::day, true, true, std::nullopt, [&](const PDFGenerator::Progress& p) {
                // The same message can be reported many times; the flag makes sure that only the
                // first of them cancels.
                if (!cancelled && p.message == message) {
                    cancelled = true;
                    generator->cancel();
                }
            });
        };
    };
    const QList<Case> cases{
        {"no month template",
         [&] {
             for (const char* name : {"single_entry_template", "full_journal_template", "journal_day_template",
                                      "front_page_template"})
                 QFile::copy(QStringLiteral(":/export/%1.html").arg(QLatin1String(name)),
                             templates + QStringLiteral("/%1.html").arg(QLatin1String(name)));
             // The folder now holds the template of the day split and the other three, but not the
             // month's. The export is expected to fail even though it does not split by month.
             ExportTemplates::setRoot(templates);
             generator = std::make_unique<PDFGenerator>(entries);
             ExportOutcome o = exportJournal(*generator, Split::day, true, true);
             // Put back before the case returns, as the cases after it need the full set of
             // templates.
             ExportTemplates::setRoot(QString());
             return o;
         },
         Reason::templateMissing},
        {"document 2 of 3 fails to load",
         [&] {
             // The second load is the entry of January 16. The detail names it by its local time,
             // so 10:00 UTC reads as 11:00 AM.
             generator = std::make_unique<FailingSecondLoad>(entries);
             return exportJournal(*generator, Split::day, true, true);
         },
         Reason::render,
         QStringLiteral("The page of the entry of Tuesday, January 16, 2024 at 11:00\u202fAM was not printed: "
                        "it could not be loaded")},
        {"the renderer ends while the cover loads",
         [&] {
             generator = std::make_unique<CoverRendererKilled>(entries);
             return exportJournal(*generator, Split::day, true, true);
         },
         Reason::render,
         QStringLiteral("The cover page was not printed: its renderer stopped unexpectedly.")},
        {"cancel at the first rendering report", cancelAt(QStringLiteral("Rendering contents")), Reason::cancelled},
        {"cancel at the first merge report", cancelAt(QStringLiteral("Merging all pages")), Reason::cancelled},
        {"day split, empty range, no cover",
         [&] {
             generator = std::make_unique<PDFGenerator>(entries);
             // The range holds none of the entries and there is no cover, so nothing is left to
             // print and that counts as a failure. With a cover the same range succeeds, as
             // EmptyRangeWithCoverGivesTheCoverAlone shows.
             return exportJournal(*generator, Split::day, false, true, PDFGenerator::DateRange{Date(0), Date(1000)});
         },
         Reason::noEntries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportOutcome outcome = c.run();
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(generator->failureReason(), c.reason);
        // Only the beginning is compared, as more text may follow it. Cases without a detail of
        // their own are not checked for one.
        if (!c.detail.isEmpty()) {
            EXPECT_TRUE(generator->failureDetail().startsWith(c.detail)) << generator->failureDetail().toStdString();
        }
        EXPECT_FALSE(workingFolderExists());
        EXPECT_EQ(documentsItems(), documentsBefore);
        EXPECT_EQ(snapshot(groupFolder()), journal);
        // Done after the last check that reads it, so that each case starts with no generator left
        // from the one before.
        generator.reset();
    }
}

// A picture far larger than a page shows does not hold the journal up: a
// photo goes in at the size the page shows, a picture too large to scale is
// named in its place, and the entry prints alike alone and in its journal.
TEST_F(PdfExport, HugePicturesLeaveTheJournalWhole) {
    QList<EntryV3::Ptr> entries = threeEntries(300);
    // An hour after the second entry, so both fall on the same day, and index 2 below keeps the
    // list in date order. Its pictures are one too large to scale, one that has a PNG's opening
    // bytes but no image behind them, and one that only needs scaling.
    const EntryV3::Ptr pictures =
        loaded(QStringLiteral("ENTRY_PICTURES"), dated(kDay2 + 3600), bodyOf(QStringLiteral("delta"), 50),
               {{QStringLiteral("huge.png"), blankPng(20000, 20000)},
                {QStringLiteral("broken.png"), QByteArray("\x89PNG\r\n\x1a\nnot the rest")},
                {QStringLiteral("wide.jpg"), jpegPicture(4000, 3000)}});
    entries.insert(2, pictures);

    PDFGenerator generator(entries);
    const ExportOutcome outcome = exportJournal(generator, Split::day, false, true);
    ASSERT_TRUE(outcome.result) << generator.failureDetail().toStdString();
    const QList<Page> pages = readPages(*outcome.result);
    // Stays at -1 when no page names the huge picture, which the fatal check below catches before
    // the value is used as an index.
    int shownAt = -1;
    for (int p = 0; p < pages.size(); ++p)
        if (pages[p].text().contains(QStringLiteral("[huge.png]"))) shownAt = p;
    ASSERT_GE(shownAt, 0) << "the huge picture is not named";
    EXPECT_TRUE(pages[shownAt].text().contains(QStringLiteral("[broken.png]")));
    // The wide photo can be scaled, so it has to be printed and not named.
    EXPECT_FALSE(pages[shownAt].text().contains(QStringLiteral("[wide.jpg]")));
    const QList<int> widths = imageWidths(*outcome.result);
    EXPECT_TRUE(widths.contains(ExportPictures::kMaxWidth)) << "the wide photo is not in at page size";
    // Covers the pictures of the whole journal, the second entry's photo included.
    for (int width : widths) EXPECT_LE(width, ExportPictures::kMaxWidth);
    for (int p = 0; p < pages.size(); ++p)
        if (pages[p].text().contains(QStringLiteral("delta0001"))) savePagePicture(*outcome.result, p + 1, QStringLiteral("scaled-photo"));

    PDFGenerator single(pictures);
    ExportOutcome alone;
    single.generatePDFfileFromEntryAndGetURL([&](const std::optional<QString>& result) {
        ++alone.completions;
        alone.result = result;
    });
    ASSERT_TRUE(waitForCompletion(alone));
    ASSERT_TRUE(alone.result) << single.failureDetail().toStdString();
    // The pages are joined because it does not matter here which of them names the pictures.
    QString text;
    for (const Page& page : readPages(*alone.result)) text += page.text();
    EXPECT_TRUE(text.contains(QStringLiteral("[huge.png]")));
    EXPECT_TRUE(text.contains(QStringLiteral("[broken.png]")));
    // Exactly one image: the wide photo at its scaled width. The huge and the broken picture must
    // leave none in the file.
    EXPECT_EQ(imageWidths(*alone.result), QList<int>{ExportPictures::kMaxWidth});
    EXPECT_FALSE(workingFolderExists());
}

TEST_F(PdfExport, EmptyRangeWithCoverGivesTheCoverAlone) {
    PDFGenerator generator(threeEntries(100));
    const ExportOutcome outcome =
        exportJournal(generator, Split::day, true, true, PDFGenerator::DateRange{Date(0), Date(1000)});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(pageSizes(*outcome.result).size(), 1);
    EXPECT_FALSE(workingFolderExists());
}

// Makes the data folder impossible to create by placing it beneath a plain file, then checks that
// both ways of starting an export report this as a failure and complete once.
TEST_F(PdfExport, WorkingFolderThatCannotBeMade) {
    // Loaded while the data folder is still the usual one, as the entry itself must exist for the
    // export to get as far as its working folder.
    const EntryV3::Ptr entry = loaded(QStringLiteral("ENTRY_ONE"), dated(kDay1), "One");
    // The diagnostics log stays where it is: its place is worked out once.
    logURL();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString blocker = testsupport::makeTempDir(QStringLiteral("blocked")) + QStringLiteral("/file");
    testsupport::writeFile(blocker, "a file, not a folder");
    qputenv("XDG_DATA_HOME", (blocker + QStringLiteral("/data")).toUtf8());
    // A guard, so the variable is put back even when a fatal assertion leaves the test early;
    // later tests find their folders through it.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });

    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        const int failedBefore = logCount(QStringLiteral("failed to create pdf tmp export dir"));
        // The constructor decides the kind of export: an entry alone goes with the single-entry
        // call below, a list with the journal call, even a list of one.
        auto generator = single ? std::make_unique<PDFGenerator>(entry)
                                : std::make_unique<PDFGenerator>(QList<EntryV3::Ptr>{entry});
        ExportOutcome outcome;
        const auto done = [&](const std::optional<QString>& result) {
            ++outcome.completions;
            outcome.result = result;
        };
        if (single)
            generator->generatePDFfileFromEntryAndGetURL(done);
        else
            generator->generatePDFfileFromEntriesAndGetURL(QStringLiteral("x.pdf"), false, {}, true, Split::day,
                                                          std::nullopt, {}, {}, done);
        ASSERT_TRUE(waitForCompletion(outcome));
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(generator->failureReason(), Reason::workingFolder);
        // One more line for each run, so the failure is logged, and not logged twice.
        EXPECT_EQ(logCount(QStringLiteral("failed to create pdf tmp export dir")), failedBefore + 1);
    }
    EXPECT_FALSE(QFileInfo::exists(blocker + QStringLiteral("/data")));
}

// A second export started during the first is refused at once with a reason of its own, and the
// first goes on to its result as if nothing had happened.
TEST_F(PdfExport, OneRunAtATime) {
    const QList<EntryV3::Ptr> entries = threeEntries(200);
    PDFGenerator first(entries);
    PDFGenerator second(entries);
    ExportOutcome firstOutcome;
    ExportOutcome secondOutcome;
    first.generatePDFfileFromEntriesAndGetURL(QStringLiteral("Penmoor Export Default.pdf"), false, {}, true,
                                              Split::day, std::nullopt, {}, {}, [&](const std::optional<QString>& r) {
                                                  ++firstOutcome.completions;
                                                  firstOutcome.result = r;
                                              });
    // Nothing is waited for between the two calls, so the first export is still under way when
    // this one asks for its turn.
    second.generatePDFfileFromEntriesAndGetURL(QStringLiteral("Other.pdf"), false, {}, true, Split::day, std::nullopt,
                                               {}, {}, [&](const std::optional<QString>& r) {
                                                   ++secondOutcome.completions;
                                                   secondOutcome.result = r;
                                               });
    // The refusal is waited for first; it arrives through the completion handler like any other
    // outcome.
    ASSERT_TRUE(waitForCompletion(secondOutcome));
    EXPECT_FALSE(secondOutcome.result);
    EXPECT_EQ(second.failureReason(), Reason::busy);
    ASSERT_TRUE(waitForCompletion(firstOutcome));
    EXPECT_EQ(firstOutcome.completions, 1);
    EXPECT_EQ(firstOutcome.result, resultPath());
    // Looked at again only after the first export has ended, so a second completion arriving in
    // the meantime would be seen.
    EXPECT_EQ(secondOutcome.completions, 1);
    EXPECT_FALSE(QFileInfo::exists(Paths::documentsDirectory() + QStringLiteral("/Other.pdf")));
}

}  // namespace pdfrendering
