/*
 * Feeds RTF bytes to RtfReader and checks the text, the attributes and which inputs it refuses.
 * Fixture documents are compared run by run with strings made by build, while tables of short
 * snippets cover single rules of the format. The fixtures are also written out and read again,
 * which ties the reader to the writer. Later tests push nesting, counts and table sizes to
 * extremes, and hold isReadable to the same verdict as read. A refusal is an empty optional, so
 * tests check for a value before they look at the text in detail.
 */
#include "RichTextTestUtil.h"

#include "core/richtext/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A field left empty means that the attribute must be absent, not that it is ignored, because the
// strings are compared whole. The face and link pass through fromLatin1, so they cannot hold
// characters beyond Latin-1; the text is UTF-16 and can.
struct ExpectedRun {
    const char16_t* text;
    const char* face;
    double size;
    std::optional<QRgb> foreground = std::nullopt;
    std::optional<int> underline = std::nullopt;
    std::optional<QRgb> underlineColor = std::nullopt;
    std::optional<int> strike = std::nullopt;
    const char* link = nullptr;
    std::optional<ParagraphAlignment> alignment = std::nullopt;
};

// Entries are joined by append, which merges equal neighbours, so a run listed in two equal pieces
// still compares equal to one whole run.
AttributedString build(std::initializer_list<ExpectedRun> runs) {
    AttributedString s;
    for (const ExpectedRun& r : runs) {
        TextAttributes a = fontAttributes(QString::fromLatin1(r.face), r.size);
        if (r.foreground)
            a.foregroundColor = QColor::fromRgb(*r.foreground);
        // The optional is passed on as it is, so an empty one leaves the style unset. Turning it
        // into 0 would matter, since a style of 0 counts as rich formatting.
        a.underlineStyle = r.underline;
        if (r.underlineColor)
            a.underlineColor = QColor::fromRgb(*r.underlineColor);
        a.strikethroughStyle = r.strike;
        if (r.link)
            a.link = QString::fromLatin1(r.link);
        a.alignment = r.alignment;
        s.append(QString::fromUtf16(r.text), a);
    }
    return s;
}

// The length is taken up to the first zero byte, so a literal with an embedded zero would be cut
// there.
std::optional<AttributedString> read(const char* rtf) {
    return RtfReader::read(QByteArray(rtf));
}

TEST(RichTextRtfReader, CocoaFixtureReadsIntoRunsIsRichAndWritesBackEqual) {
    const QByteArray rtf = readFixture(QStringLiteral("cocoa-entry.rtf"));
    // The reader refuses empty input, so this check separates an empty fixture from a document
    // that could not be parsed.
    ASSERT_FALSE(rtf.isEmpty());
    const std::optional<AttributedString> text = RtfReader::read(rtf);
    ASSERT_TRUE(text);

    // The newline sits inside the last run: the end of a paragraph does not split a run when the
    // attributes on both sides are equal.
    const AttributedString expected = build({
        {u"Caf\u00e9 with a ", "Helvetica", 14},
        {u"bold", "Helvetica-Bold", 14},
        {u" word and a ", "Helvetica", 14},
        {u"link", "Helvetica", 14, qRgb(0, 0, 233), LineStyle::Single, qRgb(0, 0, 233), std::nullopt,
         "https://example.com/"},
        {u".\nEmoji: \U0001F600 done.", "Helvetica", 14},
    });
    EXPECT_EQ(*text, expected);

    const RichFormattingScan scan = text->containsRichFormatting();
    EXPECT_TRUE(scan.rich);
    EXPECT_EQ(scan.runCount, 5);
    EXPECT_TRUE(scan.needsRichStorage());

    const std::optional<AttributedString> back = RtfReader::read(text->rtfData());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *text);
    // The text as the entry stores it survives the same way.
    const AttributedString normalised =
        text->reformatted(14, QColor(Qt::black), true).removingUnsupportedAttributes();
    // Reformatting has turned the Helvetica faces into Arial ones and the blue link black, so this
    // trip writes other fonts and colours than the first. It also goes through the string form
    // instead of bytes.
    EXPECT_EQ(attributedString(*normalised.rtfString()), normalised);
}

