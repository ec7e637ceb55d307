/*
 * Checks the pieces an export document is put together from: the template texts, the filling and
 * escaping that put an entry's words into them, the front page, the progress line, and the page
 * geometry with its numbering. Templates are loaded by name and filled by replacing placeholders
 * such as #TITLE#, so their wording and HtmlTemplate have to agree. Nearly everything is a table
 * of inputs and exact results, and nothing here loads or prints a page.
 */
#include "exportimport/CustomPrintPageRenderer.h"
#include "exportimport/ExportTemplates.h"
#include "exportimport/HtmlTemplate.h"
#include "exportimport/PDFGenerator.h"
#include "platform/ColorEmoji.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(ExportTemplatesText, EveryTemplateIsSelfContainedBlackOnWhiteUtf8) {
    struct Case {
        const char* name;
        QStringList placeholders;
        bool wholePage;
    };
    // The month and day templates are not whole pages, so the rule for the page's colours is not
    // asked of them; the other checks hold for the five alike.
    const Case cases[] = {
        {"single_entry_template",
         {QStringLiteral("#TITLE#"), QStringLiteral("#HEADER#"), QStringLiteral("#HEADING#"), QStringLiteral("#TEXT#"),
          QStringLiteral("#IMAGES#")},
         true},
        {"full_journal_template", {QStringLiteral("#TEMPLATE-->"), QStringLiteral("#CONTENT#")}, true},
        {"journal_month_template", {QStringLiteral("#TITLE#"), QStringLiteral("#CONTENT#")}, false},
        {"journal_day_template", {QStringLiteral("#TITLE#"), QStringLiteral("#TEXT#"), QStringLiteral("#IMAGES#")}, false},
        {"front_page_template", {QStringLiteral("#TITLE#")}, true},
    };
    // The [^}]* keeps the match inside one rule, and height: auto has to follow max-width
    // directly. Together they shrink a wide picture to the page without distorting it.
    static const QRegularExpression imageRule(
        QStringLiteral(R"(img\.image\s*\{[^}]*max-width:\s*100%;\s*height:\s*auto)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> text = ExportTemplates::templateText(QLatin1String(c.name));
        ASSERT_TRUE(text);
        // Without it Chromium reads the page as windows-1252.
        EXPECT_TRUE(text->contains(QStringLiteral("<meta charset=\"utf-8\">")));
        for (const QString& placeholder : c.placeholders) EXPECT_TRUE(text->contains(placeholder)) << placeholder.toStdString();
        // Anything that would run code or fetch a resource is banned, in any case of letters. Even
        // "src=" may not stand in a template, so pictures come in only through what is filled in.
        for (const char* banned : {"<script", "@page", "url(", "@import", "<link", "src=", "http:", "https:", "file:"})
            EXPECT_FALSE(text->contains(QLatin1String(banned), Qt::CaseInsensitive)) << banned;
        EXPECT_TRUE(text->contains(imageRule));
        EXPECT_TRUE(text->contains(QLatin1Char('\'') + ColorEmoji::fontFamily() + QLatin1Char('\'')));
        // The weight is part of the rule because headings are bold, and Chromium drops emoji in
        // bold text.
        EXPECT_TRUE(text->contains(QStringLiteral(".emoji { font-family: '") + ColorEmoji::fontFamily() +
                                   QStringLiteral("', sans-serif; font-weight: normal;")));
        if (c.wholePage) {
            EXPECT_TRUE(text->contains(QStringLiteral("background: #ffffff; color: #000000;")));
        }
    }
    // An unknown name gives no text at all, which a caller can tell from an empty template.
    EXPECT_FALSE(ExportTemplates::templateText(QStringLiteral("no_such_template")));
}

// A placeholder the single-entry template is not filled with stays, hidden
// by a rule that escapes its "#" so no filling ever reaches the rule.
TEST(ExportTemplatesText, UnfilledHeaderAndHeadingAreHidden) {
    const QString text = *ExportTemplates::templateText(QStringLiteral("single_entry_template"));
    // The "<" right after the placeholder shows that it is the element's whole content, next to
    // the same placeholder in the attribute.
    EXPECT_TRUE(text.contains(QStringLiteral("data-fill=\"#HEADER#\">#HEADER#<")));
    EXPECT_TRUE(text.contains(QStringLiteral("data-fill=\"#HEADING#\">#HEADING#<")));
    // In CSS "\23 " is an escaped "#", the space ending the escape. The selector therefore matches
    // data-fill="#HEADER#" although the characters "#HEADER#" never stand in the rule.
    EXPECT_TRUE(text.contains(QStringLiteral(R"([data-fill="\23 HEADER\23 "], [data-fill="\23 HEADING\23 "] { display: none; })")));
    const QString filled = HtmlTemplate::filled(text, {{QStringLiteral("#HEADER#"), QStringLiteral("Penmoor - Today")}});
    EXPECT_TRUE(filled.contains(QStringLiteral(R"([data-fill="\23 HEADER\23 "])"))) << "the rule is never filled";
    // Once filled, the attribute no longer equals the placeholder, so the hiding rule stops
    // matching and the header shows.
    EXPECT_TRUE(filled.contains(QStringLiteral("data-fill=\"Penmoor - Today\">Penmoor - Today<")));
}

