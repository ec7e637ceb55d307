/*
 * Checks the HTML written for an AttributedString, in two forms. The full document has a style
 * element whose numbered classes are used by the paragraphs and spans in the body. The fragment is
 * made from such a document: it keeps the style rules and the body, and replaces the numbered
 * class names with unique ones. The tests compare pieces of the output as plain strings, so
 * spacing and attribute order matter. Escaping, link filtering, font fallbacks and a large text
 * are covered as well.
 */
#include "RichTextTestUtil.h"

#include "core/richtext/HtmlWriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The size of 12 appears in the rules as 12.0px. The callback runs last and may change any of the
// defaults.
TextAttributes arial(std::function<void(TextAttributes&)> more = {}) {
    TextAttributes a = fontAttributes(QStringLiteral("Arial"), 12);
    a.foregroundColor = QColor(Qt::black);
    if (more)
        more(a);
    return a;
}

// Gives four paragraphs: a centred title, a body with one bold word, an empty one, and a last one
// formatted like the body. It also holds a line separator and a double space.
AttributedString twoParagraphStyles() {
    AttributedString s;
    s.append(QStringLiteral("Title\n"), arial([](TextAttributes& a) { a.alignment = ParagraphAlignment::Center; }));
    s.append(QStringLiteral("Body with "), arial());
    s.append(QStringLiteral("bold"), arial([](TextAttributes& a) { a.font->faceName = QStringLiteral("Arial-BoldMT"); }));
    s.append(QStringLiteral(" word\n\nlast\u2028line  two"), arial());
    return s;
}

TEST(RichTextHtml, DocumentHasStyleRulesAndBareParagraphs) {
    const QString html = *twoParagraphStyles().htmlString();
    EXPECT_TRUE(html.contains(QStringLiteral("<style type=\"text/css\">\np.p1 {")));
    EXPECT_TRUE(html.contains(QStringLiteral("text-align: center")));
    EXPECT_TRUE(html.contains(QStringLiteral("span.s1 {font-family: 'Arial', sans-serif; font-size: 12.0px; font-weight: bold")));
    // The last paragraph reuses p2 because its style equals the body's, while the empty one gets
    // its own class and a br to hold it open. Only the bold run needs a span; text in its
    // paragraph's own style is written bare.
    EXPECT_TRUE(html.contains(QStringLiteral("<body>\n<p class=\"p1\">Title</p>\n"
                                             "<p class=\"p2\">Body with <span class=\"s1\">bold</span> word</p>\n"
                                             "<p class=\"p3\"><br></p>\n"
                                             "<p class=\"p2\">last<br>line  two</p>\n</body>")))
        << html.toStdString();
    // An empty text has no paragraphs, not one empty paragraph.
    EXPECT_EQ(AttributedString().htmlString()->count(QStringLiteral("<p ")), 0);
}

// Every family named has a generic one after it, of its own kind: a web
// engine that refuses the stand-in offered for a missing family takes that,
// not its default serif face.
TEST(RichTextHtml, EveryFamilyHasAGenericFallback) {
    struct FamilyCase {
        const char* face;
        // Ends with the semicolon, so a match also proves that the generic family is the last one
        // in the list.
        const char* declaration;
    };
    const FamilyCase cases[] = {
        {"Arial", "font-family: 'Arial', sans-serif;"},
        {"Arial-BoldMT", "font-family: 'Arial', sans-serif;"},
        {"HelveticaNeue-Italic", "font-family: 'Helvetica Neue', sans-serif;"},
        {"TimesNewRomanPSMT", "font-family: 'Times New Roman', serif;"},
        {"Georgia-Bold", "font-family: 'Georgia', serif;"},
        {"Noto Serif", "font-family: 'Noto Serif', serif;"},
        {"Noto Sans", "font-family: 'Noto Sans', sans-serif;"},
        {"CourierNewPS-BoldMT", "font-family: 'Courier New', monospace;"},
        {"Menlo-Regular", "font-family: 'Menlo', monospace;"},
        {"DejaVu Sans Mono", "font-family: 'DejaVu Sans Mono', monospace;"},
        {"Avenir Next", "font-family: 'Avenir Next', sans-serif;"},
    };
    for (const FamilyCase& c : cases) {
        AttributedString s;
        s.append(QStringLiteral("text"), fontAttributes(QString::fromLatin1(c.face), 12));
        const QString html = *s.htmlString();
        EXPECT_TRUE(html.contains(QLatin1String(c.declaration))) << c.face << ": " << html.toStdString();
    }
}

