/*
 * Checks the HTML made for a single entry: its title and header, the states in which no document
 * comes out, and the way attachments go in. Entries are written into the fixture's folder and
 * handed to PDFGenerator, whose output is searched for exact fragments instead of being compared
 * whole. The undated entry is the exception: it is filled from a dictionary and only its texts are
 * asked for.
 */
#include "ExportTestSupport.h"

#include "exportimport/ExportEntryTexts.h"

#include <QBuffer>
#include <QImage>

using namespace exporttest;

namespace {

// ICU 72 puts a narrow no-break space before AM and PM.
const QString kNarrowSpace = QString(QChar(0x202F));
// What kJanuary15 must read as on the device; the date cases expect this same text for entries
// from Los Angeles, Tokyo and Kolkata.
const QString kMondayEleven = QStringLiteral("Monday, January 15, 2024 at 11:00") + kNarrowSpace + QStringLiteral("AM");

QString emoji(const QString& text) { return QStringLiteral("<span class=\"emoji\">") + text + QStringLiteral("</span>"); }

// Closing tag included, so a title with anything extra before or after it does not match.
QString titleElement(const QString& title) { return QStringLiteral("<h1 class=\"title\">") + title + QStringLiteral("</h1>"); }
// The header stands twice, as attribute and as content. The template hides the element while the
// attribute still holds the placeholder, so both have to be filled.
QString headerElement(const QString& header) {
    return QStringLiteral("data-fill=\"") + header + QStringLiteral("\">") + header + QStringLiteral("</div>");
}

}  // namespace

class SingleEntryHtml : public ExportTest {};

// Title and header both show the device's time, whatever the entry's zone:
// one entry, one time in its document.
TEST_F(SingleEntryHtml, TitleAndHeaderDates) {
    struct Case {
        const char* name;
        QString zone;
        QString weather;
        QString mood;
        QString title;
    };
    // Shared by the whole table: the offset is the device's GMT+1 even for the entry in Tokyo.
    const QString header = QStringLiteral("Penmoor - ") + kMondayEleven + QStringLiteral(" GMT+1");
    // Weather goes before the date and mood after it, each set off by one space; an absent one
    // takes its space with it, so the plain case is the bare date.
    const Case cases[] = {
        {"entry in Los Angeles with weather and mood", QStringLiteral("America/Los_Angeles"), QStringLiteral("☀️"),
         QStringLiteral("🙂"), emoji(QStringLiteral("☀️")) + QLatin1Char(' ') + kMondayEleven + QLatin1Char(' ') + emoji(QStringLiteral("🙂"))},
        {"no weather or mood", QStringLiteral("America/Los_Angeles"), QString(), QString(), kMondayEleven},
        {"entry in Tokyo", QStringLiteral("Asia/Tokyo"), QStringLiteral("🌧️"), QString(), emoji(QStringLiteral("🌧️")) + QLatin1Char(' ') + kMondayEleven},
        {"entry in a half-hour zone", QStringLiteral("Asia/Kolkata"), QString(), QString(), kMondayEleven},
        {"entry without a zone", QString(), QString(), QStringLiteral("🙂"), kMondayEleven + QLatin1Char(' ') + emoji(QStringLiteral("🙂"))},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject metadata = dated(kJanuary15, c.zone);
        // Left out when empty, so the cases without weather or mood have no such key at all
        // instead of an empty value.
        if (!c.weather.isEmpty()) metadata.insert(EntryV3::Key::weather, c.weather);
        if (!c.mood.isEmpty()) metadata.insert(EntryV3::Key::mood, c.mood);
        // A folder of its own for each case, ENTRY_0 to ENTRY_4, so no case reads files left by
        // the one before.
        const EntryV3::Ptr e = loaded(QStringLiteral("ENTRY_%1").arg(n++), metadata);
        const std::optional<QString> html = PDFGenerator(e).generateHTMLFromEntry();
        ASSERT_TRUE(html);
        EXPECT_TRUE(html->contains(titleElement(c.title))) << html->toStdString();
        EXPECT_TRUE(html->contains(headerElement(header))) << html->toStdString();
    }
}

// An available entry always has a date, so the texts of one without are checked on their own.
TEST_F(SingleEntryHtml, EntryWithoutDate) {
    EntryV3 e(root, entrytest::kGroup, QStringLiteral("ENTRY_UNDATED"));
    e.loadDictionary({{EntryV3::Key::weather, QStringLiteral("☀️")}, {EntryV3::Key::mood, QStringLiteral("🙂")}}, false);
    // The fallback texts are reached only without a date, so the test stops here if the entry
    // found one somewhere.
    ASSERT_FALSE(e.date());
    ExportEntryTexts texts;
    EXPECT_EQ(texts.title(e), QStringLiteral("☀️ Unknown Date 🙂"));
    // The comparison is exact and includes the space at the end.
    EXPECT_EQ(texts.header(e), QStringLiteral("Penmoor - Unknown Date "));
}

