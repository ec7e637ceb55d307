/*
 * Checks the HTML documents PDFGenerator builds from entries: how they are split by day, by month
 * or not at all, limited to a date range and filled from templates. The tests start from two
 * loaded entries one millisecond apart, on either side of a month change in Berlin, so a wrong
 * time zone or a range off by the smallest step shows up. They mostly go through build and search
 * the returned strings for headings and entry texts. The ICU locale and the template root are
 * shared state: the locale must be in place before dates are worked out or documents built, and
 * the root is reset after each test.
 */
#include "ExportTestSupport.h"

#include "exportimport/ExportEntryTexts.h"
#include "exportimport/ExportTemplates.h"
#include "exportimport/HtmlTemplate.h"

#include <QImage>

using namespace exporttest;
using Split = PDFGenerator::PDFSplitType;

namespace {

// Opens its own locale scope for the length of the call, so the result is Berlin time whatever
// scope the caller has. Months count from 1, so 4 is April.
double icuDateBerlin(int year, int month, int day) {
    IcuLocaleScope berlin("en_US", "Europe/Berlin");
    return icuDate(year, month, day);
}

// The last millisecond of March and the first of April 2024 in Berlin.
const double kMarchEnd = 1711922400.0 - 0.001;
// This is 22:00 UTC on 31 March, which is midnight in Berlin because summer time had begun that
// morning. Read in UTC, both instants would fall in March and the month tests would fail.
const double kAprilStart = 1711922400.0;

}  // namespace

class JournalHtml : public ExportTest {
protected:
    // The base class provides the storage root and the Berlin locale that the entries below need.
    // The ASSERT ties the literal seconds to the calendar, so a wrong constant stops the test here
    // and not in some later comparison.
    void SetUp() override {
        ExportTest::SetUp();
        ASSERT_EQ(icuDateBerlin(2024, 4, 1), kAprilStart);
        march = loaded(QStringLiteral("ENTRY_MARCH"), dated(kMarchEnd), "In March");
        april = loaded(QStringLiteral("ENTRY_APRIL"), dated(kAprilStart), "In April");
    }
    void TearDown() override {
        // The root is static, so a folder set by one test would otherwise still be used by the
        // next.
        ExportTemplates::setRoot(QString());
        ExportTest::TearDown();
    }

    // The default list has April before March, so documents in date order show that the generator
    // does not just keep the given order. An empty list means this default, so an empty journal
    // cannot be tested through here. A failed build is recorded and returned as an empty list.
    QStringList build(Split split, const std::optional<PDFGenerator::DateRange>& range = std::nullopt,
                      QList<EntryV3::Ptr> entries = {}) const {
        if (entries.isEmpty()) entries = {april, march};
        const std::optional<QStringList> documents = PDFGenerator(entries).generateHTMLFromEntries(split, range);
        EXPECT_TRUE(documents);
        return documents.value_or(QStringList());
    }

    EntryV3::Ptr march;
    EntryV3::Ptr april;
};