// Text put in may come from a journal and look like a placeholder. With "#T##I#", where #T# gives
// "#I#" and #I# gives "img", one scan yields "#I#img"; replacing one placeholder after the other
// would yield "imgimg".
TEST(HtmlTemplateFill, OneScanNeverSearchesWhatItPutsIn) {
    struct Case {
        const char* name;
        QString text;
        QList<HtmlTemplate::Fill> fills;
        QString expected;
    };
    // The order of the fills does not matter, the position in the text does: in "#A#B#" the match
    // of #A# uses up the middle "#", so "B#" is left and #B# is not found. Removing "#TEMPLATE-->"
    // takes the end of an HTML comment away, which leaves that comment open.
    const Case cases[] = {
        {"every occurrence", QStringLiteral("#A# and #A#"), {{QStringLiteral("#A#"), QStringLiteral("x")}}, QStringLiteral("x and x")},
        {"inserted text holding a later placeholder", QStringLiteral("#T##I#"),
         {{QStringLiteral("#T#"), QStringLiteral("#I#")}, {QStringLiteral("#I#"), QStringLiteral("img")}},
         QStringLiteral("#I#img")},
        {"inserted text holding an earlier placeholder", QStringLiteral("#T##I#"),
         {{QStringLiteral("#I#"), QStringLiteral("#T#")}, {QStringLiteral("#T#"), QStringLiteral("t")}},
         QStringLiteral("t#T#")},
        {"inserted text holding itself", QStringLiteral("#T#"), {{QStringLiteral("#T#"), QStringLiteral("#T##T#")}},
         QStringLiteral("#T##T#")},
        {"placeholders sharing characters", QStringLiteral("#A#B#"),
         {{QStringLiteral("#A#"), QStringLiteral("1")}, {QStringLiteral("#B#"), QStringLiteral("2")}}, QStringLiteral("1B#")},
        {"case matters", QStringLiteral("#title#"), {{QStringLiteral("#TITLE#"), QStringLiteral("x")}}, QStringLiteral("#title#")},
        {"nothing to fill", QStringLiteral("plain"), {{QStringLiteral("#A#"), QStringLiteral("x")}}, QStringLiteral("plain")},
        {"removal", QStringLiteral("<!-- a #TEMPLATE--> b"), {{QStringLiteral("#TEMPLATE-->"), QString()}},
         QStringLiteral("<!-- a  b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HtmlTemplate::filled(c.text, c.fills), c.expected);
    }
}

// Both kinds of quote are escaped, so the result fits an attribute quoted either way. The "&" of
// an entity just made is not escaped again: "<" gives "&lt;", not "&amp;lt;".
TEST(HtmlTemplateFill, EscapesTextForElementsAndAttributes) {
    EXPECT_EQ(HtmlTemplate::escaped(QStringLiteral("R&D <b>\"x\" 'y'</b> ☀️")),
              QStringLiteral("R&amp;D &lt;b&gt;&quot;x&quot; &#39;y&#39;&lt;/b&gt; ☀️"));
}

// Chromium drops emoji in bold text and draws others from a text face in black and white.
TEST(HtmlTemplateFill, EmojiInHeadingsGetTheirOwnFace) {
    struct Case {
        QString text;
        QString expected;
    };
    // An emoji with its skin tone is two code points and has to stay in one span, or the tone
    // would be drawn apart. Digits and "#" count as emoji characters in Unicode, yet "2024" and
    // "#1" must stay plain text.
    const Case cases[] = {
        {QStringLiteral("☀️ Monday 🙂"),
         QStringLiteral("<span class=\"emoji\">☀️</span> Monday <span class=\"emoji\">🙂</span>")},
        {QStringLiteral("👍🏽<b>"), QStringLiteral("<span class=\"emoji\">👍🏽</span>&lt;b&gt;")},
        {QStringLiteral("2024 & #1"), QStringLiteral("2024 &amp; #1")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(HtmlTemplate::escapedWithEmoji(c.text), c.expected);
    }
}

// The brackets are taken out before escaping, so "<b>" leaves "b" and no "&lt;". A title that
// reads "#TITLE#" is shown as it is, and one made of brackets only still gives a document, with an
// empty heading.
TEST(FrontPageHtml, TitleLosesOnlyItsAngleBracketsAndIsEscaped) {
    struct Case {
        QString title;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("R&D <b>\"x\"</b>"), QStringLiteral("R&amp;D b&quot;x&quot;/b")},
        {QStringLiteral("My Journal ☀️"), QStringLiteral("My Journal <span class=\"emoji\">☀️</span>")},
        {QStringLiteral("#TITLE#"), QStringLiteral("#TITLE#")},
        {QStringLiteral("<<>>"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const std::optional<QString> html = PDFGenerator::frontPageHTML(c.title);
        ASSERT_TRUE(html);
        EXPECT_TRUE(html->contains(QStringLiteral("<h1 class=\"cover\">") + c.shown + QStringLiteral("</h1>")));
    }
}

// One decimal is kept: 0.0125 is 1.25 percent and becomes 1.3, where rounding halves to even would
// give 1.2. A message with a line break gets the percentage on a line of its own; without progress
// there are no parentheses, while a progress of 0.0 is still printed.
TEST(ExportProgress, DescriptionRoundsHalvesAwayFromZero) {
    struct Case {
        QString message;
        std::optional<double> progress;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Merging"), 0.4567, QStringLiteral("Merging (45.7%)")},
        {QStringLiteral("Merging"), 0.0125, QStringLiteral("Merging (1.3%)")},
        {QStringLiteral("Merging"), 0.0005, QStringLiteral("Merging (0.1%)")},
        {QStringLiteral("Merging PDFs"), 0.25, QStringLiteral("Merging PDFs (25.0%)")},
        {QStringLiteral("Merging"), 1.0, QStringLiteral("Merging (100.0%)")},
        {QStringLiteral("Merging"), 0.0, QStringLiteral("Merging (0.0%)")},
        {QStringLiteral("a\nb"), 0.25, QStringLiteral("a\nb\n(25.0%)")},
        {QStringLiteral("Cleaning up"), std::nullopt, QStringLiteral("Cleaning up")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(PDFGenerator::Progress(c.message, c.progress).description(), c.expected);
    }
}

TEST(PrintPageRenderer, GeometryAndPageNumbers) {
    EXPECT_EQ(CustomPrintPageRenderer::paperRect(), QRectF(0, 0, 595.2, 841.8));
    const QRectF printable = CustomPrintPageRenderer::printableRect();
    EXPECT_DOUBLE_EQ(printable.x(), 30);
    EXPECT_DOUBLE_EQ(printable.y(), 20);
    // 595.2 less 30 on both sides is 535.2; the height is 841.8 less the header's 20 and the
    // footer's 45, so 776.8. Subtracting such fractions is not exact, hence the tolerance.
    EXPECT_NEAR(printable.width(), 535.2, 1e-9);
    EXPECT_NEAR(printable.height(), 776.8, 1e-9);
    EXPECT_EQ(CustomPrintPageRenderer::headerHeight, 20);
    EXPECT_EQ(CustomPrintPageRenderer::footerHeight, 45);
    // These differ from paperRect, so the two sizes cannot stand in for each other.
    EXPECT_EQ(CustomPrintPageRenderer::pdfPageWidth, 612);
    EXPECT_EQ(CustomPrintPageRenderer::pdfPageHeight, 792);

    struct Case {
        bool pageNumbers;
        int firstPageIndex;
        int index;
        std::optional<int> number;
    };
    // The number is index - firstPageIndex + 1, and none below 1: with a first index of 1, page 0
    // has no number and page 1 is number 1. A negative first index continues an earlier count, so
    // -4 makes page 0 number 5. With numbers switched off the indexes do not matter.
    const Case cases[] = {
        {true, 0, 0, 1}, {true, 0, 2, 3}, {true, 1, 0, std::nullopt}, {true, 1, 1, 1},
        {true, -4, 0, 5}, {false, 0, 0, std::nullopt}, {false, -4, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageNumbers << ' ' << c.firstPageIndex << ' ' << c.index);
        CustomPrintPageRenderer renderer;
        renderer.pageNumbers = c.pageNumbers;
        renderer.firstPageIndex = c.firstPageIndex;
        EXPECT_EQ(renderer.pageNumber(c.index), c.number);
    }
    // A fresh renderer prints no numbers, so a caller has to ask for them.
    EXPECT_FALSE(CustomPrintPageRenderer().pageNumbers);
    EXPECT_EQ(CustomPrintPageRenderer().firstPageIndex, 0);
}