TEST(RichTextRtfReader, LibreOfficeFixtureKeepsTextAndFormatting) {
    const std::optional<AttributedString> text = RtfReader::read(readFixture(QStringLiteral("libreoffice-entry.rtf")));
    ASSERT_TRUE(text);
    const auto center = ParagraphAlignment::Center;
    // The bold ends before the paragraph mark, so "\n" is a run of its own, but it is still
    // centred because alignment belongs to the whole paragraph. The styled faces drop the space of
    // the family name and add a suffix, while the regular face keeps the name as written.
    const AttributedString expected = build({
        {u"Title", "LiberationSerif-Bold", 12, {}, {}, {}, {}, nullptr, center},
        {u"\n", "Liberation Serif", 12, {}, {}, {}, {}, nullptr, center},
        {u"Caf\u00e9 ", "Liberation Serif", 12},
        {u"italic", "LiberationSerif-Italic", 12},
        {u" and ", "Liberation Serif", 12},
        {u"struck", "Liberation Serif", 12, {}, {}, {}, LineStyle::Single},
        {u" and ", "Liberation Serif", 12},
        {u"red", "Liberation Serif", 12, qRgb(255, 0, 0)},
        {u" and ", "Liberation Serif", 12},
        {u"a link", "Liberation Serif", 12, qRgb(0, 0, 128), LineStyle::Single, {}, {}, "https://libreoffice.org/"},
        {u" \u20ac end.\n", "Liberation Serif", 12},
    });
    EXPECT_EQ(*text, expected);
    // Both sides are optionals, so a refusal on the second read fails here too.
    EXPECT_EQ(RtfReader::read(text->rtfData()), text);
}

// The input is a byte string, so a case can hold raw bytes that are not valid UTF-8. Only the
// characters are expected; attributes are left to other tests.
struct TextCase {
    const char* name;
    const char* rtf;
    const char16_t* text;
};