TEST_F(JournalHtml, MonthsAcrossTheEndOfMarch) {
    const QString marchHeading = QStringLiteral("<h2 class=\"heading\">March 2024</h2>");
    const QString aprilHeading = QStringLiteral("<h2 class=\"heading\">April 2024</h2>");

    // One document for each month, the earlier first, though the entries went in the other way
    // round.
    const QStringList byMonth = build(Split::month);
    ASSERT_EQ(byMonth.size(), 2);
    EXPECT_TRUE(byMonth[0].contains(marchHeading) && byMonth[0].contains(QStringLiteral("In March")));
    EXPECT_FALSE(byMonth[0].contains(QStringLiteral("In April")));
    EXPECT_TRUE(byMonth[1].contains(aprilHeading) && byMonth[1].contains(QStringLiteral("In April")));

    const QStringList one = build(Split::none);
    ASSERT_EQ(one.size(), 1);
    // The three comparisons together pin the order: March heading, March text, April heading,
    // April text.
    EXPECT_LT(one[0].indexOf(marchHeading), one[0].indexOf(QStringLiteral("In March")));
    EXPECT_LT(one[0].indexOf(QStringLiteral("In March")), one[0].indexOf(aprilHeading));
    EXPECT_LT(one[0].indexOf(aprilHeading), one[0].indexOf(QStringLiteral("In April")));
    // The template's sample is left out: its marker is gone, so the comment runs over it.
    EXPECT_FALSE(one[0].contains(QStringLiteral("#TEMPLATE-->")));

    // The entries are a millisecond apart but on different days, hence two documents.
    const QStringList byDay = build(Split::day);
    ASSERT_EQ(byDay.size(), 2);
    EXPECT_TRUE(byDay[0].contains(QStringLiteral("data-fill=\"March 2024\">March 2024</div>")));
    EXPECT_TRUE(byDay[0].contains(QStringLiteral("In March")));
    EXPECT_TRUE(byDay[1].contains(QStringLiteral("data-fill=\"April 2024\">April 2024</div>")));
    // The header the day documents leave unfilled stays, hidden.
    EXPECT_TRUE(byDay[1].contains(QStringLiteral("data-fill=\"#HEADER#\">#HEADER#</div>")));
    // In CSS, \23 followed by a space is an escaped #, so this selector matches the unfilled
    // #HEADER# value without itself containing the placeholder text that filling looks for.
    EXPECT_TRUE(byDay[1].contains(QStringLiteral("[data-fill=\"\\23 HEADER\\23 \"]")));
}

TEST_F(JournalHtml, MonthHeadingsFollowTheLocale) {
    // Has to be open before build, since the headings are formatted there. The zone stays Berlin,
    // so the split is the same as in English; only März tells the languages apart, as April is
    // spelled alike in both.
    IcuLocaleScope german("de_DE", "Europe/Berlin");
    const QStringList byMonth = build(Split::month);
    ASSERT_EQ(byMonth.size(), 2);
    EXPECT_TRUE(byMonth[0].contains(QStringLiteral("<h2 class=\"heading\">März 2024</h2>")));
    EXPECT_TRUE(byMonth[1].contains(QStringLiteral("<h2 class=\"heading\">April 2024</h2>")));
}