// Besides the empty result, the log line that marks the start of generation must not appear again:
// an unavailable entry is turned away before any work is done on it.
TEST_F(SingleEntryHtml, EntriesNotAvailableGiveNoDocument) {
    const QString logLine = QStringLiteral("Generating single entry HTML");
    struct Case {
        const char* name;
        std::function<EntryV3::Ptr()> make;
    };
    // The table holds makers, not entries: each folder is written only when its case runs, inside
    // the trace that names it.
    const Case cases[] = {
        {"downloading",
         [&] {
             EntryV3::Ptr e = writeEntryFolder(QStringLiteral("ENTRY_DL"), dated(kJanuary15));
             // An iCloud placeholder beside the entry's files is enough for queryData to report
             // the entry as downloading.
             testsupport::writeFile(file(QStringLiteral("ENTRY_DL"), QStringLiteral(".Diary_INFO.txt.icloud")), "");
             e->queryData(false, false);
             EXPECT_TRUE(e->downloading());
             return e;
         }},
        {"invalidated",
         [&] {
             EntryV3::Ptr e = loaded(QStringLiteral("ENTRY_INV"), dated(kJanuary15));
             e->invalidate();
             return e;
         }},
        {"not loaded", [&] { return writeEntryFolder(QStringLiteral("ENTRY_NL"), dated(kJanuary15)); }},
        {"missing (no metadata)",
         [&] {
             // The empty metadata leaves a folder with text only, which queryData reports as
             // missing.
             writeEntry(QStringLiteral("ENTRY_MISS"), "text", QByteArray());
             EntryV3::Ptr e = entry(QStringLiteral("ENTRY_MISS"));
             e->queryData(false, false);
             EXPECT_TRUE(e->missing());
             return e;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryV3::Ptr e = c.make();
        // Guards the case itself: an entry that turned out available would make the checks below
        // say nothing about refusal.
        ASSERT_FALSE(e->available());
        const int before = logCount(logLine);
        EXPECT_FALSE(PDFGenerator(e).generateHTMLFromEntry());
        EXPECT_EQ(logCount(logLine), before);
    }
    // A null entry is accepted and gives no document either.
    EXPECT_FALSE(PDFGenerator(EntryV3::Ptr()).generateHTMLFromEntry());
}

// The names are percent-encoded for the src attribute, so "a b.jpg" becomes "a%20b.jpg". Neither
// file's bytes form a picture, and both are still referenced in the order they were given, the PDF
// in an img element like the other.
TEST_F(SingleEntryHtml, AttachmentsAreReferencedByNameInOrder) {
    const EntryV3::Ptr e = loaded(QStringLiteral("ENTRY_A"), dated(kJanuary15), "Hello",
                                  {{QStringLiteral("a b.jpg"), "not really a picture"},
                                   {QStringLiteral("notes.pdf"), "%PDF-1.4"}});
    const std::optional<QString> html = PDFGenerator(e).generateHTMLFromEntry();
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->contains(QStringLiteral("<div class=\"images\">"
                                              "<img class='image' src=\"a%20b.jpg\" alt='image'>\n"
                                              "<img class='image' src=\"notes.pdf\" alt='image'>\n"
                                              "</div>")))
        << html->toStdString();
}

// Chromium shows neither TIFF nor HEIC: such pictures go in as JPEG, whatever the case of the extension.
TEST_F(SingleEntryHtml, PicturesTheWebViewCannotShowAreEmbeddedAsJpeg) {
    QImage picture(8, 6, QImage::Format_ARGB32);
    // Half transparent on purpose: JPEG has no alpha, so the colour that comes out shows what the
    // picture was laid on.
    picture.fill(QColor(255, 0, 0, 128));
    QByteArray tiff;
    {
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, "TIFF"));
    }
    const EntryV3::Ptr e = loaded(QStringLiteral("ENTRY_T"), dated(kJanuary15), "Hello",
                                  {{QStringLiteral("Scan.TIF"), tiff}, {QStringLiteral("b.tiff"), tiff}});
    const std::optional<QString> html = PDFGenerator(e).generateHTMLFromEntry();
    ASSERT_TRUE(html);
    EXPECT_EQ(countOf(*html, QStringLiteral("<img class='image' src=\"data:image/jpeg;base64,")), 2);
    // The file name must not remain anywhere, or the page would still point at a picture Chromium
    // cannot draw.
    EXPECT_FALSE(html->contains(QStringLiteral("Scan.TIF")));

    // The 7 is the length of "base64,", so start is the first character of the data; the cut runs
    // from there to the attribute's closing quote. Only the first of the two pictures is decoded.
    const qsizetype start = html->indexOf(QStringLiteral("base64,")) + 7;
    const QByteArray jpeg = QByteArray::fromBase64(html->mid(start, html->indexOf(QLatin1Char('"'), start) - start).toLatin1());
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jpeg, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(8, 6));
    // Half-transparent red on white, not on black.
    EXPECT_GT(qGreen(decoded.pixel(4, 3)), 90);
}