const TextCase textCases[] = {
    {"cp1252 hex escapes", R"({\rtf1\ansi\ansicpg1252 Caf\'e9 \'80\'96\'93})", u"Caf\u00e9 \u20ac\u2013\u201c"},
    {"uc0 surrogate pair, positive", R"({\rtf1\uc0\u55357 \u56832 })", u"\U0001F600"},
    {"negative surrogate pair with fallback", R"({\rtf1\u-10179?\u-8704?!})", u"\U0001F600!"},
    {"uc2 skips two fallback characters", R"({\rtf1\uc2\u233 xyz})", u"\u00e9z"},
    {"fallback hex escape is skipped", R"({\rtf1\u8364\'80 ok})", u"\u20ac ok"},
    {"fallback stops at group end", R"({\rtf1\uc3{\u233 a}b})", u"\u00e9b"},
    {"lone high surrogate", R"({\rtf1\uc0\u55357 x})", u"\ufffdx"},
    {"lone low surrogate", R"({\rtf1\uc0\u56832 x})", u"\ufffdx"},
    {"high surrogate at the end", R"({\rtf1 a\uc0\u55357})", u"a\ufffd"},
    {"two high surrogates", R"({\rtf1\uc0\u55357\u55357\u56832})", u"\ufffd\U0001F600"},
    {"out-of-range unicode", R"({\rtf1\uc0\u99999 x\u-40000 y})", u"\ufffdx\ufffdy"},
    {"unicode zero is dropped", R"({\rtf1\uc0\u0 x})", u"x"},
    {"overflowing parameter", R"({\rtf1\uc0\u99999999999999999999 x})", u"\ufffdx"},
    {"cyrillic code page", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", u"\u041f\u0440\u0438"},
    {"font charset decides the code page",
     R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset128 MS Gothic;}}\f1 \'82\'a0\'82\'a2\f0 \'e9})",
     u"\u3042\u3044\u00e9"},
    {"double-byte trail byte written as ASCII", R"({\rtf1{\fonttbl{\f0\fcharset128 MS Gothic;}}\f0 \'83A})",
     u"\u30a2"},
    {"raw UTF-8 bytes", "{\\rtf1 caf\xc3\xa9}", u"caf\u00e9"},
    {"raw 8-bit bytes in the code page", "{\\rtf1\\ansi caf\xe9}", u"caf\u00e9"},
    {"special characters",
     R"({\rtf1 a\tab b\line c\~d\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\_\-e})",
     u"a\tb\u2028c\u00a0d\u2014\u2013\u2022\u2018\u2019\u201c\u201d\u2011\u00ade"},
    {"escaped braces and backslash", R"({\rtf1 \{a\}\\})", u"{a}\\"},
    {"paragraph forms", "{\\rtf1 a\\par b\\\nc\\\rd\\sect e}", u"a\nb\nc\nd\ne"},
    {"line feeds in the source are not text", "{\\rtf1 a\r\nb\nc}", u"abc"},
    {"ignorable destination", R"({\rtf1 a{\*\unknownthing hidden {nested} text}b})", u"ab"},
    {"known destinations without star",
     R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}}{\header H}a{\footnote F}b})", u"ab"},
    {"picture data with binary", "{\\rtf1 a{\\pict\\bin4 }}{x}b}c", u"ab"},
    {"binary in text is skipped", "{\\rtf1 a\\bin3 xyzb}", u"ab"},
    {"table cells and rows", R"({\rtf1\trowd\cellx100\cellx200 a\cell b\cell\row c\cell d\cell\row after})",
     u"a\tb\nc\td\nafter"},
    {"Cocoa attachment stand-in", R"({\rtf1 a{{\NeXTGraphic img.png \width640 \height480}\'ac}b})", u"ab"},
    {"list text is kept", R"({\rtf1{\listtext\tab \uc0\u8226 \tab}Item})", u"\t\u2022\tItem"},
    {"missing closing braces", R"({\rtf1 a{\b b)", u"ab"},
    {"text after the document is ignored", R"({\rtf1 a}b{c})", u"a"},
    {"leading blanks and byte-order mark", "\xEF\xBB\xBF \r\n{\\rtf1 ok}", u"ok"},
    {"empty document", R"({\rtf1})", u""},
    {"control word delimiter space", R"({\rtf1\b  two spaces})", u" two spaces"},
    {"non-hyperlink field shows its result", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 3}}})", u"3"},
};

// Each table entry becomes a test of its own, so one failing case does not keep the others from
// running.
class RtfTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(RtfTextCases, ReadsText) {
    const TextCase& c = GetParam();
    const std::optional<AttributedString> text = read(c.rtf);
    // A refusal has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(text->string(), QString::fromUtf16(c.text)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RtfTextCases, ::testing::ValuesIn(textCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             // GoogleTest allows no blanks or punctuation in these names and needs
                             // them unique, so "out-of-range unicode" becomes
                             // out_of_range_unicode. Two case names that differ only in
                             // punctuation would collide.
                             return QString::fromLatin1(info.param.name)
                                 .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"))
                                 .toStdString();
                         });

TEST(RichTextRtfReader, RefusesWhatIsNotRtf) {
    // The document must open with a brace followed at once by \rtf. A blank between the two, a
    // missing brace or another control word is refused, although the text cases allow blanks and a
    // byte-order mark before the brace.
    for (const char* input : {"", "hello", "{\\rt1 x}", "rtf1 {x}", "{ \\rtf1 x}", "\\rtf1"})
        EXPECT_FALSE(read(input)) << input;
}

// The check addresses characters by position, so a change to the visible text of a snippet also
// shifts the indexes in its check.
struct FormatCase {
    const char* name;
    const char* rtf;
    std::function<void(const AttributedString&)> check;
};