// The face name holds a quote and a closing style tag, so written as it stands it would end the
// CSS string and then the style element.
TEST(RichTextHtml, EscapesTextAndStyleValues) {
    AttributedString s;
    s.append(QStringLiteral("<script>alert(\"x\") & 'y'</script>"),
             arial([](TextAttributes& a) { a.font->faceName = QStringLiteral("Evil'</style><script>x</script>-Bold"); }));
    const QString html = *s.htmlString();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;alert(&quot;x&quot;) &amp; &#39;y&#39;&lt;/script&gt;")));
    EXPECT_EQ(html.count(QStringLiteral("<script")), 0);
    // The single match is the closing tag of the document's own style element.
    EXPECT_EQ(html.count(QStringLiteral("</style>")), 1);
}

TEST(RichTextHtml, OnlyWebAndMailLinksBecomeAnchors) {
    struct LinkCase {
        const char* link;
        const char* href;  // nullptr: no anchor
    };
    // The expected href is the written form: "&" becomes "&amp;" and an upper-case scheme is
    // lowered. A web link with a quote in it gets no anchor at all, and neither does a scheme
    // hidden behind a space or mixed case.
    const LinkCase cases[] = {
        {"https://example.com/a?b=1&c=2", "https://example.com/a?b=1&amp;c=2"},
        {"HTTP://example.com", "http://example.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"https://example.com/\"onmouseover=\"alert(1)", nullptr},
        {"javascript:alert(1)", nullptr},
        {" JavaScript:alert(1)", nullptr},
        {"data:text/html,<b>x</b>", nullptr},
        {"file:///etc/passwd", nullptr},
        {"ftp://example.com", nullptr},
        {"#anchor", nullptr},
        {"relative/page.html", nullptr},
    };
    for (const LinkCase& c : cases) {
        AttributedString s;
        s.append(QStringLiteral("before "), arial());
        s.append(QStringLiteral("linked"), arial([&](TextAttributes& a) { a.link = QString::fromLatin1(c.link); }));
        const QString html = *s.htmlString();
        // Refusing a link drops only the anchor; the linked words must stay in the output.
        EXPECT_TRUE(html.contains(QStringLiteral("linked"))) << c.link;
        if (c.href)
            EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"%1\">").arg(QString::fromLatin1(c.href)))) << html.toStdString();
        else
            EXPECT_FALSE(html.contains(QStringLiteral("<a "))) << c.link;
        EXPECT_FALSE(html.contains(QStringLiteral("onmouseover=\""))) << c.link;
    }
}

// Returns the names in document order with repeats kept, so an index stands for a certain element.
// Style rules are not matched, since they name classes with a dot and not with a class attribute.
QStringList classNames(const QString& fragment) {
    QStringList names;
    static const QRegularExpression pattern(QStringLiteral("class=\"([^\"]+)\""));
    for (const QRegularExpressionMatch& m : pattern.globalMatch(fragment))
        names << m.captured(1);
    return names;
}