TEST_F(JournalHtml, RangeEndsBelongToIt) {
    struct Case {
        const char* name;
        double start;
        double end;
        QStringList expected;  // the texts in the `none` document
        int months;            // documents of a `month` split
    };
    const QString m = QStringLiteral("In March"), a = QStringLiteral("In April");
    // With the entries 1 ms apart, a start 1 ms after March's entry is exactly April's instant,
    // and an end 1 ms before April's entry is exactly March's, so those cases also test an
    // inclusive end. The fourth range runs from 0.5 to 0.8 ms after March's entry: valid, but with
    // nothing in it.
    const Case cases[] = {
        {"both ends on the entries", kMarchEnd, kAprilStart, {m, a}, 2},
        {"start 1 ms after March's entry", kMarchEnd + 0.001, kAprilStart, {a}, 1},
        {"end 1 ms before April's entry", kMarchEnd, kAprilStart - 0.001, {m}, 1},
        {"range between them", kMarchEnd + 0.0005, kAprilStart - 0.0002, {}, 0},
        {"range in another year", icuDateBerlin(2020, 1, 1), icuDateBerlin(2020, 12, 31), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PDFGenerator::DateRange range{Date(c.start), Date(c.end)};
        const QStringList one = build(Split::none, range);
        // An unsplit export gives one document even when the range holds no entry, whereas the
        // month and day splits below then give none.
        ASSERT_EQ(one.size(), 1) << "one document, even an empty one";
        for (const QString& text : {m, a})
            EXPECT_EQ(one[0].contains(text), c.expected.contains(text)) << text.toStdString();
        // Matches the section tag together with the heading that follows it, so each month section
        // counts once.
        EXPECT_EQ(countOf(one[0], QStringLiteral("<section class=\"month\">\n<h2")), c.months)
            << "a month wholly outside adds no section";
        EXPECT_EQ(build(Split::month, range).size(), c.months);
        // Each entry has a day to itself, so the number of day documents equals the number of
        // expected texts.
        EXPECT_EQ(build(Split::day, range).size(), c.expected.size());
    }
}

TEST_F(JournalHtml, EmptyJournal) {
    // Calls the generator directly, because build would replace an empty list with the two default
    // entries.
    const std::optional<QStringList> none = PDFGenerator(QList<EntryV3::Ptr>()).generateHTMLFromEntries(Split::none, std::nullopt);
    ASSERT_TRUE(none);
    ASSERT_EQ(none->size(), 1);
    // The expected text is made from the current template with both markers emptied, so the test
    // survives changes to the template's wording.
    EXPECT_EQ(none->first(), HtmlTemplate::filled(*ExportTemplates::templateText(QStringLiteral("full_journal_template")),
                                                  {{QStringLiteral("#TEMPLATE-->"), QString()},
                                                   {QStringLiteral("#CONTENT#"), QString()}}));
    for (const Split split : {Split::day, Split::month})
        EXPECT_EQ(PDFGenerator(QList<EntryV3::Ptr>()).generateHTMLFromEntries(split, std::nullopt), QStringList());
    // A null entry is a failure and gives no list at all, unlike an empty journal, which gives a
    // valid result.
    EXPECT_FALSE(PDFGenerator(EntryV3::Ptr()).generateHTMLFromEntries(Split::none, std::nullopt));
}

TEST_F(JournalHtml, EntriesNotAvailableAndUndated) {
    // Not loaded: dated by its folder only.
    const QString notLoadedId = QStringLiteral("ENTRY_NOT_LOADED");
    // Nothing calls queryData on this entry, so it stays unloaded. An hour before the end of March
    // still puts it in the same month and day as the March entry.
    writeEntryFolder(notLoadedId, dated(kMarchEnd - 3600), "Unread words");
    const EntryV3::Ptr notLoaded = EntryV3::get(entrytest::kGroup, notLoadedId, root);
    ASSERT_FALSE(notLoaded->loaded());
    ASSERT_TRUE(notLoaded->date());
    // Still downloading: its metadata is read, its text is not to be trusted yet.
    const EntryV3::Ptr downloading = writeEntryFolder(QStringLiteral("ENTRY_DOWNLOADING"), dated(kMarchEnd - 7200),
                                                      "Gone words", {{QStringLiteral("p.png"), "x"}});
    // iCloud leaves a hidden file of this form, a leading dot and an .icloud suffix, in place of
    // one not yet downloaded. It must exist before queryData, which looks at the folder and then
    // reports the entry as downloading.
    testsupport::writeFile(file(QStringLiteral("ENTRY_DOWNLOADING"), QStringLiteral(".Diary_INFO.txt.icloud")), "");
    downloading->queryData(false, false);
    ASSERT_TRUE(downloading->downloading());
    ASSERT_EQ(downloading->attachmentNames(), QStringList{QStringLiteral("p.png")});
    // Undated: never loaded and no folder of its own.
    const EntryV3::Ptr undated = std::make_shared<EntryV3>(root, entrytest::kGroup, QStringLiteral("ENTRY_NOWHERE"));
    // Its id was never written to disk, so there is no folder to take a date from.
    ASSERT_FALSE(undated->date());

    for (const Split split : {Split::none, Split::month, Split::day}) {
        SCOPED_TRACE(int(split));
        // Joined into one string so that the same counts hold for every split, however many
        // documents it makes.
        const QString all = build(split, std::nullopt, {notLoaded, downloading, undated, march}).join(QStringLiteral("\n"));
        // One for the unloaded entry and one for the downloading one. March has its text, and the
        // undated entry is left out; were it included, there would be three.
        EXPECT_EQ(countOf(all, QStringLiteral("[Data Unavailable]")), 2);
        EXPECT_FALSE(all.contains(QStringLiteral("Unread words")));
        EXPECT_FALSE(all.contains(QStringLiteral("Gone words")));
        EXPECT_TRUE(all.contains(QStringLiteral("In March")));
        ExportEntryTexts texts;
        // Only the text is withheld: both entries keep their titles, and the downloading one keeps
        // its picture.
        EXPECT_TRUE(all.contains(texts.title(*notLoaded)));
        EXPECT_TRUE(all.contains(texts.title(*downloading)));
        EXPECT_TRUE(all.contains(QStringLiteral("<img class='image' src=\"") + file(QStringLiteral("ENTRY_DOWNLOADING"), QStringLiteral("p.png")) +
                                 QStringLiteral("\" alt='image'>\n")));
        EXPECT_FALSE(all.contains(QStringLiteral("ENTRY_NOWHERE")));
    }
}

TEST_F(JournalHtml, EverySplitNeedsAllFourTemplates) {
    // The copies are made before setRoot, while templateText still reads the regular templates.
    // Only the month template is left out.
    const QString folder = testsupport::makeTempDir(QStringLiteral("templates"));
    for (const char* name : {"full_journal_template", "journal_day_template", "single_entry_template"}) {
        testsupport::writeFile(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".html"),
                               ExportTemplates::templateText(QLatin1String(name))->toUtf8());
    }
    ExportTemplates::setRoot(folder);
    for (const Split split : {Split::day, Split::month, Split::none}) {
        SCOPED_TRACE(int(split));
        // The one missing template fails the day and unsplit exports too, not just the month
        // split.
        EXPECT_FALSE(PDFGenerator(QList<EntryV3::Ptr>{march, april}).generateHTMLFromEntries(split, std::nullopt));
    }
    // Read anew at every build: once it is there, builds work.
    testsupport::writeFile(folder + QStringLiteral("/journal_month_template.html"), "<section>#TITLE# #CONTENT#</section>");
    // The root is not set again, and two placeholders are enough for a working month template.
    EXPECT_TRUE(PDFGenerator(QList<EntryV3::Ptr>{march}).generateHTMLFromEntries(Split::month, std::nullopt));
}