TEST(RichTextRtfReader, CharacterFormatting) {
    const FormatCase cases[] = {
        {"groups restore formatting", R"({\rtf1{\fonttbl\f0 Arial;}\f0\fs28 a{\b b}c})",
         [](const AttributedString& s) {
             // The inner group takes its \b with it when it closes, so "c" is regular again. Sizes
             // are given in half-points: \fs28 means 14 points.
             EXPECT_EQ(s.runs().size(), 3);
             EXPECT_EQ(s.attributesAt(1).font->faceName, QStringLiteral("Arial-BoldMT"));
             EXPECT_EQ(s.attributesAt(2).font->faceName, QStringLiteral("Arial"));
             EXPECT_EQ(s.attributesAt(2).font->pointSize, 14.0);
         }},
        {"plain resets", R"({\rtf1{\fonttbl\f0 Arial;\f1 Georgia;}\f1\fs40\i\ul a\plain b})",
         [](const AttributedString& s) {
             EXPECT_EQ(s.attributesAt(0).font->faceName, QStringLiteral("Georgia-Italic"));
             EXPECT_EQ(s.attributesAt(0).underlineStyle, LineStyle::Single);
             // \plain clears the slant, the underline, the size and the font choice. The snippet
             // names no default font, so the text returns to \f0, at 12 points.
             EXPECT_EQ(s.attributesAt(1).font, (FontDescriptor{QStringLiteral("Arial"), 12.0}));
             EXPECT_FALSE(s.attributesAt(1).underlineStyle);
         }},
        {"bold italic known family", R"({\rtf1{\fonttbl\f0 Times New Roman;}\f0\b\i x})",
         [](const AttributedString& s) {
             // Weight and slant are part of the face name. A known family gets its proper
             // PostScript name here, not the family name with a suffix.
             EXPECT_EQ(s.attributesAt(0).font->faceName, QStringLiteral("TimesNewRomanPS-BoldItalicMT"));
         }},
        {"face already bold keeps its name", R"({\rtf1{\fonttbl\f0 Helvetica-BoldOblique;}\f0\b\i x})",
         [](const AttributedString& s) {
             // The face is already bold and slanted, so \b and \i must not add a second suffix.
             EXPECT_EQ(s.attributesAt(0).font->faceName, QStringLiteral("Helvetica-BoldOblique"));
         }},
        {"no font table gives Helvetica 12", R"({\rtf1 x})",
         [](const AttributedString& s) {
             EXPECT_EQ(s.attributesAt(0).font, (FontDescriptor{QStringLiteral("Helvetica"), 12.0}));
             // Without a colour command the attribute stays absent; it is not filled in with
             // black.
             EXPECT_FALSE(s.attributesAt(0).foregroundColor);
         }},
        {"colours, auto entry and out-of-range index",
         R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue0;}\cf1 a\cf0 b\cf9 c\cb2 d\highlight0 e})",
         [](const AttributedString& s) {
             // The colour table opens with an empty entry, so red is number 1 and green number 2.
             // Number 0 is the automatic colour and 9 lies past the end; both leave the colour
             // unset.
             EXPECT_EQ(s.attributesAt(0).foregroundColor, QColor(255, 0, 0));
             EXPECT_FALSE(s.attributesAt(1).foregroundColor);
             EXPECT_FALSE(s.attributesAt(2).foregroundColor);
             EXPECT_EQ(s.attributesAt(3).backgroundColor, QColor(0, 128, 0));
             // Index 0 also clears the background that \cb2 had set for the character before.
             EXPECT_FALSE(s.attributesAt(4).backgroundColor);
         }},
        {"line styles and their colours",
         R"({\rtf1{\colortbl;\red1\green2\blue3;}\uldb\ulc1 a\ulnone\strike\strikec1 b\strike0\striked1 c\striked0\ulw d\ul0 e\ulstyle513 f})",
         [](const AttributedString& s) {
             // The letters a to f stand at 0 to 5, and each one has the state left by the controls
             // before it.
             EXPECT_EQ(s.attributesAt(0).underlineStyle, LineStyle::Double);
             EXPECT_EQ(s.attributesAt(0).underlineColor, QColor(1, 2, 3));
             EXPECT_FALSE(s.attributesAt(1).underlineStyle);
             // Switching the underline off takes its colour along, so no colour is left without a
             // line.
             EXPECT_FALSE(s.attributesAt(1).underlineColor);
             EXPECT_EQ(s.attributesAt(1).strikethroughStyle, LineStyle::Single);
             EXPECT_EQ(s.attributesAt(1).strikethroughColor, QColor(1, 2, 3));
             EXPECT_EQ(s.attributesAt(2).strikethroughStyle, LineStyle::Double);
             EXPECT_EQ(s.attributesAt(3).underlineStyle, LineStyle::Single | LineStyle::ByWord);
             EXPECT_FALSE(s.attributesAt(4).underlineStyle);
             EXPECT_EQ(s.attributesAt(5).underlineStyle, 513);
         }},
        {"obliqueness and shadow", R"({\rtf1\obliqueness250\shad\shadx40\shady-20\shadr60 a})",
         [](const AttributedString& s) {
             // Obliqueness is written in thousandths, so 250 gives 0.25. The shadow values are
             // twentieths: 40, -20 and 60 give 2, -1 and 3. No shadow colour is named, so it stays
             // unset.
             EXPECT_EQ(s.attributesAt(0).obliqueness, 0.25f);
             EXPECT_EQ(s.attributesAt(0).shadow, (TextShadow{2.0, -1.0, 3.0, std::nullopt}));
         }},
        {"paragraph alignment",
         R"({\rtf1\pard\qc centred\par\pard\qr right\par\pard plain\par\pard\ql\qnatural natural})",
         [](const AttributedString& s) {
             // "centred" fills 0 to 6 with its mark at 7, "right" fills 8 to 12 with its mark at
             // 13, and "plain" starts at 14.
             EXPECT_EQ(s.attributesAt(0).alignment, ParagraphAlignment::Center);
             EXPECT_EQ(s.attributesAt(7).alignment, ParagraphAlignment::Center);  // the paragraph mark
             EXPECT_EQ(s.attributesAt(8).alignment, ParagraphAlignment::Right);
             // \pard resets the alignment to none, which is not the same as Natural.
             EXPECT_FALSE(s.attributesAt(14).alignment);
             // The later \qnatural replaces the \ql just before it.
             EXPECT_EQ(s.attributesAt(s.length() - 1).alignment, ParagraphAlignment::Natural);
         }},
        {"hyperlink forms",
         R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "top"}{\fldrslt a}}{\field{\*\fldinst{HYPERLINK "mailto:x@y.z" \\o "tip"}}{\fldrslt b}}{\field{\*\fldinst HYPERLINK http://bare.example}{\fldrslt c}}d})",
         [](const AttributedString& s) {
             EXPECT_EQ(s.string(), QStringLiteral("abcd"));
             // A doubled backslash in the snippet is one backslash in the field text. The \l
             // switch names a place in the document and gives a link starting with "#"; the \o tip
             // leaves no trace, and an address without quotes is accepted.
             EXPECT_EQ(s.attributesAt(0).link, QStringLiteral("#top"));
             EXPECT_EQ(s.attributesAt(1).link, QStringLiteral("mailto:x@y.z"));
             EXPECT_EQ(s.attributesAt(2).link, QStringLiteral("http://bare.example"));
             // The link ends with its field.
             EXPECT_FALSE(s.attributesAt(3).link);
         }},
        // A code-page character is text of the format it was written in,
        // even when a change of format follows it at once.
        {"format change right after \\'hh",
         R"({\rtf1{\fonttbl\f0 Courier;}\f0\fs50 caf\'e9\plain Hello caf\'e9\b x})",
         [](const AttributedString& s) {
             EXPECT_EQ(s.string(), QString::fromUtf16(u"caf\u00e9Hello caf\u00e9x"));
             // The accented letter at 3 keeps the 25 points of \fs50 although \plain follows it,
             // and the one at 13 stays regular although \b follows. "Hello" starts at 4 with the
             // default size.
             EXPECT_EQ(s.attributesAt(3).font, (FontDescriptor{QStringLiteral("Courier"), 25}));
             EXPECT_EQ(s.attributesAt(4).font, (FontDescriptor{QStringLiteral("Courier"), 12}));
             EXPECT_EQ(s.attributesAt(13).font, (FontDescriptor{QStringLiteral("Courier"), 12}));
             EXPECT_EQ(s.attributesAt(14).font, (FontDescriptor{QStringLiteral("Courier-Bold"), 12}));
         }},
    };
    for (const FormatCase& c : cases) {
        // The checks fail inside lambdas that do not know which case they serve, so the trace adds
        // the name to their messages.
        SCOPED_TRACE(c.name);
        const std::optional<AttributedString> text = read(c.rtf);
        ASSERT_TRUE(text);
        c.check(*text);
    }
}