TEST(RichTextHtml, FragmentRenamesClassesOnEveryCall) {
    const AttributedString text = twoParagraphStyles();
    const QString first = *text.htmlFragmentWithUniqueClasses();
    const QString second = *text.htmlFragmentWithUniqueClasses();

    EXPECT_TRUE(first.startsWith(QStringLiteral("<style type=\"text/css\">")));
    EXPECT_TRUE(first.endsWith(QStringLiteral("</body>")));
    EXPECT_FALSE(first.contains(QStringLiteral("<head>")));
    // Selectors and attributes are both listed, because renaming only one side would cut the
    // elements off from their rules.
    for (const char* old : {"p.p1 {", "p.p2 {", "p.p3 {", "span.s1 {", "class=\"p1\"", "class=\"p2\"", "class=\"s1\""})
        EXPECT_FALSE(first.contains(QString::fromLatin1(old))) << old;

    // The prefix puts a letter in front of the UUID, which can begin with a digit; an unescaped
    // CSS class name cannot.
    static const QRegularExpression uuidName(
        QStringLiteral("^pn-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QStringList names = classNames(first);
    // The five are the title, the body, its bold span, the empty paragraph and the last one. The
    // ASSERT also guards the indexing further down.
    ASSERT_EQ(names.size(), 5);
    for (const QString& name : names) {
        EXPECT_TRUE(uuidName.match(name).hasMatch()) << name.toStdString();
        // Each renamed class keeps its rule.
        EXPECT_TRUE(first.contains(QLatin1Char('.') + name + QStringLiteral(" {"))) << name.toStdString();
    }
    EXPECT_EQ(names[1], names[4]);  // both paragraphs of the second style

    // No name is shared between two calls, so both fragments can stand in one page without the
    // rules of one styling the other.
    for (const QString& name : classNames(second))
        EXPECT_FALSE(first.contains(name));
}

TEST(RichTextHtml, FragmentOfAnHtmlWithoutBodyIsNone) {
    EXPECT_FALSE(HtmlWriter::fragmentWithUniqueClasses(QStringLiteral("<html><style>p.p1 {}</style></html>")));
    // With no rule to rename, the class in the body is left as it is too.
    EXPECT_EQ(HtmlWriter::fragmentWithUniqueClasses(QStringLiteral("<body><p class=\"p1\">x</p></body>")),
              QStringLiteral("<body><p class=\"p1\">x</p></body>"));
    // Rules are renamed from 1 upwards and stop at the first gap.
    const QString fragment = *HtmlWriter::fragmentWithUniqueClasses(
        QStringLiteral("<style>p.p1 {a}\np.p3 {b}\np.p10 {c}</style><body><p class=\"p1\">x</p><p class=\"p3\">y</p></body>"));
    // There is no p2, so the search ends after p1 and p3 keeps its name in both rule and body. The
    // p10 rule also shows that renaming p1 must not touch a longer name that starts the same way.
    EXPECT_FALSE(fragment.contains(QStringLiteral("p.p1 {")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("p.p3 {b}")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("p.p10 {c}")));
    EXPECT_TRUE(fragment.contains(QStringLiteral("<p class=\"p3\">y</p>")));
}

TEST(RichTextHtml, FragmentOfAMegabyteText) {
    AttributedString text;
    const QString line = QStringLiteral("A line of diary text with a few words, ");
    int paragraphs = 0;
    // Stops at the first whole paragraph that brings the text to a million characters, so the
    // number of paragraphs is counted and not fixed.
    while (text.length() < 1'000'000) {
        text.append(line + QString::number(paragraphs) + QStringLiteral(" "), arial());
        text.append(QStringLiteral("styled"), arial([&](TextAttributes& a) {
                        // The blue value runs from 1 to 50 and starts again: paragraph 0 gives 1,
                        // 49 gives 50, and 50 gives 1. That makes 50 different span styles, so
                        // class numbers with two digits are renamed as well.
                        a.foregroundColor = QColor(0, 0, paragraphs % 50 + 1);
                    }));
        text.append(QStringLiteral("\n"), arial());
        ++paragraphs;
    }
    const std::optional<QString> fragment = text.htmlFragmentWithUniqueClasses();
    ASSERT_TRUE(fragment);
    // Each pass adds one paragraph and one styled run, so both counts must match exactly; the
    // final newline opens no further paragraph.
    EXPECT_EQ(fragment->count(QStringLiteral("<p class=\"pn-")), paragraphs);
    EXPECT_EQ(fragment->count(QStringLiteral("<span class=\"pn-")), paragraphs);
    EXPECT_FALSE(fragment->contains(QStringLiteral("class=\"s")));
    // Looks for the number written in the last paragraph, which shows that the text was not cut
    // short.
    EXPECT_TRUE(fragment->contains(QStringLiteral(" %1 ").arg(paragraphs - 1)));
}

}  // namespace