// Three outcomes: a TIFF is embedded as JPEG data, a HEIC that cannot be decoded falls back to a
// link to its file, and a PNG is linked as it is. The PNG's bytes are no real image, so it is
// evidently not decoded on the way.
TEST_F(JournalHtml, PicturesTheWebViewCannotShow) {
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString tiffPath = testsupport::makeTempDir(QStringLiteral("pictures")) + QStringLiteral("/scan.tif");
    // Qt writes TIFF only when an image plugin for it is present; without one the test stops here,
    // not at a puzzling count later.
    ASSERT_TRUE(picture.save(tiffPath, "TIFF"));
    // The upper-case extension checks that the file type is recognised regardless of case.
    const EntryV3::Ptr e = loaded(QStringLiteral("ENTRY_PICTURES"), dated(kMarchEnd - 60), "Pictures",
                                  {{QStringLiteral("Scan.TIF"), testsupport::readFile(tiffPath)},
                                   {QStringLiteral("my scan.heic"), "not a picture at all"},
                                   {QStringLiteral("photo.png"), "png"}});
    // If the build failed, value(0) gives an empty string where an index would run past the end.
    const QString document = build(Split::none, std::nullopt, {e}).value(0);
    EXPECT_EQ(countOf(document, QStringLiteral("<img class='image' src=\"data:image/jpeg;base64,")), 1);
    // The embedded data takes the place of the link, so the file name no longer appears.
    EXPECT_FALSE(document.contains(QStringLiteral("Scan.TIF")));
    QString heicPath = file(QStringLiteral("ENTRY_PICTURES"), QStringLiteral("my scan.heic"));
    // Spaces in a path are percent-encoded in the src attribute, so my scan.heic appears as
    // my%20scan.heic.
    heicPath.replace(QLatin1Char(' '), QStringLiteral("%20"));
    EXPECT_TRUE(document.contains(QStringLiteral("<img class='image' src=\"") + heicPath + QStringLiteral("\" alt='image'>\n")))
        << document.toStdString();
    EXPECT_TRUE(document.contains(QStringLiteral("<img class='image' src=\"") +
                                  file(QStringLiteral("ENTRY_PICTURES"), QStringLiteral("photo.png")) + QStringLiteral("\"")));
    // The file name and the reason must stand in the same log line; two separate lines would not
    // count.
    bool logged = false;
    for (const QString& line : testsupport::logMessages())
        logged |= line.contains(QStringLiteral("my scan.heic")) && line.contains(QStringLiteral("could not be converted"));
    EXPECT_TRUE(logged);
}