TEST(RichTextRtfReader, GroupNestingIsBounded) {
    // The outer group is the first level, so depth - 1 further braces reach the wanted depth,
    // which must be at least 1.
    const auto nested = [](int depth) {
        return QByteArray("{\\rtf1 ") + QByteArray(depth - 1, '{') + "x" + QByteArray(depth - 1, '}') + "}";
    };
    // The limit is inclusive: exactly maxGroupDepth levels are read, and one more is refused.
    EXPECT_EQ(RtfReader::read(nested(RtfReader::maxGroupDepth))->string(), QStringLiteral("x"));
    EXPECT_FALSE(RtfReader::read(nested(RtfReader::maxGroupDepth + 1)));
    // A million groups that never close must end in a refusal and not exhaust the stack.
    EXPECT_FALSE(RtfReader::read(QByteArray("{\\rtf1 ") + QByteArray(1'000'000, '{')));
}

TEST(RichTextRtfReader, HugeParametersAndTablesStayBounded) {
    // A \bin longer than the input skips to the end instead of reading past it.
    EXPECT_EQ(RtfReader::read("{\\rtf1 a\\bin999999999999 b}")->string(), QStringLiteral("a"));
    // A negative count skips nothing, so "b" remains text.
    EXPECT_EQ(RtfReader::read("{\\rtf1 a\\bin-5 b}")->string(), QStringLiteral("ab"));

    QByteArray fonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 10'000; ++i)
        fonts += "\\f" + QByteArray::number(i) + " F" + QByteArray::number(i) + ";";
    fonts += "}\\f9999 x\\f2 y}";
    const std::optional<AttributedString> text = RtfReader::read(fonts);
    ASSERT_TRUE(text);
    // Only the characters are checked for \f9999, while the low number \f2 must still find its
    // font in a table this long.
    EXPECT_EQ(text->string(), QStringLiteral("xy"));
    EXPECT_EQ(text->attributesAt(1).font->faceName, QStringLiteral("F2"));

    QByteArray colors = "{\\rtf1{\\colortbl;";
    for (int i = 0; i < 10'000; ++i)
        colors += "\\red1\\green2\\blue3;";
    colors += "}\\cf9000 x\\fs999999999 y\\uc999999 \\u233 z}";
    const std::optional<AttributedString> colored = RtfReader::read(colors);
    ASSERT_TRUE(colored);
    // The input does define an entry 9000, yet no colour is expected, so an index that high is not
    // honoured.
    EXPECT_FALSE(colored->attributesAt(0).foregroundColor);
    EXPECT_EQ(colored->string(), QStringLiteral("xy\u00e9"));
}

// The scan that a load uses instead of reading must refuse exactly what the
// reader refuses: edge cases of each way to refuse, then every cut and many
// random changes of real documents.
TEST(RichTextRtfReader, ReadableScanAgreesWithTheReader) {
    // The filling goes into the innermost group, so braces in it can push the nesting deeper or
    // close groups too early.
    const auto nested = [](int depth, const QByteArray& between = "x") {
        return QByteArray("{\\rtf1 ") + QByteArray(depth - 1, '{') + between + QByteArray(depth - 1, '}') + "}";
    };
    // No verdicts are listed, since the final loop only asks whether both functions agree. The
    // long brace runs show how a \bin count was understood: \bin300 takes all 300 braces as data,
    // while \bin299 leaves one that opens a group.
    QList<QByteArray> inputs = {
        "", "hello", "{\\rt1 x}", "rtf1 {x}", "{ \\rtf1 x}", "\\rtf1", "{\\rtf", "{\\rtf1 x}", "{\\rtf1 cut",
        "\xEF\xBB\xBF{\\rtf1 x}", "\xEF\xBB\xBF \n\t{\\rtf1 x}", "\xA0{\\rtf1 x}", "\x85{\\rtf1 x}",
        "\xEF\xBB{\\rtf1 x}", " \xEF\xBB\xBF{\\rtf1 x}", "{\\rtf1 x}" + QByteArray(300, '{'),
        "{\\rtf1 x\\", "{\\rtf1 x\\'", "{\\rtf1 x\\'4", "{\\rtf1 \\{\\{\\{ x}",
        "{\\rtf1 \\}" + QByteArray(300, '{'),
        nested(RtfReader::maxGroupDepth), nested(RtfReader::maxGroupDepth + 1),
        nested(RtfReader::maxGroupDepth, QByteArray(5, '{')), nested(RtfReader::maxGroupDepth, QByteArray(5, '}')),
        // Braces inside \binN data are data, however the count is written.
        "{\\rtf1 \\bin5 {{{{{" + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin300 " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin299 " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin-5 " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin0 " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin-" + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin9999999999999" + QByteArray(300, '{') + "}",
        "{\\rtf1 \\bin00000000000000000000300 " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\binx " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\BIN5 " + QByteArray(300, '{') + "}",
        "{\\rtf1 \\u8364?\\uc2\\u-10179\\'3f\\'3f \\'e9}",
    };
    QDir corpus(QStringLiteral(PENMOOR_TEST_DATA_DIR "/rtf-corpus"));
    QList<QByteArray> documents;
    // Sorting by name fixes the order of the documents, on which the random picks below depend.
    // Adding a file changes which edits are tried.
    for (const QString& name : corpus.entryList(QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        documents.append(file.readAll());
    }
    // A missing folder gives an empty list, which would skip the cuts silently and leave the
    // random edits nothing to index.
    ASSERT_FALSE(documents.isEmpty());
    for (const QByteArray& document : std::as_const(documents)) {
        inputs.append(document);
        // The step is a 200th of the size, so 1000 bytes are cut every 5 bytes. Below 200 bytes
        // the division gives 0, and the lower bound of 1 keeps the loop moving.
        for (qsizetype cut = 0; cut < document.size(); cut += std::max<qsizetype>(1, document.size() / 200))
            inputs.append(document.left(cut));
    }
    // Changes that move groups, controls and data around.
    const QByteArray pieces[] = {"{", "}", "\\", "\\bin3 ", "\\bin", "\\'", "\\{", "\\}", QByteArray(280, '{'), "-7", " "};
    // The fixed seed repeats the same edits on each run, so a mismatch can be reproduced.
    QRandomGenerator random(31);
    for (int round = 0; round < 3000; ++round) {
        QByteArray changed = documents[random.bounded(int(documents.size()))];
        // bounded(4) yields 0 to 3, so a document gets one to four edits, each applied to the
        // result of the one before.
        for (int edits = 1 + random.bounded(4); edits > 0; --edits) {
            // The position may equal the size: an insertion then appends and a removal does
            // nothing, and only the overwrite needs its own range test. The + 1 also keeps the
            // bound positive once the array is empty.
            const qsizetype at = random.bounded(int(changed.size()) + 1);
            switch (random.bounded(3)) {
            case 0: changed.insert(at, pieces[random.bounded(int(std::size(pieces)))]); break;
            case 1: changed.remove(at, random.bounded(8)); break;
            default:
                if (at < changed.size()) changed[at] = char(random.bounded(256));
            }
        }
        inputs.append(changed);
    }
    for (const QByteArray& input : std::as_const(inputs))
        ASSERT_EQ(RtfReader::isReadable(input), RtfReader::read(input).has_value()) << input.left(200).toStdString();
}

TEST(RichTextRtfReader, ReadsTheStringFormWithUtf8) {
    const QString rtf = QStringLiteral("{\\rtf1 caf\u00e9 \\'e9}");
    // The same letter comes once as a character of the string and once as a code-page escape, and
    // both must read alike.
    EXPECT_EQ(attributedString(rtf)->string(), QStringLiteral("caf\u00e9 \u00e9"));
    EXPECT_FALSE(attributedString(QStringLiteral("plain text")));
}

}  // namespace
